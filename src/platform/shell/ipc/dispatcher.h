// Routes one page call to a plugin command or to the application's command handler, in any backend.
//
// Order of the checks, each refusal an error answer that rejects the page's promise:
//   1. A call from anything but our own page (`Caller::local_origin` false) is refused outright.
//   2. "plugin:<plugin>|<command>": the permission check must allow it (key in the window's grant, window
//      label, local page; for the opener also the address's scope); then the plugin's command runs. A
//      granted call that no registered plugin implements is "Command NAME not found".
//   3. Any other name goes to the command handler without consulting the permission data; when it
//      answers nothing, the call is refused with "Command NAME not found".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/context/permissions.h"
#include "platform/shell/ipc/builder.h"
#include "platform/shell/ipc/message.h"

namespace velkar::shell::ipc {

struct Caller {
  std::string_view window_label;  // "main"
  bool local_origin = false;      // the page was served from our own scheme (or the development server)
  NativeWindow window;
};

// What the permission check is asked: the call's key is the plugin call's full name. `url` is the address
// an opener call carries (its "url" member), which the opener's scope must allow.
struct PermissionQuery {
  std::string_view window_label;
  bool local_origin = false;
  std::string_view key;
  std::optional<std::string_view> url;
};
// Nothing when the call is allowed, else the text the page's promise is rejected with.
using PermissionCheck = std::function<std::optional<std::string>(const PermissionQuery&)>;

// The check of the application context's permission authority; `authority` must outlive the result.
[[nodiscard]] PermissionCheck check_with(const PermissionAuthority& authority);

class Dispatcher {
 public:
  Dispatcher(Builder builder, PermissionCheck check, std::string identifier);

  // May consume `message.body` (an application command takes its values out of it).
  [[nodiscard]] Reply dispatch(Message& message, const Caller& caller);

  // The page-side scripts in injection order: the shell's own channel script, then each plugin's.
  [[nodiscard]] std::vector<std::string_view> page_scripts() const;

 private:
  Reply run_plugin(const Message& message, const PluginKey& key, const Caller& caller);

  Builder builder_;
  PermissionCheck check_;
  std::string identifier_;
};

// "Command NAME not found".
[[nodiscard]] std::string command_not_found(std::string_view name);

}  // namespace velkar::shell::ipc
