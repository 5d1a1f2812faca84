/*
 * Builds the rejection texts, the decoders that each fill one slot of `Args`, and the loop that
 * runs a command's argument list against a request body. `decode_arguments` goes through the
 * `ArgList` in order and stops at the first null slot. For each kind it looks up the exact key in
 * the JSON body and calls the kind's `decode`. A bytes body, a missing key or a decoder's reason
 * is wrapped by `invalid_args` into one text that ends decoding; slots filled by earlier kinds
 * stay filled.
 */
#include "lib/router/arguments.h"

#include <utility>

#include "platform/json/typed.h"

namespace velkar::router {
namespace {

// Wraps a reason with the key and command. For example, key `withinDays`, command `kdbx_expiring`
// and reason "invalid type: null, expected i64" give "invalid args `withinDays` for command
// `kdbx_expiring`: invalid type: null, expected i64".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Used as the reason inside `invalid_args`, so the final text names the command twice: once in the
// prefix and once here.
std::string missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return text;
}

// `read_string` is called only for its kind check and its error text. On success its result is
// dropped and the string is taken from the body itself.
std::expected<std::string, std::string> take_string(json::Value& value) {
  if (auto text = json::read_string(value); !text) return std::unexpected(std::move(text.error()));
  return std::move(value.as_string());
}

}  // namespace

std::expected<void, std::string> decode_text_path(json::Value& value, Args& args) {
  auto text = take_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  args.path = std::move(*text);
  return {};
}

// Unlike `take_string`, this hands the body's own string to `SecretText::take`; the router tests
// show the member is left holding an empty string.
std::expected<void, std::string> decode_master_password(json::Value& value, Args& args) {
  if (auto text = json::read_string(value); !text) return std::unexpected(std::move(text.error()));
  // Into secret storage at once; the body's copy is wiped.
  args.master_password = secret::SecretText::take(value.as_string());
  return {};
}

std::expected<void, std::string> decode_entry_uuid(json::Value& value, Args& args) {
  auto text = take_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  args.entry_uuid = std::move(*text);
  return {};
}

// Only JSON integers within the signed 64-bit range pass. The tests show that `14.0`, `1e1` and
// 2^63 are refused with `read_i64`'s own text.
std::expected<void, std::string> decode_within_days(json::Value& value, Args& args) {
  auto days = json::read_i64(value);
  if (!days) return std::unexpected(std::move(days.error()));
  args.within_days = *days;
  return {};
}

// The reason is the EntryInput reader's text, unchanged. `args.input` is set only on success, so
// an adapter that dereferences it relies on `kInput` being in its row.
std::expected<void, std::string> decode_input(json::Value& value, Args& args) {
  auto input = kdbx::entry_input_from_value(value);
  if (!input) return std::unexpected(std::move(input.error()));
  args.input = std::move(*input);
  return {};
}

std::expected<void, std::string> decode_arguments(std::string_view command, const ArgList& kinds, Body& body,
                                                  Args& args) {
  for (const ArgKind* kind : kinds) {
    // Lists are packed from the front, so the first null ends them. A list of two nulls decodes
    // nothing, which is why argument-less commands accept any body, bytes included.
    if (kind == nullptr) break;
    // The body kind is checked inside the loop, so a bytes body is refused only when at least one
    // argument is expected, and the first key is named.
    auto* object = std::get_if<json::Value>(&body);
    if (object == nullptr)
      return std::unexpected(invalid_args(kind->key, command, bytes_payload(command, kind->key)));
    // `find` answers nullptr for a body that is not an object, too: the key is then missing.
    json::Value* member = object->find(kind->key);
    if (member == nullptr)
      return std::unexpected(invalid_args(kind->key, command, missing_key(command, kind->key)));
    // Decoding happens in list order, so for `{&kEntryUuid, &kInput}` a bad `entryUuid` is
    // reported and `input` is never looked at.
    if (auto decoded = kind->decode(*member, args); !decoded)
      return std::unexpected(invalid_args(kind->key, command, decoded.error()));
  }
  return {};
}

}  // namespace velkar::router
