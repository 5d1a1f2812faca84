// The application handle of the calling window, as the vault operations see it.
//
// It gives one thing: the per-user application-configuration directory (the Telegram settings live there).
// The window's start-up builds it from the shell; the headless driver builds it from the environment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace velkar::kdbx {

struct AppHandle {
  // The directory named after the application identifier, or nullopt when it cannot be resolved. It is
  // not created and need not exist.
  std::function<std::optional<std::filesystem::path>()> config_dir;
};

}  // namespace velkar::kdbx
