// The inventory record types and their JSON forms: `SecretEntry` (one secret's metadata), `SecretLocation`
// (one place a copy lives), `RotationRecord` (one past rotation) and `Registry` (a whole inventory).
//
// Each type's members are declared once below, in position order (the order of the array form and of
// writing); every reader and writer here is derived from that declaration. None of the types has a member
// for a secret's value or an attached file: an extra member such as `value` in a document is dropped.
//
// Reading a complete text: the text holds one value in object or array form, with only JSON whitespace
// after it. Errors are one text, the message followed by " at line L column C":
//   "missing field `x`"                 a required member did not occur (object form; declaration order)
//   "duplicate field `x`"               a member occurred twice (also when the first was null)
//   "invalid length P, expected struct T with N elements"   the array form ends at required position P
//   "invalid type: {found}, expected struct T" / "a string" / "a boolean" / "a sequence"
//   "trailing characters"               text after the value, or surplus array elements
//   the JSON reader's own message       malformed JSON
// A read returns the whole value or an error, never a partly filled value.
//
// Writing: compact object form, declaration order, absent optional members left out (never null), lists
// always written. Reading and writing back normalises: declaration order, extra members and null
// optionals dropped, array form turned into object form, whitespace removed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.h"

namespace velkar::kdbx {

struct SecretLocation {
  std::string where;
  std::optional<std::string> note;
  bool operator==(const SecretLocation&) const = default;
};

struct RotationRecord {
  std::string date;
  std::string reason;
  bool operator==(const RotationRecord&) const = default;
};

struct SecretEntry {
  std::string id;
  std::string name;
  std::string type;
  std::string provider;
  std::vector<std::string> projects;
  std::string service;
  std::string status;
  std::optional<std::string> createdAt;
  std::optional<std::string> expiresAt;
  std::vector<SecretLocation> locations;
  std::optional<std::string> fingerprint;
  std::optional<std::string> kdbxRef;
  std::vector<RotationRecord> rotation;
  std::optional<bool> backedUp;
  std::optional<std::string> notes;
  bool operator==(const SecretEntry&) const = default;
};

struct Registry {
  std::string source;
  std::string generatedAt;
  bool valuesStored = false;  // the callers refuse a document that claims to carry values
  std::vector<SecretEntry> entries;
  bool operator==(const Registry&) const = default;
};

// ---- the member declarations ----

inline constexpr json::Field kSecretLocationMembers[] = {
    json::required<&SecretLocation::where>("where"),
    json::optional<&SecretLocation::note>("note"),
};
inline constexpr json::Record<SecretLocation> kSecretLocationRecord{"SecretLocation", kSecretLocationMembers};

inline constexpr json::Field kRotationRecordMembers[] = {
    json::required<&RotationRecord::date>("date"),
    json::required<&RotationRecord::reason>("reason"),
};
inline constexpr json::Record<RotationRecord> kRotationRecordRecord{"RotationRecord", kRotationRecordMembers};

inline constexpr json::Field kSecretEntryMembers[] = {
    json::required<&SecretEntry::id>("id"),
    json::required<&SecretEntry::name>("name"),
    json::required<&SecretEntry::type>("type"),
    json::required<&SecretEntry::provider>("provider"),
    json::required<&SecretEntry::projects>("projects"),
    json::required<&SecretEntry::service>("service"),
    json::required<&SecretEntry::status>("status"),
    json::optional<&SecretEntry::createdAt>("createdAt"),
    json::optional<&SecretEntry::expiresAt>("expiresAt"),
    json::required<&SecretEntry::locations>("locations", kSecretLocationRecord),
    json::optional<&SecretEntry::fingerprint>("fingerprint"),
    json::optional<&SecretEntry::kdbxRef>("kdbxRef"),
    json::required<&SecretEntry::rotation>("rotation", kRotationRecordRecord),
    json::optional<&SecretEntry::backedUp>("backedUp"),
    json::optional<&SecretEntry::notes>("notes"),
};
inline constexpr json::Record<SecretEntry> kSecretEntryRecord{"SecretEntry", kSecretEntryMembers};

inline constexpr json::Field kRegistryMembers[] = {
    json::required<&Registry::source>("source"),
    json::required<&Registry::generatedAt>("generatedAt"),
    json::required<&Registry::valuesStored>("valuesStored"),
    json::required<&Registry::entries>("entries", kSecretEntryRecord),
};
inline constexpr json::Record<Registry> kRegistryRecord{"Registry", kRegistryMembers};

// ---- reading complete texts ----

// The whole text must be one `Registry` value. `valuesStored` true is read like false: refusing such a
// document is the caller's job.
[[nodiscard]] std::expected<Registry, std::string> parse_registry(std::string_view text);
// The whole text must be one JSON array of records (the empty text and null are refused).
[[nodiscard]] std::expected<std::vector<SecretLocation>, std::string> json_from_text_location_list(
    std::string_view text);
[[nodiscard]] std::expected<std::vector<RotationRecord>, std::string> json_from_text_rotation_list(
    std::string_view text);

// ---- writing ----

// Append the record's compact object form to `out`.
void serialize_secret_entry(const SecretEntry& entry, std::string& out);
void serialize_secret_location(const SecretLocation& location, std::string& out);
void serialize_rotation_record(const RotationRecord& record, std::string& out);

// A compact JSON array of the records in list order ("[]" for none).
[[nodiscard]] std::string json_write_location_list(const std::vector<SecretLocation>& locations);
[[nodiscard]] std::string json_write_rotation_list(const std::vector<RotationRecord>& rotation);

// The `Registry` object, as the reply body of `load_registry`.
[[nodiscard]] std::string registry_response_body(const Registry& registry);

}  // namespace velkar::kdbx
