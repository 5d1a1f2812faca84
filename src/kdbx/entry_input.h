// `EntryInput`: the record with which the page adds a record or rewrites one, read from the command
// argument `input`.
//
// The first 15 members are those of `SecretEntry` (record_types.h), in the same order; then the secret's
// value and one attached file. Only `name` and `type` are required. Defaults apply only to a member that
// does not occur at all: `provider` and `service` the empty text, `status` "active", the lists empty, every
// optional member absent. Null means absent where the member is optional and is refused for `provider`,
// `service`, `status` and the lists. Texts are taken exactly as sent (the empty text stays empty).
//
// `value` and `attachmentBase64` are secrets: they live in zeroing storage from the moment they are read.
//
// Reading a parsed value (no position suffix in any message):
//   not an object or array         "invalid type: {found}, expected struct EntryInput"
//   object form                    members visited in ascending byte order of their names; unknown names
//                                  passed over; the first refused member ends the read; then "missing
//                                  field `name`", else "missing field `type`"
//   array form                     by position; fewer than 3 elements: "invalid length 1|2, expected
//                                  struct EntryInput with 18 elements"; more than 18: "invalid length N,
//                                  expected fewer elements in array"
//   a member of the wrong kind     "invalid type: {found}, expected a string" / "a boolean" / "a sequence"
// `locations` and `rotation` elements are read like the record forms of record_types.h, but from the
// parsed value: names in ascending byte order, no duplicate error, and an element array with more than
// two elements gives "invalid length N, expected fewer elements in array".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdbx/record_types.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

struct EntryInput {
  std::optional<std::string> id;  // used only when a record is created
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
  std::optional<secret::SecretText> value;
  std::optional<std::string> attachmentName;
  std::optional<secret::SecretText> attachmentBase64;  // the file's content as base64 text

  EntryInput() = default;
  EntryInput(EntryInput&&) noexcept = default;
  EntryInput& operator=(EntryInput&&) noexcept = default;
  EntryInput(const EntryInput&) = delete;  // it carries secrets: copies are not made by accident
  EntryInput& operator=(const EntryInput&) = delete;
};

// The declaration of EntryInput's members, in position order. Defined in entry_input.cpp with the
// secret member rule it needs.
extern const json::Record<EntryInput>& entry_input_record();

// Reads an `EntryInput` from a parsed JSON value (see above). Pure; never returns a partly filled record.
[[nodiscard]] std::expected<EntryInput, std::string> entry_input_from_value(const json::Value& value);

// The argument `input` of a command: looked up in the request's parsed arguments and read with
// `entry_input_from_value`. Errors are in the router's argument-error form:
//   "invalid args `input` for command `CMD`: command CMD missing required key input"   (not an object
//   or no such member), or "invalid args `input` for command `CMD`: <the reader's message>".
[[nodiscard]] std::expected<EntryInput, std::string> entry_input_arg(std::string_view command,
                                                                     const json::Value& arguments);

// The members `locations` and `rotation`: a JSON array (else "invalid type: {found}, expected a
// sequence") whose elements are read in order; the first refused element ends the read.
[[nodiscard]] std::expected<std::vector<SecretLocation>, std::string> secret_locations_from_value(
    const json::Value& value);
[[nodiscard]] std::expected<std::vector<RotationRecord>, std::string> rotation_records_from_value(
    const json::Value& value);

}  // namespace velkar::kdbx
