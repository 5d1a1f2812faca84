// Builds the application context on a thread of its own with an 8 MiB stack and a fixed name, and waits
// for it: the only thread the program's own code starts.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "platform/shell/context/app_context.h"

namespace velkar::app {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "velkar-context";  // at most 15 bytes (Linux)

// The context, or the whole failure text: "unable to create thread with 8MiB stack: REASON" when the thread
// cannot be started, "creating the application context failed: REASON" when building fails inside it.
[[nodiscard]] std::expected<shell::AppContext, std::string> build_context_on_thread(
    shell::AssetDescriptor assets);

}  // namespace velkar::app
