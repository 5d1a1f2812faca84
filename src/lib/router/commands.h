// The command table: the 15 commands of the system, one row each, in one table.
//
// A row names the command, lists its argument kinds in decoding order (arguments.h) and points at the
// adapter that calls the vault operation with the decoded values and writes its success value as JSON.
// A row whose adapter is null belongs to a command that is not built yet: the router answers it as not
// handled, exactly like a name outside the table.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kdbx/app_handle.h"
#include "kdbx/vault_state.h"
#include "lib/router/arguments.h"

namespace velkar::router {

// What the shell supplies beside the arguments; never read from the argument body.
struct Context {
  kdbx::KdbxState& state;
  const kdbx::AppHandle& app;
};

// Success: the reply's compact JSON text (null for an operation without a value). Failure: the operation's
// command error text, unchanged.
using Operation = std::expected<std::string, std::string> (*)(Args& args, Context context);

struct Command {
  std::string_view name;
  ArgList args;
  Operation run;
};

[[nodiscard]] std::span<const Command> command_table();

// The row named exactly `name`, or nullptr.
[[nodiscard]] const Command* find_command(std::string_view name);

}  // namespace velkar::router
