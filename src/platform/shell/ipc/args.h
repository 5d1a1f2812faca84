// Reading the optional members of a plugin call's argument object, with one error text per wrong type.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace velkar::shell::ipc {

// The member as a string; nothing when absent or null; an error for any other kind.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(
    const json::Value& body, std::string_view key, std::string_view command);
[[nodiscard]] std::expected<bool, std::string> optional_bool(const json::Value& body, std::string_view key,
                                                             std::string_view command, bool fallback);
[[nodiscard]] std::expected<std::string, std::string> required_string(const json::Value& body,
                                                                      std::string_view key,
                                                                      std::string_view command);

// "invalid args `KEY` for command `COMMAND`: REASON", the form the router uses too.
[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command,
                                       std::string_view reason);

}  // namespace velkar::shell::ipc
