// How a record lives in a database entry: the field table, and the write side (an `EntryInput` into an
// entry's fields). The read side, with the defaults of missing fields, is entry_view.h.
//
// The vault writes exactly the keys of `kEntryFields` and no others; everything else in an entry (other
// fields, its UUID, times, history, tags, icon, custom data) is never touched, so an update adds no history
// record and changes no time. A custom key is "velkar." followed by the `EntryInput` member's name; the
// exceptions are the standard fields "Title" (name), "Notes" (notes) and "Password" (value), and
// "velkar.attachment" for the base64 text of the attachment. Texts are stored exactly as they come.
//
// Every value that a write replaces or a removal takes out is released at once; protected ones are wiped
// (every byte overwritten with zeros) before they are freed.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kdbx/entry_input.h"
#include "platform/kdbx_file/database.h"

namespace velkar::kdbx {

// The keys, named once; the table below and the read side use these.
namespace field_key {
inline constexpr std::string_view kTitle = "Title";
inline constexpr std::string_view kType = "velkar.type";
inline constexpr std::string_view kProvider = "velkar.provider";
inline constexpr std::string_view kProjects = "velkar.projects";
inline constexpr std::string_view kService = "velkar.service";
inline constexpr std::string_view kStatus = "velkar.status";
inline constexpr std::string_view kCreatedAt = "velkar.createdAt";
inline constexpr std::string_view kExpiresAt = "velkar.expiresAt";
inline constexpr std::string_view kLocations = "velkar.locations";
inline constexpr std::string_view kFingerprint = "velkar.fingerprint";
inline constexpr std::string_view kKdbxRef = "velkar.kdbxRef";
inline constexpr std::string_view kRotation = "velkar.rotation";
inline constexpr std::string_view kBackedUp = "velkar.backedUp";
inline constexpr std::string_view kNotes = "Notes";
inline constexpr std::string_view kPassword = "Password";
inline constexpr std::string_view kAttachmentName = "velkar.attachmentName";
inline constexpr std::string_view kAttachment = "velkar.attachment";
inline constexpr std::string_view kId = "velkar.id";
}  // namespace field_key

// How a row of the table is written.
enum class FieldRule {
  always,         // written every time, also when empty (texts; lists as compact JSON, "[]" when empty)
  optional_text,  // absent or empty: the field is removed; else stored as plain text
  backed_up,      // absent: removed; else "true" or "false"
  value,          // absent: unchanged; empty: removed; else stored protected
  attachment,     // both attachment fields are written together, only when the name is present and the
                  // base64 text present and not empty; never removed
  record_id,      // written only when the entry is made
};

struct EntryField {
  std::string_view key;
  std::string_view member;  // the EntryInput member it is written from
  FieldRule rule;
  bool is_protected;
  // Writes the member into the entry under `key` by the row's rule; null for the record id, which only
  // `build_new_entry` writes.
  void (*write)(kdbx_file::Entry& entry, std::string_view key, const EntryInput& input);
};

// The field table, in the order in which `apply_input_to_entry` writes.
[[nodiscard]] std::span<const EntryField> entry_fields();

// The message prefix of a refused attachment text; the base64 codec's text follows.
inline constexpr std::string_view kAttachmentBase64Error = "attachment base64 xato: ";

// Writes `input` into `entry` (rows 1 to 17 of the table, in order). The attachment text is checked first
// (standard alphabet, padding required, zero spare bits, no whitespace); when it does not decode the error
// is "attachment base64 xato: <codec text>" and the entry is left exactly as it was. "velkar.id" is never
// touched.
[[nodiscard]] std::expected<void, std::string> apply_input_to_entry(kdbx_file::Entry& entry,
                                                                    const EntryInput& input);

// A new entry (fresh random UUID, times now) holding `input`, with its record id written last: the input's
// `id` when present and not empty, else the slug of `name` with hyphens trimmed at both ends, a hyphen, and
// the first 8 hex digits of the UUID. Fails with the error of `apply_input_to_entry`; nothing is made then.
// The caller appends the entry to the root group and saves.
[[nodiscard]] std::expected<kdbx_file::Entry, std::string> build_new_entry(const EntryInput& input);

// Absent or empty `text`: removes the field (nothing happens when there is none). Else stores a copy as
// plain text.
void set_optional_field(kdbx_file::Entry& entry, std::string_view key,
                        const std::optional<std::string>& text);

// Every Unicode character of `name` mapped: A-Z to lower case, a-z and 0-9 kept, anything else (the hyphen
// included, and every non-ASCII character, whatever its UTF-8 length) to one hyphen. Not trimmed.
[[nodiscard]] std::string slugify_name(std::string_view name);

// The first entry of the list (groups passed over, never entered) whose UUID text (36 characters, lower
// case, hyphenated) equals `uuid_text` byte for byte; null when there is none. Nothing is normalised.
[[nodiscard]] kdbx_file::Entry* find_entry_by_uuid(std::vector<kdbx_file::Node>& children,
                                                   std::string_view uuid_text);
[[nodiscard]] const kdbx_file::Entry* find_entry_by_uuid(const std::vector<kdbx_file::Node>& children,
                                                         std::string_view uuid_text);

}  // namespace velkar::kdbx
