// A shell plugin as every backend sees it: a name, a page-side script and named commands.
//
// The page reaches a command as "plugin:<name>|<command>"; the shell checks the call against the window's
// grant before `run` is called (dispatcher.h). Commands run on the main thread, one at a time, and may
// block in a modal native dialog (a nested event loop) while further calls wait.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/json/value.h"

namespace velkar::shell::ipc {

// The backend's handle of the calling window, for dialogs that need a parent: a GtkWindow* for the GTK
// backend. Never owned.
struct NativeWindow {
  void* handle = nullptr;
};

struct PluginCall {
  const json::Value& body;  // the page's argument object
  NativeWindow window;
};

// The success value, or one error text that rejects the page's promise.
using PluginResult = std::expected<json::Value, std::string>;

struct PluginCommand {
  std::string name;  // "open_url"
  std::function<PluginResult(const PluginCall&)> run;
};

struct Plugin {
  std::string name;         // "opener"
  std::string page_script;  // injected into our page after the shell's own script; may be empty
  std::vector<PluginCommand> commands;
};

}  // namespace velkar::shell::ipc
