// The command router: the one place where a request of the page becomes a call of the vault.
//
// Given a command name, its argument body and the calling window's application handle, the router finds
// the command in its table (commands.h), decodes the arguments in the table's order, calls the vault
// operation and gives back the reply. It is independent of any window: the shell installs it, and the
// headless driver (src/lib/invoke) drives it with the same inputs and gets the same outputs. It keeps
// nothing between requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kdbx/app_handle.h"
#include "kdbx/vault_state.h"
#include "platform/json/value.h"

namespace velkar::router {

// An argument body: the argument object in request-body form (a repeated name keeps its last value), or raw
// bytes, which no command accepts for an argument.
using Body = std::variant<json::Value, std::vector<std::uint8_t>>;

struct Request {
  std::string_view command;  // compared byte for byte
  // Consumed by the router: a master password is moved out of it into secret storage, and every text left
  // in it is wiped when the request ends.
  Body body;
  kdbx::AppHandle app;
};

struct Reply {
  bool ok;           // resolve (true) or reject (false) the page's call
  std::string json;  // compact JSON: the success value, or the rejection value, which is always a string
};

// nullopt: the name is not in the table (or its command is not built yet) and nothing was replied; the
// caller answers "Command NAME not found" (see `not_found_text`).
[[nodiscard]] std::optional<Reply> invoke_handler(Request request, kdbx::KdbxState& state);

// "Command {} not found", with the name as received.
[[nodiscard]] std::string not_found_text(std::string_view command);

}  // namespace velkar::router
