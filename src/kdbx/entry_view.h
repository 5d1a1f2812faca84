// The read side of the vault: `EntryView`, the JSON object through which the page sees one record, and
// the command `kdbx_list`.
//
// A view carries the record's metadata from the entry's fields (field_text.h), with a fixed default for
// every field that has no text, tells whether a value and an attachment are stored and gives the
// attachment's name. It never carries the value or the attachment's content. A field that has text is
// copied unchanged, also when empty; the defaults ("other", "-", "unknown", the empty text, absent) stand
// only for fields without text. A list field that does not read as one complete JSON array of its kind
// gives the empty list, never a partial one. `backedUp` is true or false only for the exact texts "true"
// and "false".
//
// JSON form: a compact object with all 19 members in declaration order; absent optional members are
// null, never left out; `locations` and `rotation` elements in the record forms of record_types.h.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kdbx/record_types.h"
#include "kdbx/vault_state.h"
#include "platform/kdbx_file/database.h"

namespace velkar::kdbx {

struct EntryView {
  std::string uuid;  // the entry UUID text: 36 characters, lower case, hyphenated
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
  bool hasValue = false;       // "Password" has text and it is not empty
  bool hasAttachment = false;  // "velkar.attachment" has text and it is not empty (not decoded)
  std::optional<std::string> attachmentName;
  bool operator==(const EntryView&) const = default;
};

// Only reads the entry; cannot fail. The view shares nothing with the database.
[[nodiscard]] EntryView entry_to_view(const kdbx_file::Entry& entry);

// Appends the view's JSON form to `out`.
void serialize_entry_view(const EntryView& view, std::string& out);

// A compact JSON array of the views in list order: the reply body of `kdbx_list`.
[[nodiscard]] std::string entry_list_response_body(const std::vector<EntryView>& views);

// Every entry directly under the root group, in stored order (groups passed over, never entered; not
// sorted, filtered or de-duplicated). Fails only with "kdbx ochilmagan (avval unlock qiling)". Holds the
// vault lock while the views are built; the caller writes the JSON after it is released.
[[nodiscard]] std::expected<std::vector<EntryView>, std::string> kdbx_list(KdbxState& state);

}  // namespace velkar::kdbx
