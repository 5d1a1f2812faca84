/*
 * Implements the routing of one page call. dispatch refuses foreign pages first, sends names with
 * the plugin prefix to run_plugin, and gives every other name to the registered command handler
 * together with the managed state and the application identifier. run_plugin asks the permission
 * check before it looks up the plugin, so a refused call never reaches plugin code; it turns the
 * command's value or error text into a Reply. page_scripts lists the shell's channel script
 * followed by the non-empty plugin scripts, in the builder's plugin order.
 */
#include "platform/shell/ipc/dispatcher.h"

#include <string>
#include <utility>

#include "platform/json/writer.h"
#include "platform/shell/ipc/page_scripts.h"

namespace velkar::shell::ipc {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Adapts a PermissionQuery to the authority's ShellCall; an allowed result becomes nullopt, and a
// refusal's error text is moved out as the rejection message.
PermissionCheck check_with(const PermissionAuthority& authority) {
  return [&authority](const PermissionQuery& query) -> std::optional<std::string> {
    auto allowed = authority.check(ShellCall{query.window_label, query.local_origin, query.key, query.url});
    if (allowed) return std::nullopt;
    return std::move(allowed.error());
  };
}

Dispatcher::Dispatcher(Builder builder, PermissionCheck check, std::string identifier)
    : builder_(std::move(builder)), check_(std::move(check)), identifier_(std::move(identifier)) {}

Reply Dispatcher::dispatch(Message& message, const Caller& caller) {
  // Checked before the name is looked at, so for a foreign page no handler, plugin or permission
  // check runs.
  if (!caller.local_origin) {
    return error_reply("Command " + message.name + " not allowed: the page is not the application's own");
  }
  if (message.name.starts_with("plugin:")) {
    // A name that has the prefix but is malformed after it (no "|" or an empty part, e.g.
    // "plugin:nonsense") is answered as not found, with no permission query.
    const auto key = parse_plugin_key(message.name);
    if (!key) return error_reply(command_not_found(message.name));
    return run_plugin(message, *key, caller);
  }
  // The handler reaches the body through a non-const reference in Invocation, which is why
  // dispatch takes the message mutably.
  const Invocation invocation{message.name, message.body, builder_.state(), identifier_};
  // An engaged reply, success or error, is returned as the handler built it; only nullopt falls
  // through to not found.
  if (auto reply = builder_.handler()(invocation)) return std::move(*reply);
  return error_reply(command_not_found(message.name));
}

Reply Dispatcher::run_plugin(const Message& message, const PluginKey& key, const Caller& caller) {
  // The key is the full call name such as "plugin:opener|open_url"; url stays empty unless the
  // opener branch below fills it.
  PermissionQuery query{caller.window_label, caller.local_origin, message.name, std::nullopt};
  if (key.plugin == "opener") {
    // Only a string "url" member is passed on; a missing or non-string url leaves the query
    // without one.
    if (const json::Value* url = message.body.find("url"); url != nullptr && url->is_string()) {
      query.url = url->as_string();
    }
  }
  // Permission comes before lookup: a granted but unimplemented call reaches the not-found answer
  // below, while a refused call stops here even when it is implemented.
  if (auto refused = check_(query)) return error_reply(*refused);

  // Linear search; Builder keeps at most one plugin per name, so the first plugin matched by name
  // is the only one.
  for (const Plugin& plugin : builder_.plugins()) {
    if (plugin.name != key.plugin) continue;
    for (const PluginCommand& command : plugin.commands) {
      if (command.name != key.command) continue;
      auto result = command.run(PluginCall{message.body, caller.window});
      if (!result) return error_reply(result.error());
      // The command's JSON value is serialized here; an error text is instead wrapped as a JSON
      // string by error_reply.
      return Reply{true, json::write(*result)};
    }
  }
  return error_reply(command_not_found(message.name));
}

std::vector<std::string_view> Dispatcher::page_scripts() const {
  // The core channel script always comes first; a plugin with an empty script adds no entry.
  std::vector<std::string_view> scripts{core_page_script()};
  for (const Plugin& plugin : builder_.plugins()) {
    if (!plugin.page_script.empty()) scripts.push_back(plugin.page_script);
  }
  return scripts;
}

}  // namespace velkar::shell::ipc
