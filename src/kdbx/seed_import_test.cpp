/*
 * Tests the seed import and the registry reply against a real vault file made in a fresh temporary
 * directory for each test. Small helpers build registry documents as JSON text, and the fixture
 * reads the velkar.id values of the root's entries in order. The cases cover the built-in
 * inventory (counts, order, a second run, a deleted record coming back), exact id matching at root
 * level only, metadata-only entries, refused documents that leave file and memory as they were, a
 * failed save that keeps its additions, and the compact reply of load_registry.
 */
#include "kdbx/seed_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "kdbx/field_text.h"
#include "kdbx/seed/seed_json.h"
#include "kdbx/vault_commands.h"
#include "kdbx/vault_state.h"
#include "local_https.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;
using velkar::testing::TempDir;

// A registry document of `entries`, each given as the JSON object text of one record.
std::string document(const std::vector<std::string>& entries, bool values_stored = false) {
  std::string out = R"({"source":"test","generatedAt":"2026-12-01","valuesStored":)";
  out += values_stored ? "true" : "false";
  out += R"(,"entries":[)";
  // Commas go between entries only: two records give "[a,b]", none gives "[]".
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]}";
}

// Only the members the parser requires; createdAt, expiresAt, backedUp and notes are left out. The
// name default makes a made id, for an empty id, start with "some-key-".
std::string record(std::string_view id, std::string_view name = "Some key") {
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"(","type":"api_key","provider":"p","projects":["x"],"service":"s","status":"active",)"
         R"("locations":[],"rotation":[]})";
}

// Reads the whole file as raw bytes: opening at the end makes tellg the size, then the read starts
// over from the beginning.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

class SeedImportTest : public ::testing::Test {
 protected:
  // Every test starts from a newly created, saved and open vault with password "pw"; a failed
  // ASSERT here ends the test.
  void SetUp() override {
    auto created = kdbx_create(path.string(), secret::SecretText("pw"), state);
    ASSERT_TRUE(created) << created.error();
  }
  // Goes through the vault that SetUp opened.
  kdbx_file::Database& db() { return state.access().vault()->db; }
  std::vector<kdbx_file::Node>& children() { return db().root().children(); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& child : children()) {
      if (const auto* entry = std::get_if<kdbx_file::Entry>(&child))
        out.emplace_back(field_text(*entry, "velkar.id").value_or("<none>"));
    }
    return out;
  }
  // Changes memory only, without saving; the import's own save is what writes it.
  void add_existing(std::string_view id) {
    kdbx_file::Entry entry = kdbx_file::new_entry();
    entry.insert_field("velkar.id", std::string(id));
    children().emplace_back(std::move(entry));
  }

  // Members start in declaration order, so `dir` exists before `path` is built from it.
  TempDir dir{"velkar-seed"};
  fs::path path = dir.path() / "vault.kdbx";
  KdbxState state;
};

// The expected order comes from parsing the built-in document directly, apart from the import.
TEST_F(SeedImportTest, TheBuiltInInventoryImportsOnceInDocumentOrder) {
  auto registry = parse_registry(seed_json());
  ASSERT_TRUE(registry) << registry.error();
  std::vector<std::string> expected;
  for (const SecretEntry& entry : registry->entries) expected.push_back(entry.id);

  auto first = kdbx_import_seed(state);
  ASSERT_TRUE(first) << first.error();
  // Every built-in record is new to an empty vault; the LoadRegistry test sees the same 75
  // entries.
  EXPECT_EQ(import_result_response_body(*first), R"({"added":75,"skipped":0})");
  EXPECT_EQ(ids(), expected);

  // The file holds them: it opens with the password and counts them all.
  KdbxState reopened;
  // A separate KdbxState opening the file shows that the save reached the disk, not only memory.
  auto count = kdbx_open(path.string(), secret::SecretText("pw"), reopened);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 75u);

  // Again: nothing added, every record skipped, and the file is written all the same.
  const std::string before = read_bytes(path);
  auto second = kdbx_import_seed(state);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(import_result_response_body(*second), R"({"added":0,"skipped":75})");
  EXPECT_NE(read_bytes(path), before);  // fresh seeds make every save's bytes new

  // A deleted record comes back, with a new entry, at the end.
  const auto victim = std::next(children().begin(), 10);
  const std::string victim_id(*field_text(std::get<kdbx_file::Entry>(*victim), "velkar.id"));
  children().erase(victim);
  auto third = kdbx_import_seed(state);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(import_result_response_body(*third), R"({"added":1,"skipped":74})");
  EXPECT_EQ(ids().back(), victim_id);
}

// Held before the run: "known" and "Upper" at root, and "in-group" inside a group, where it does
// not count.
TEST_F(SeedImportTest, IdsCompareExactlyAndOnlyRootLevelEntriesCount) {
  add_existing("known");
  add_existing("Upper");
  kdbx_file::Group group;
  kdbx_file::Entry inside = kdbx_file::new_entry();
  inside.insert_field("velkar.id", std::string("in-group"));
  group.children().emplace_back(std::move(inside));
  children().emplace_back(std::move(group));

  // Six records: "known" is skipped; "upper" differs in case and "in-group" sits below a group, so
  // both are added; "twice" is added twice because only ids held before the run count; "" is added
  // with a made id. That gives 5 added, 1 skipped.
  auto result = import_registry(document({record("known"), record("upper"), record("in-group"),
                                          record("twice"), record("twice"), record("")}),
                                state);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->added, 5u);
  EXPECT_EQ(result->skipped, 1u);
  const auto now = ids();
  ASSERT_EQ(now.size(), 7u);  // two existing entries, then the five added
  // Positions 0 and 1 hold the two existing root entries; the group sits among the children but
  // ids() passes over it.
  EXPECT_EQ(std::vector<std::string>(now.begin() + 2, now.begin() + 6),
            (std::vector<std::string>{"upper", "in-group", "twice", "twice"}));
  EXPECT_TRUE(now[6].starts_with("some-key-")) << now[6];  // an empty id gets a made one

  // An entry with an empty id makes the empty-id record count as held.
  add_existing("");
  result = import_registry(document({record("")}), state);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->skipped, 1u);
}

// The record carries a "value" member and a null createdAt, neither of which may reach the entry.
TEST_F(SeedImportTest, ImportedRecordsCarryMetadataOnly) {
  auto result = import_registry(
      document({R"({"id":"x1","name":"N","type":"gpg","provider":"p","projects":["a"],)"
                R"("service":"s","status":"rotated","createdAt":null,"expiresAt":"2027-01-01",)"
                R"("locations":[{"where":"w"}],"rotation":[],"backedUp":false,"value":"zzz"})"}),
      state);
  ASSERT_TRUE(result) << result.error();
  const auto& entry = std::get<kdbx_file::Entry>(children().back());
  // No password and no attachment field: the "value" member is dropped, and the null createdAt
  // writes no field at all.
  EXPECT_EQ(entry.field("Password"), nullptr);
  EXPECT_EQ(entry.field("velkar.attachment"), nullptr);
  EXPECT_EQ(entry.field("velkar.createdAt"), nullptr);
  EXPECT_EQ(field_text(entry, "velkar.status"), "rotated");
  // The locations list is stored as compact JSON text, and backedUp, though given, as "false".
  EXPECT_EQ(field_text(entry, "velkar.locations"), R"([{"where":"w"}])");
  EXPECT_EQ(field_text(entry, "velkar.backedUp"), "false");
}

// Three refused documents: valuesStored true, text after the JSON value, and a required member
// missing. Each must leave the root empty and the file's bytes unchanged.
TEST_F(SeedImportTest, RefusedDocumentsChangeNothing) {
  const std::string before = read_bytes(path);
  struct Case {
    std::string document;
    std::string error;
  };
  const Case cases[] = {
      {document({record("a")}, true), "seed valuesStored=true — ruxsat etilmaydi"},
      {document({record("a")}) + "x", "seed parse xato: trailing characters at line 1 column "},
      {R"({"source":"s"})", "seed parse xato: missing field `generatedAt` at line 1 column "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto result = import_registry(c.document, state);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(read_bytes(path), before);
  }
  // 41 characters but 43 bytes: the dash takes three bytes in UTF-8, so this checks that the
  // source text kept that encoding.
  EXPECT_EQ(std::string_view("seed valuesStored=true — ruxsat etilmaydi").size(), 43u);
}

// The vault's path is moved into a folder that is then deleted, so the save cannot create its new
// file and fails at the create stage.
TEST_F(SeedImportTest, AFailedSaveKeepsTheAdditionsInMemory) {
  fs::path folder = dir.path() / "gone";
  fs::create_directory(folder);
  state.access().vault()->path = (folder / "vault.kdbx").string();
  fs::remove(folder);  // the vault's folder vanished: the save cannot create its new file
  auto failed = import_registry(document({record("a"), record("b")}), state);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("faylni yaratib bo'lmadi: ")) << failed.error();
  // The failed save still left both additions in memory.
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));

  // With the folder back, both ids are held and skipped, yet the save writes them: the reopened
  // file counts 2.
  fs::create_directory(folder);
  auto again = import_registry(document({record("a"), record("b")}), state);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(import_result_response_body(*again), R"({"added":0,"skipped":2})");
  KdbxState reopened;
  auto count = kdbx_open((folder / "vault.kdbx").string(), secret::SecretText("pw"), reopened);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 2u);
}

// A fresh state has no vault; even text that is not JSON yields kNotOpen, so the vault check comes
// first.
TEST(SeedImport, NeedsAnOpenVaultBeforeLookingAtTheDocument) {
  KdbxState state;
  auto result = import_registry("not even JSON", state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotOpen);
}

// The reply form has no line breaks and parses back to an equal registry.
TEST(LoadRegistry, AnswersTheBuiltInDocumentRewrittenCompactly) {
  auto registry = load_registry();
  ASSERT_TRUE(registry) << registry.error();
  EXPECT_FALSE(registry->valuesStored);
  ASSERT_EQ(registry->entries.size(), 75u);
  const std::string body = registry_response_body(*registry);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  EXPECT_TRUE(body.starts_with(R"({"source":")")) << body.substr(0, 40);
  EXPECT_EQ(parse_registry(body), registry);  // the compact form reads back to the same document
}

TEST(LoadRegistry, RefusesADocumentWithValuesAndPassesParseErrorsOn) {
  // An empty document that declares valuesStored is refused just the same.
  auto refused = registry_from_document(document({}, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "valuesStored=true — bu ruxsat etilmaydi (faqat metadata)");

  // A parse error passes on with its position text and without the import's "seed" prefix.
  auto broken = registry_from_document("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().find(" at line 1 column ") != std::string::npos) << broken.error();
  EXPECT_FALSE(broken.error().starts_with("seed")) << broken.error();

  // Trailing CRLF is whitespace and accepted, unlike a trailing "x".
  auto empty = registry_from_document(document({}) + "\r\n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->entries.empty());
  // A null createdAt is left out of the reply rather than written as null.
  auto dropped =
      registry_from_document(document({R"({"id":"i","name":"n","type":"t","provider":"p","projects":[],)"
                                       R"("service":"s","status":"a","createdAt":null,"locations":[],)"
                                       R"("rotation":[]})"}));
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_EQ(registry_response_body(*dropped).find("createdAt"), std::string::npos);
}

}  // namespace
}  // namespace velkar::kdbx
