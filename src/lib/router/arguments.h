// The argument kinds of the command table, and the decoding of a request's arguments.
//
// A command lists its argument kinds in decoding order. For each, the member with exactly that key is taken
// from the argument body and converted; the first that fails ends the request with
// "invalid args `KEY` for command `NAME`: REASON", and nothing after it is examined.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kdbx/entry_input.h"
#include "lib/router/router.h"
#include "platform/json/value.h"
#include "platform/secret/secret.h"

namespace velkar::router {

// The decoded values of one request; each command's operation moves out the ones it takes.
struct Args {
  std::string path;
  secret::SecretText master_password;
  std::string entry_uuid;
  std::int64_t within_days = 0;
  std::optional<kdbx::EntryInput> input;
};

// One argument kind: its key in the argument body, and how the member's value becomes its slot in `Args`.
// The error is the reason text. `decode` may consume the value (a password is moved out and wiped).
struct ArgKind {
  std::string_view key;
  std::expected<void, std::string> (*decode)(json::Value& value, Args& args);
};

std::expected<void, std::string> decode_text_path(json::Value& value, Args& args);
std::expected<void, std::string> decode_master_password(json::Value& value, Args& args);
std::expected<void, std::string> decode_entry_uuid(json::Value& value, Args& args);
std::expected<void, std::string> decode_within_days(json::Value& value, Args& args);

inline constexpr ArgKind kPath{"path", &decode_text_path};                            // any string, unchanged
inline constexpr ArgKind kMasterPassword{"masterPassword", &decode_master_password};  // any string
inline constexpr ArgKind kEntryUuid{"entryUuid", &decode_entry_uuid};                 // any string
inline constexpr ArgKind kWithinDays{"withinDays", &decode_within_days};              // an i64 integer
std::expected<void, std::string> decode_input(json::Value& value, Args& args);

inline constexpr ArgKind kInput{"input", &decode_input};  // what the EntryInput reader accepts

// A command's argument kinds in decoding order; unused places are null.
using ArgList = std::array<const ArgKind*, 2>;

// Decodes `kinds` from `body` into `args`; the error is the whole rejection text.
[[nodiscard]] std::expected<void, std::string> decode_arguments(std::string_view command,
                                                                const ArgList& kinds, Body& body, Args& args);

}  // namespace velkar::router
