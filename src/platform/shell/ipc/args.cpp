/*
 * Reads typed members out of a plugin call's JSON argument object and reports every wrong type or
 * absence in one shared error text. optional_string and optional_bool treat a non-object body, an
 * absent member and a JSON null alike as absent. required_string builds on optional_string and
 * turns absence into a "missing" error, so both paths report in the invalid_args form.
 */
#include "platform/shell/ipc/args.h"

#include <string>

namespace velkar::shell::ipc {

// Example: key "url", command "open_url" and reason "missing" give: invalid args `url` for command
// `open_url`: missing.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::expected<std::optional<std::string>, std::string> optional_string(const json::Value& body,
                                                                       std::string_view key,
                                                                       std::string_view command) {
  // A body that is not an object (an array, a string, null) has no members, so every key reads as
  // absent rather than as an error.
  const json::Value* value = body.is_object() ? body.find(key) : nullptr;
  // Null and absence both give a successful expected holding an empty optional; only a wrong kind
  // fills the error side.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(invalid_args(key, command, "expected a string"));
  return std::optional<std::string>(value->as_string());
}

std::expected<bool, std::string> optional_bool(const json::Value& body, std::string_view key,
                                               std::string_view command, bool fallback) {
  const json::Value* value = body.is_object() ? body.find(key) : nullptr;
  // The caller's fallback stands in only for absent or null; a present false is returned as false.
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_bool()) return std::unexpected(invalid_args(key, command, "expected a boolean"));
  return value->as_bool();
}

std::expected<std::string, std::string> required_string(const json::Value& body, std::string_view key,
                                                        std::string_view command) {
  auto text = optional_string(body, key, command);
  if (!text) return std::unexpected(text.error());
  // A wrong type from optional_string has already passed through above, so only absence or null
  // lands here: {"url": null} is reported as missing.
  if (!*text) return std::unexpected(invalid_args(key, command, "missing"));
  // Moves the string out of the temporary result instead of copying it.
  return std::move(**text);
}

}  // namespace velkar::shell::ipc
