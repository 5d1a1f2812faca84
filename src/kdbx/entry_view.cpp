/*
 * Turns a vault entry into an `EntryView` and writes views as JSON, both driven by one table,
 * `kViewMembers`. Each row names a view member, the entry field it comes from, the default text
 * for plain text members, and a read and a write function. `entry_to_view` runs every row's read
 * on `field_text` of its key, and `serialize_entry_view` runs every row's write, so the table
 * order is the JSON member order. `kdbx_list` builds views for the root's direct entries through
 * `with_open_vault`, and `entry_list_response_body` joins the serialized views into one array.
 */
#include "kdbx/entry_view.h"

#include <string_view>
#include <variant>

#include "kdbx/entry_fields.h"
#include "kdbx/field_text.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx {

namespace {

using kdbx_file::Entry;
using Text = std::optional<std::string_view>;

// One member of the view: where it comes from, how a field's text becomes the member, how it is written.
struct ViewMember {
  std::string_view name;
  std::string_view key;           // the field it is read from; empty for the UUID
  std::string_view default_text;  // for text members: the value when the field has no text
  // Null for a row whose member is set elsewhere (the uuid row); otherwise called with nullopt
  // when the field has no text, leaving the choice of default to the function.
  void (*read)(EntryView& view, Text text, const ViewMember& member);
  // Called for every row without a null check, so every row must have one.
  void (*write)(json::Writer& writer, const EntryView& view, const ViewMember& member);
};

std::optional<std::vector<std::string>> string_list_from_text(std::string_view text) {
  // The whole text must be one JSON array of strings: a single non-string element gives nullopt
  // for the whole list, so `read_projects` keeps the empty list and never a partial one. Elements
  // are moved out because the parsed value is dropped on return.
  auto value = json::read(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(value->as_array().size());
  for (json::Value& element : value->as_array()) {
    if (!element.is_string()) return std::nullopt;
    list.push_back(std::move(element.as_string()));
  }
  return list;
}

template <std::string EntryView::*M>
void read_text(EntryView& view, Text text, const ViewMember& member) {
  // The field's text whenever there is one, even when empty; otherwise the row's `default_text`.
  // For example, a missing type field gives "other", while an empty one gives "".
  view.*M = std::string(text.value_or(member.default_text));
}

template <std::optional<std::string> EntryView::*M>
void read_optional_text(EntryView& view, Text text, const ViewMember&) {
  // With no text the member stays absent and is written as null; an empty text is kept as "" and
  // written as "".
  if (text) view.*M = std::string(*text);
}

template <bool EntryView::*M>
void read_has_text(EntryView& view, Text text, const ViewMember&) {
  // Only whether the text is non-empty is kept; the text itself, such as the password, never
  // enters the view.
  view.*M = text && !text->empty();
}

void read_projects(EntryView& view, Text text, const ViewMember&) {
  // A missing or unreadable field leaves the list empty, as the view was constructed.
  if (!text) return;
  if (auto list = string_list_from_text(*text)) view.projects = std::move(*list);
}

void read_locations(EntryView& view, Text text, const ViewMember&) {
  if (!text) return;
  // `json_from_text_location_list` gives nullopt unless the whole text reads as a location list,
  // so a bad element empties the whole list.
  if (auto list = json_from_text_location_list(*text)) view.locations = std::move(*list);
}

void read_rotation(EntryView& view, Text text, const ViewMember&) {
  if (!text) return;
  if (auto list = json_from_text_rotation_list(*text)) view.rotation = std::move(*list);
}

void read_backed_up(EntryView& view, Text text, const ViewMember&) {
  // An absent text compares unequal to both literals, so it leaves `backedUp` absent, as does any
  // other text, including "True" or "true " with a trailing space; no trimming or case folding is
  // done.
  if (text == "true")
    view.backedUp = true;
  else if (text == "false")
    view.backedUp = false;
}

template <std::string EntryView::*M>
void write_text(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.member(member.name, view.*M);
}

template <std::optional<std::string> EntryView::*M>
void write_optional_text(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.member_or_null(member.name, view.*M);
}

template <bool EntryView::*M>
void write_bool(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.member(member.name, view.*M);
}

void write_projects(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.key(member.name).begin_array();
  for (const std::string& project : view.projects) writer.string(project);
  writer.end_array();
}

void write_locations(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.key(member.name).begin_array();
  // Elements use `kSecretLocationRecord`, the record form of record_types.h, so a location with no
  // note is written without a note member.
  for (const SecretLocation& location : view.locations)
    json::write_record(writer, location, kSecretLocationRecord);
  writer.end_array();
}

void write_rotation(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.key(member.name).begin_array();
  for (const RotationRecord& record : view.rotation)
    json::write_record(writer, record, kRotationRecordRecord);
  writer.end_array();
}

void write_backed_up(json::Writer& writer, const EntryView& view, const ViewMember& member) {
  writer.member_or_null(member.name, view.backedUp);
}

namespace key = field_key;

// The view's members in declaration order, which is also the order of lookup and of writing.
constexpr ViewMember kViewMembers[] = {
    {"uuid", "", "", nullptr, &write_text<&EntryView::uuid>},
    {"id", key::kId, "", &read_text<&EntryView::id>, &write_text<&EntryView::id>},
    {"name", key::kTitle, "", &read_text<&EntryView::name>, &write_text<&EntryView::name>},
    {"type", key::kType, "other", &read_text<&EntryView::type>, &write_text<&EntryView::type>},
    {"provider", key::kProvider, "-", &read_text<&EntryView::provider>, &write_text<&EntryView::provider>},
    {"projects", key::kProjects, "", &read_projects, &write_projects},
    {"service", key::kService, "", &read_text<&EntryView::service>, &write_text<&EntryView::service>},
    {"status", key::kStatus, "unknown", &read_text<&EntryView::status>, &write_text<&EntryView::status>},
    {"createdAt", key::kCreatedAt, "", &read_optional_text<&EntryView::createdAt>,
     &write_optional_text<&EntryView::createdAt>},
    {"expiresAt", key::kExpiresAt, "", &read_optional_text<&EntryView::expiresAt>,
     &write_optional_text<&EntryView::expiresAt>},
    {"locations", key::kLocations, "", &read_locations, &write_locations},
    {"fingerprint", key::kFingerprint, "", &read_optional_text<&EntryView::fingerprint>,
     &write_optional_text<&EntryView::fingerprint>},
    {"kdbxRef", key::kKdbxRef, "", &read_optional_text<&EntryView::kdbxRef>,
     &write_optional_text<&EntryView::kdbxRef>},
    {"rotation", key::kRotation, "", &read_rotation, &write_rotation},
    {"backedUp", key::kBackedUp, "", &read_backed_up, &write_backed_up},
    {"notes", key::kNotes, "", &read_optional_text<&EntryView::notes>,
     &write_optional_text<&EntryView::notes>},
    {"hasValue", key::kPassword, "", &read_has_text<&EntryView::hasValue>, &write_bool<&EntryView::hasValue>},
    {"hasAttachment", key::kAttachment, "", &read_has_text<&EntryView::hasAttachment>,
     &write_bool<&EntryView::hasAttachment>},
    {"attachmentName", key::kAttachmentName, "", &read_optional_text<&EntryView::attachmentName>,
     &write_optional_text<&EntryView::attachmentName>},
};

}  // namespace

EntryView entry_to_view(const Entry& entry) {
  EntryView view;
  // Set before the loop, because the uuid row has no read function and its key is empty.
  view.uuid = kdbx_file::uuid_text(entry.uuid());
  // Each row looks its own field up with `field_text`, which gives nullopt for a missing, raw or
  // non-UTF-8 field; the row's read function then picks the text or the default.
  for (const ViewMember& member : kViewMembers)
    if (member.read != nullptr) member.read(view, field_text(entry, member.key), member);
  return view;
}

void serialize_entry_view(const EntryView& view, std::string& out) {
  // The writer appends to `out` without clearing it, which lets `entry_list_response_body` build
  // the whole array in one string.
  json::Writer writer(out);
  writer.begin_object();
  for (const ViewMember& member : kViewMembers) member.write(writer, view, member);
  writer.end_object();
}

std::string entry_list_response_body(const std::vector<EntryView>& views) {
  std::string out;
  out.reserve(2 + views.size() * 640);  // a typical view with its lists; the string grows past it when needed
  out += '[';
  for (std::size_t i = 0; i < views.size(); ++i) {
    // A comma precedes every view but the first, giving "[]" for no views and no trailing comma.
    if (i != 0) out += ',';
    serialize_entry_view(views[i], out);
  }
  out += ']';
  return out;
}

std::expected<std::vector<EntryView>, std::string> kdbx_list(KdbxState& state) {
  return with_open_vault(state, [](OpenVault& vault) -> std::expected<std::vector<EntryView>, std::string> {
    // Only the root group's direct children are looked at: `get_if` skips each group node without
    // entering it.
    const auto& children = vault.db.root().children();
    std::vector<EntryView> views;
    views.reserve(
        children.size());  // one allocation: growing a list of 10,000 views would copy it many times
    for (const kdbx_file::Node& node : children)
      if (const auto* entry = std::get_if<Entry>(&node)) views.push_back(entry_to_view(*entry));
    return views;
  });
}

}  // namespace velkar::kdbx
