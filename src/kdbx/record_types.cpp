/*
 * Binds each inventory type to its member declaration from the header and hands the work to the
 * generic JSON record reader and writer. Readers return a whole value or an error. Writers either
 * append to a caller's buffer or return a new text.
 */
#include "kdbx/record_types.h"

namespace velkar::kdbx {

// Reads one Registry from the whole text; its entries and their nested lists are read through the
// records named in kRegistryMembers.
std::expected<Registry, std::string> parse_registry(std::string_view text) {
  return json::read_record(text, kRegistryRecord);
}

std::expected<std::vector<SecretLocation>, std::string> json_from_text_location_list(std::string_view text) {
  return json::read_record_list(text, kSecretLocationRecord);
}

std::expected<std::vector<RotationRecord>, std::string> json_from_text_rotation_list(std::string_view text) {
  return json::read_record_list(text, kRotationRecordRecord);
}

void serialize_secret_entry(const SecretEntry& entry, std::string& out) {
  json::append_record(out, entry, kSecretEntryRecord);
}

void serialize_secret_location(const SecretLocation& location, std::string& out) {
  json::append_record(out, location, kSecretLocationRecord);
}

void serialize_rotation_record(const RotationRecord& record, std::string& out) {
  json::append_record(out, record, kRotationRecordRecord);
}

std::string json_write_location_list(const std::vector<SecretLocation>& locations) {
  return json::write_record_list(locations, kSecretLocationRecord);
}

std::string json_write_rotation_list(const std::vector<RotationRecord>& rotation) {
  return json::write_record_list(rotation, kRotationRecordRecord);
}

// Starts from an empty buffer, so the body is exactly one compact object.
std::string registry_response_body(const Registry& registry) {
  std::string out;
  json::append_record(out, registry, kRegistryRecord);
  return out;
}

}  // namespace velkar::kdbx
