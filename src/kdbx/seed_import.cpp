/*
 * Imports the records of a registry document into the open vault, and hands the same document back
 * parsed for the page. import_registry works inside with_open_vault: it parses the document,
 * refuses one that declares valuesStored, gathers the ids of the root's own entries, appends a new
 * entry for each record whose id is not among them, then saves the whole database once.
 * kdbx_import_seed and load_registry apply this to the built-in seed_json() text.
 */
#include "kdbx/seed_import.h"

#include <cstdlib>

#include "kdbx/entry_fields.h"
#include "kdbx/entry_input.h"
#include "kdbx/field_text.h"
#include "kdbx/save_database.h"
#include "kdbx/seed/seed_json.h"
#include "kdbx/vault_state.h"
#include "platform/json/writer.h"

namespace velkar::kdbx {
namespace {

// The field holding a record's id; collect_existing_ids reads it.
constexpr std::string_view kIdKey = "velkar.id";
// Only the import path adds this prefix; registry_from_document passes parse errors on bare.
constexpr std::string_view kSeedParseFailed = "seed parse xato: ";
constexpr std::string_view kImportRefusesValues = "seed valuesStored=true — ruxsat etilmaydi";
constexpr std::string_view kRegistryRefusesValues =
    "valuesStored=true — bu ruxsat etilmaydi (faqat metadata)";

// Moves every field out of `record`, so the record must not be read afterwards; import_registry
// calls this once per record, after the id check.
EntryInput input_from_record(SecretEntry&& record) {
  EntryInput input;
  input.id = std::move(record.id);  // present also when empty: the entry then gets a made id
  input.name = std::move(record.name);
  input.type = std::move(record.type);
  input.provider = std::move(record.provider);
  input.projects = std::move(record.projects);
  input.service = std::move(record.service);
  input.status = std::move(record.status);
  input.createdAt = std::move(record.createdAt);
  input.expiresAt = std::move(record.expiresAt);
  input.locations = std::move(record.locations);
  input.fingerprint = std::move(record.fingerprint);
  input.kdbxRef = std::move(record.kdbxRef);
  input.rotation = std::move(record.rotation);
  input.backedUp = record.backedUp;
  input.notes = std::move(record.notes);
  return input;
}

}  // namespace

// Only direct children count: get_if yields null for a group, so entries inside groups are never
// collected.
void collect_existing_ids(const std::vector<kdbx_file::Node>& children,
                          std::unordered_set<std::string>& ids) {
  for (const kdbx_file::Node& child : children) {
    const auto* entry = std::get_if<kdbx_file::Entry>(&child);
    if (entry == nullptr) continue;
    // An entry whose id field is present but empty adds "", so a later record with an empty id
    // counts as held.
    if (const auto id = field_text(*entry, kIdKey)) ids.emplace(*id);
  }
}

// Compact, in member order, for example {"added":75,"skipped":0}.
std::string import_result_response_body(const ImportResult& result) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .member("added", result.added)
      .member("skipped", result.skipped)
      .end_object();
  return out;
}

std::expected<ImportResult, std::string> import_registry(std::string_view document, KdbxState& state) {
  // Parsing happens inside the callback, so with no vault open the not-open error comes before the
  // document is looked at.
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<ImportResult, std::string> {
    auto registry = parse_registry(document);
    // On either refusal nothing has been appended and nothing is saved.
    if (!registry) return std::unexpected(std::string(kSeedParseFailed) + registry.error());
    if (registry->valuesStored) return std::unexpected(std::string(kImportRefusesValues));

    // Only the ids held before the run count: two document records with one new id are both added.
    std::unordered_set<std::string> existing;
    // A reference into the vault's root: each append changes the database in memory at once.
    auto& children = vault.db.root().children();
    collect_existing_ids(children, existing);

    ImportResult result;
    // Records are taken in document order and appended at the end, so that order is kept.
    for (SecretEntry& record : registry->entries) {
      // Exact, case-sensitive match: "upper" is added even when "Upper" is held.
      if (existing.contains(record.id)) {
        ++result.skipped;
        continue;
      }
      auto entry = build_new_entry(input_from_record(std::move(record)));
      // An input without an attachment has nothing that can be refused.
      if (!entry) std::abort();
      children.emplace_back(std::move(*entry));
      ++result.added;
    }
    // Runs even when every record was skipped. On failure the appended entries stay in memory; a
    // later run skips them as held and its save writes them.
    if (auto saved = save_database(vault.db, vault.path, vault.master_password); !saved)
      return std::unexpected(std::move(saved.error()));
    return result;
  });
}

std::expected<ImportResult, std::string> kdbx_import_seed(KdbxState& state) {
  return import_registry(seed_json(), state);
}

std::expected<Registry, std::string> registry_from_document(std::string_view document) {
  auto registry = parse_registry(document);
  if (!registry) return std::unexpected(std::move(registry.error()));
  // A document claiming to hold values is refused here too, with its own text.
  if (registry->valuesStored) return std::unexpected(std::string(kRegistryRefusesValues));
  return registry;
}

std::expected<Registry, std::string> load_registry() {
  return registry_from_document(seed_json());
}

}  // namespace velkar::kdbx
