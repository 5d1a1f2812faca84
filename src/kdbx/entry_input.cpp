#include "kdbx/entry_input.h"

#include <utility>

#include "platform/json/typed.h"

namespace velkar::kdbx {

namespace {

// The JSON layer's member rules cover plain texts only; the two secret members need their own rule, built
// on the same declaration machinery so that the table below still holds every member once. The text is
// copied straight from the parsed request into zeroing storage; no plain copy is made on the way.
template <auto M>
struct SecretMember {
  using Owner = typename json::detail::MemberOf<M>::Class;
  static std::optional<secret::SecretText>& member(void* object) { return static_cast<Owner*>(object)->*M; }
  static const std::optional<secret::SecretText>& member(const void* object) {
    return static_cast<const Owner*>(object)->*M;
  }

  static bool from_value(const json::Value& value, void* object, const json::Field&, std::string& error) {
    auto& out = member(object);
    if (value.is_null()) {
      out.reset();
      return true;
    }
    auto text = json::read_string(value);
    if (!text) {
      error = std::move(text.error());
      return false;
    }
    out.emplace(*text);
    return true;
  }
  static void set_default(void* object, const json::Field&) { member(object).reset(); }
  // EntryInput is never written back; should someone ask, a secret member is left out rather than shown.
  static void write(json::Writer&, const void*, const json::Field&) {}
};

template <auto M>
consteval json::Field optional_secret(std::string_view name) {
  static_assert(std::is_same_v<typename json::detail::MemberOf<M>::Type, std::optional<secret::SecretText>>);
  json::Field field;
  field.name = name;
  field.presence = json::Presence::optional;
  field.owner = &json::detail::kTypeTag<typename json::detail::MemberOf<M>::Class>;
  field.from_value = &SecretMember<M>::from_value;
  field.set_default = &SecretMember<M>::set_default;
  field.write = &SecretMember<M>::write;
  return field;  // no text reader: EntryInput only ever comes from a parsed request
}

constexpr json::Field kEntryInputMembers[] = {
    json::optional<&EntryInput::id>("id"),
    json::required<&EntryInput::name>("name"),
    json::required<&EntryInput::type>("type"),
    json::with_default<&EntryInput::provider>("provider", ""),
    json::with_default<&EntryInput::projects>("projects"),
    json::with_default<&EntryInput::service>("service", ""),
    json::with_default<&EntryInput::status>("status", "active"),
    json::optional<&EntryInput::createdAt>("createdAt"),
    json::optional<&EntryInput::expiresAt>("expiresAt"),
    json::with_default<&EntryInput::locations>("locations", kSecretLocationRecord),
    json::optional<&EntryInput::fingerprint>("fingerprint"),
    json::optional<&EntryInput::kdbxRef>("kdbxRef"),
    json::with_default<&EntryInput::rotation>("rotation", kRotationRecordRecord),
    json::optional<&EntryInput::backedUp>("backedUp"),
    json::optional<&EntryInput::notes>("notes"),
    optional_secret<&EntryInput::value>("value"),
    json::optional<&EntryInput::attachmentName>("attachmentName"),
    optional_secret<&EntryInput::attachmentBase64>("attachmentBase64"),
};
constexpr json::Record<EntryInput> kEntryInputRecord{"EntryInput", kEntryInputMembers};

constexpr std::string_view kInputKey = "input";

}  // namespace

const json::Record<EntryInput>& entry_input_record() {
  return kEntryInputRecord;
}

std::expected<EntryInput, std::string> entry_input_from_value(const json::Value& value) {
  return json::record_from_value(value, kEntryInputRecord);
}

std::expected<EntryInput, std::string> entry_input_arg(std::string_view command,
                                                       const json::Value& arguments) {
  std::string error =
      "invalid args `" + std::string(kInputKey) + "` for command `" + std::string(command) + "`: ";
  const json::Value* input = arguments.find(kInputKey);
  if (input == nullptr) {
    error += "command " + std::string(command) + " missing required key " + std::string(kInputKey);
    return std::unexpected(std::move(error));
  }
  auto read = entry_input_from_value(*input);
  if (!read) return std::unexpected(error + read.error());
  return read;
}

std::expected<std::vector<SecretLocation>, std::string> secret_locations_from_value(
    const json::Value& value) {
  return json::record_list_from_value(value, kSecretLocationRecord);
}

std::expected<std::vector<RotationRecord>, std::string> rotation_records_from_value(
    const json::Value& value) {
  return json::record_list_from_value(value, kRotationRecordRecord);
}

}  // namespace velkar::kdbx
