// The commands on one record of the open vault, and reading a file the user picked as an attachment.
//
// The five vault commands take the vault lock for their whole run (the three changing ones through the
// save) and name a record by its entry UUID text, compared byte for byte with the entries directly under
// the root group (groups are never entered). Errors, in the order they are checked:
//   kdbx_reveal             not open; "yozuv topilmadi"; "bu yozuvda qiymat yo'q"
//   kdbx_reveal_attachment  not open; "yozuv topilmadi"; "bu yozuvda biriktirma yo'q"
//   kdbx_add_entry          not open; "attachment base64 xato: ..."; the save's errors
//   kdbx_update_entry       not open; "yozuv topilmadi"; "attachment base64 xato: ..."; the save's errors
//   kdbx_delete_entry       not open; "yozuv topilmadi"; the save's errors
//   read_file_base64        "faylni o'qib bo'lmadi: <system text>"
// A failed save leaves the change in memory (the next successful save writes it) and the file as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kdbx/entry_input.h"
#include "kdbx/vault_state.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

inline constexpr std::string_view kRecordNotFound = "yozuv topilmadi";
inline constexpr std::string_view kNoValue = "bu yozuvda qiymat yo'q";
inline constexpr std::string_view kNoAttachment = "bu yozuvda biriktirma yo'q";
inline constexpr std::string_view kCannotReadFile = "faylni o'qib bo'lmadi: ";
// The file name given when no name is known.
inline constexpr std::string_view kDefaultAttachmentName = "attachment.bin";

// The largest file `read_file_base64` reads: the file, its base64 text (4/3 of it) and the reply that
// carries it are all in memory at once, and the attachment is kept in the vault file as protected text.
inline constexpr std::uint64_t kMaxAttachmentFileBytes = 100ull * 1024 * 1024;

// A file name and a base64 text: the reply of `kdbx_reveal_attachment` and of `read_file_base64`, written
// as a JSON array of two strings. The text is the content of a secret file, so it sits in zeroing storage.
struct NamedBase64 {
  std::string name;
  secret::SecretBytes base64;  // the text's bytes; read them with view()
};

// The record's value ("Password"), also when empty.
[[nodiscard]] std::expected<secret::SecretText, std::string> kdbx_reveal(const std::string& entry_uuid,
                                                                         KdbxState& state);

// The attachment's name ("velkar.attachmentName", else "attachment.bin") and its base64 text exactly as
// stored (neither decoded nor checked).
[[nodiscard]] std::expected<NamedBase64, std::string> kdbx_reveal_attachment(const std::string& entry_uuid,
                                                                             KdbxState& state);

// Appends a new record at the end of the root group and saves; the reply is its entry UUID text. Neither
// the UUID nor the record id is checked for duplicates.
[[nodiscard]] std::expected<std::string, std::string> kdbx_add_entry(EntryInput input, KdbxState& state);

// Rewrites the first record with that UUID text and saves, also when nothing changed. Keeps its UUID, its
// record id and its times.
[[nodiscard]] std::expected<void, std::string> kdbx_update_entry(const std::string& entry_uuid,
                                                                 EntryInput input, KdbxState& state);

// Removes every root-level entry with that UUID text and saves once. Removal is final; the removed entries'
// protected values are wiped as they are released.
[[nodiscard]] std::expected<void, std::string> kdbx_delete_entry(const std::string& entry_uuid,
                                                                 KdbxState& state);

// Reads the whole file at `path` (no vault state, no lock). The name is the last component of the path
// (both "/" and "\" separate; trailing separators and "." components are passed over); "attachment.bin"
// when there is none (a ".." component, a bare root, drive or share) or it is not valid UTF-8. A file
// larger than `kMaxAttachmentFileBytes` is refused with "faylni o'qib bo'lmadi: " and the reason.
[[nodiscard]] std::expected<NamedBase64, std::string> read_file_base64(const std::string& path);

// The name rule of `read_file_base64`, on its own.
[[nodiscard]] std::string attachment_name_from_path(std::string_view path);

// Reply bodies: a JSON string, and a JSON array of two strings. Built straight from zeroing storage into
// the reply text; the caller wipes the reply when it is done with it.
[[nodiscard]] std::string secret_text_response_body(const secret::SecretText& text);
[[nodiscard]] std::string named_base64_response_body(const NamedBase64& reply);

}  // namespace velkar::kdbx
