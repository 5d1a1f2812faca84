// The adapter between the shell's application command calls and the router: the shell knows windows,
// the router knows commands; this is where a call becomes a router request with the vault state and the
// calling application's handle.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "kdbx/app_handle.h"
#include "platform/shell/ipc/builder.h"

namespace velkar::app {

// The per-user application-configuration directory named after `identifier`:
// $XDG_CONFIG_HOME/IDENTIFIER, else $HOME/.config/IDENTIFIER (an unset or empty variable does not count);
// nullopt when neither is set. Read from the environment at every call.
[[nodiscard]] std::optional<std::filesystem::path> config_dir_for(std::string_view identifier);

// The handle the vault's operations get for the application named `identifier`.
[[nodiscard]] kdbx::AppHandle app_handle_for(std::string_view identifier);

// The shell's command handler: the router with the registered KdbxState. Moves the call's body into the
// request (the router wipes what it leaves). Nothing for a name the router does not know.
[[nodiscard]] std::optional<shell::ipc::Reply> handle_command(const shell::ipc::Invocation& call);

}  // namespace velkar::app
