/*
 * Turns a shell command call into a router request. It finds the KdbxState registered at start-up,
 * wraps the call's command and body, and adds an application handle whose config directory is
 * looked up from the environment each time it is asked. The router's answer goes back to the shell
 * as its ok flag and JSON text; an unknown command gives no reply.
 */
#include "lib/app/command_handler.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "kdbx/vault_state.h"
#include "lib/router/router.h"

namespace velkar::app {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so for example XDG_CONFIG_HOME="" falls through to
  // $HOME/.config.
  if (value == nullptr || *value == 0) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> config_dir_for(std::string_view identifier) {
  if (auto config = non_empty_env("XDG_CONFIG_HOME")) return std::filesystem::path(*config) / identifier;
  if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home) / ".config" / identifier;
  return std::nullopt;
}

kdbx::AppHandle app_handle_for(std::string_view identifier) {
  // The identifier is copied into the closure because the view may not outlive this call.
  return kdbx::AppHandle{[id = std::string(identifier)] { return config_dir_for(id); }};
}

std::optional<shell::ipc::Reply> handle_command(const shell::ipc::Invocation& call) {
  kdbx::KdbxState* state = call.state.find<kdbx::KdbxState>();
  // Start-up registers the state before the handler; a call without it is a broken build, not an error.
  if (state == nullptr) std::abort();
  auto reply = router::invoke_handler(
      router::Request{call.command, router::Body(std::move(call.body)), app_handle_for(call.identifier)},
      *state);
  // The router gives no reply for a command name it does not handle, and this returns none either.
  if (!reply) return std::nullopt;
  return shell::ipc::Reply{reply->ok, std::move(reply->json)};
}

}  // namespace velkar::app
