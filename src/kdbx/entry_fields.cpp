/*
 * Turns an `EntryInput` into the fields of a database entry through a constant table of rows, each
 * pairing a field key with a writer function. `apply_input_to_entry` first checks the attachment
 * base64, then runs each row's writer in table order, so a refused attachment leaves the entry
 * untouched. `build_new_entry` then adds a record id, derived from the name slug and the new UUID.
 * The writers change fields only through `store_plain`, `store_protected` or `remove`, which hand
 * any displaced value to `release`. The file also holds the name slugging and the UUID lookup
 * among a group's children.
 */
#include "kdbx/entry_fields.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "platform/base64/base64.h"
#include "platform/json/writer.h"
#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx {

namespace {

using kdbx_file::Entry;
using kdbx_file::FieldValue;

// A value taken out of an entry is freed here. Protected bytes wipe themselves (zeroing storage); raw
// bytes are written back to a file as a protected value, so they are treated as secret too.
void release(std::optional<FieldValue> old) {
  // With no displaced value there is nothing to free; a plain string is simply destroyed when
  // `old` goes out of scope.
  if (!old) return;
  if (auto* raw = std::get_if<kdbx_file::RawBytes>(&*old))
    secret::scrub(raw->bytes.data(), raw->bytes.size());
}

void store_plain(Entry& entry, std::string_view key, std::string text) {
  // The value the key held before comes back from `insert_field` and is released here at once.
  release(entry.insert_field(std::string(key), FieldValue(std::move(text))));
}

void store_protected(Entry& entry, std::string_view key, std::span<const std::uint8_t> bytes) {
  // Used only by the password and attachment writers, the two rows whose `is_protected` flag is
  // true.
  release(entry.insert_field(std::string(key), FieldValue(secret::SecretBytes(bytes))));
}

void remove(Entry& entry, std::string_view key) {
  // When the key is missing, nothing comes back and `release` returns at once.
  release(entry.remove_field(key));
}

bool attachment_applies(const EntryInput& input) {
  // The name may be empty; only the base64 text must be non-empty. The check in
  // `apply_input_to_entry` and both attachment writers share this test, so all three agree on when
  // an attachment applies.
  return input.attachmentName && input.attachmentBase64 && !input.attachmentBase64->empty();
}

// Compact JSON array of the texts, e.g. a, b"c gives ["a","b\"c"], and an empty list gives [].
std::string string_list_json(const std::vector<std::string>& list) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const std::string& text : list) writer.string(text);
  writer.end_array();
  return out;
}

// ---- one writer per rule; each row names the member it writes ----

template <std::string EntryInput::*M>
void write_text(Entry& entry, std::string_view key, const EntryInput& input) {
  // One instantiation per member pointer; the row supplies the key, so the same writer serves any
  // always-written text.
  store_plain(entry, key, input.*M);
}

template <std::optional<std::string> EntryInput::*M>
void write_optional_text(Entry& entry, std::string_view key, const EntryInput& input) {
  set_optional_field(entry, key, input.*M);
}

void write_projects(Entry& entry, std::string_view key, const EntryInput& input) {
  store_plain(entry, key, string_list_json(input.projects));
}

void write_locations(Entry& entry, std::string_view key, const EntryInput& input) {
  store_plain(entry, key, json_write_location_list(input.locations));
}

void write_rotation(Entry& entry, std::string_view key, const EntryInput& input) {
  store_plain(entry, key, json_write_rotation_list(input.rotation));
}

void write_backed_up(Entry& entry, std::string_view key, const EntryInput& input) {
  // An absent flag removes the field; false is stored as the text "false", not removed.
  if (!input.backedUp)
    remove(entry, key);
  else
    store_plain(entry, key, *input.backedUp ? "true" : "false");
}

void write_value(Entry& entry, std::string_view key, const EntryInput& input) {
  // Absent means no value was sent, so the stored password stays; only an explicit empty value
  // removes it.
  if (!input.value) return;
  if (input.value->empty())
    remove(entry, key);
  else
    store_protected(entry, key, input.value->bytes());
}

void write_attachment_name(Entry& entry, std::string_view key, const EntryInput& input) {
  if (attachment_applies(input)) store_plain(entry, key, *input.attachmentName);
}

// The base64 text itself is kept, not the decoded content: the page gets it back unchanged.
void write_attachment(Entry& entry, std::string_view key, const EntryInput& input) {
  if (attachment_applies(input)) store_protected(entry, key, input.attachmentBase64->bytes());
}

namespace key = field_key;
using enum FieldRule;

// Row order is writing order. The id row has no writer and is skipped by `apply_input_to_entry`,
// which leaves it to `build_new_entry`.
constexpr EntryField kEntryFields[] = {
    {key::kTitle, "name", always, false, &write_text<&EntryInput::name>},
    {key::kType, "type", always, false, &write_text<&EntryInput::type>},
    {key::kProvider, "provider", always, false, &write_text<&EntryInput::provider>},
    {key::kProjects, "projects", always, false, &write_projects},
    {key::kService, "service", always, false, &write_text<&EntryInput::service>},
    {key::kStatus, "status", always, false, &write_text<&EntryInput::status>},
    {key::kCreatedAt, "createdAt", optional_text, false, &write_optional_text<&EntryInput::createdAt>},
    {key::kExpiresAt, "expiresAt", optional_text, false, &write_optional_text<&EntryInput::expiresAt>},
    {key::kLocations, "locations", always, false, &write_locations},
    {key::kFingerprint, "fingerprint", optional_text, false, &write_optional_text<&EntryInput::fingerprint>},
    {key::kKdbxRef, "kdbxRef", optional_text, false, &write_optional_text<&EntryInput::kdbxRef>},
    {key::kRotation, "rotation", always, false, &write_rotation},
    {key::kBackedUp, "backedUp", backed_up, false, &write_backed_up},
    {key::kNotes, "notes", optional_text, false, &write_optional_text<&EntryInput::notes>},
    {key::kPassword, "value", value, true, &write_value},
    {key::kAttachmentName, "attachmentName", attachment, false, &write_attachment_name},
    {key::kAttachment, "attachmentBase64", attachment, true, &write_attachment},
    {key::kId, "id", record_id, false, nullptr},
};

bool is_slug_kept(unsigned char c) {
  // Upper-case ASCII is handled before this test in `slugify_name`; every other byte, the hyphen
  // included, turns into a hyphen there.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length of the UTF-8 sequence that starts at `text[i]`, or 1 for a byte that starts none (so a
// malformed byte still counts as one character).
std::size_t utf8_length_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Continuation bytes 0x80 to 0xBF and the leads 0xC0 and 0xC1 fall to 1; 0xF5 and above first
  // get 3 here and are turned back to 1 on the next line.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0                 ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 1;
  // A sequence cut off by the end of the text counts as one byte: "\xE2\x80" has lead 0xE2 (length
  // 3) but only 2 bytes, so each byte becomes its own hyphen.
  if (lead >= 0xF5 || i + length > text.size()) return 1;
  // A byte inside the sequence that is not a continuation makes the lead a single character, so
  // the following bytes are examined afresh.
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return length;
}

std::string make_record_id(const EntryInput& input, const Entry& entry) {
  // A given non-empty id is kept exactly, surrounding spaces included.
  if (input.id && !input.id->empty()) return *input.id;
  std::string slug = slugify_name(input.name);
  // Trims hyphens at both ends: "--a__b--" slugs to "--a--b--", the first non-hyphen is at 2 and
  // the last at 5, giving "a--b". A slug that is empty or all hyphens becomes empty.
  const auto first = slug.find_first_not_of('-');
  slug =
      first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('-') - first + 1);
  // The digits come from the entry's own UUID, so the entry must exist before the id is made; an
  // empty slug gives "-" followed by the 8 digits.
  return slug + "-" + kdbx_file::uuid_hex(entry.uuid()).substr(0, 8);
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole program.
std::span<const EntryField> entry_fields() {
  return kEntryFields;
}

std::expected<void, std::string> apply_input_to_entry(Entry& entry, const EntryInput& input) {
  if (attachment_applies(input)) {
    // Decoded only to test it; the content is discarded at once, from zeroing storage.
    auto decoded = base64::decode_secret(input.attachmentBase64->view());
    // Returning before the loop is what keeps a refused input from changing any field.
    if (!decoded) return std::unexpected(std::string(kAttachmentBase64Error) + decoded.error());
  }
  for (const EntryField& field : kEntryFields)
    if (field.write != nullptr) field.write(entry, field.key, input);
  return {};
}

std::expected<Entry, std::string> build_new_entry(const EntryInput& input) {
  Entry entry = kdbx_file::new_entry();
  if (auto applied = apply_input_to_entry(entry, input); !applied)
    return std::unexpected(std::move(applied.error()));
  // Written after every other row, so it is the last field of a new entry.
  store_plain(entry, field_key::kId, make_record_id(input, entry));
  return entry;
}

void set_optional_field(Entry& entry, std::string_view key, const std::optional<std::string>& text) {
  // Removing a missing key does nothing, so no lookup is needed first.
  if (!text || text->empty())
    remove(entry, key);
  else
    store_plain(entry, key, *text);
}

std::string slugify_name(std::string_view name) {
  std::string slug;
  slug.reserve(name.size());
  // `i` advances by one for ASCII and by the whole sequence length otherwise, so each non-ASCII
  // character yields exactly one hyphen, e.g. "ABC😀xyz09" gives "abc-xyz09".
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
      ++i;
    } else if (is_slug_kept(c)) {
      slug += static_cast<char>(c);
      ++i;
    } else {
      slug += '-';
      i += utf8_length_at(name, i);
    }
  }
  return slug;
}

namespace {
// `decltype` does not evaluate `front()`, so an empty list is fine; the returned pointer is const
// exactly when `children` is.
template <class Children>
auto* find_in(Children& children, std::string_view uuid_text) {
  using EntryPtr = decltype(std::get_if<Entry>(&children.front()));
  if (uuid_text.size() != 36) return EntryPtr{nullptr};  // no UUID text has another length
  // Groups fail `get_if` and are passed over without descending into them; the first matching
  // entry wins even when later ones share its UUID.
  for (auto& node : children)
    if (auto* entry = std::get_if<Entry>(&node); entry && kdbx_file::uuid_text(entry->uuid()) == uuid_text)
      return entry;
  return EntryPtr{nullptr};
}
}  // namespace

Entry* find_entry_by_uuid(std::vector<kdbx_file::Node>& children, std::string_view uuid_text) {
  return find_in(children, uuid_text);
}

const Entry* find_entry_by_uuid(const std::vector<kdbx_file::Node>& children, std::string_view uuid_text) {
  return find_in(children, uuid_text);
}

}  // namespace velkar::kdbx
