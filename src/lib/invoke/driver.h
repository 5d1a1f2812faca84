// The headless command driver: the router without a window, one request per line.
//
// A request line is a JSON object {"cmd": NAME, "args": VALUE} ("args" may be left out: the empty object)
// or {"cmd": NAME, "bytes": BASE64} (a raw-bytes body). Its reply line is {"ok":VALUE} with the success
// value or {"err":VALUE} with the rejection value, compact; a name the router does not handle gives
// {"err":"Command NAME not found"}, as the shell answers it. A line that is not such a request gets
// {"err":"<reason>"}.
#pragma once

#include <string>
#include <string_view>

#include "kdbx/app_handle.h"
#include "kdbx/vault_state.h"

namespace velkar::invoke {

// The reply to one request line (without a line break).
[[nodiscard]] std::string handle_line(std::string_view line, kdbx::KdbxState& state,
                                      const kdbx::AppHandle& app);

// The per-user application-configuration directory as the window's shell gives it:
// $XDG_CONFIG_HOME/com.dastrel.velkar, else $HOME/.config/com.dastrel.velkar (an unset or empty variable
// does not count); nullopt when neither is set. Read from the environment at each call.
[[nodiscard]] kdbx::AppHandle app_handle_from_environment();

}  // namespace velkar::invoke
