/*
 * Converts between the text the page posts and the shell's Message and Reply values. parse_message
 * checks the envelope and moves the body out of the parsed document. answer_text wraps a Reply's
 * prebuilt JSON with the echoed id, and error_reply quotes a text as a JSON string.
 * parse_plugin_key splits plugin call names into views without copying, and wipe_strings
 * overwrites the string storage of a whole value tree before it is released.
 */
#include "platform/shell/ipc/message.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/secret/secret.h"

namespace velkar::shell::ipc {

std::expected<Message, std::string> parse_message(std::string_view text) {
  // Read in the request-body form, so a repeated member keeps its last value.
  auto value = json::read_request_body(text);
  // The reader's own error text is kept after the common prefix.
  if (!value) return std::unexpected("malformed IPC message: " + value.error().text());
  if (!value->is_object()) return std::unexpected(std::string("malformed IPC message: not an object"));
  const json::Value* id = value->find("id");
  // A null, boolean, array or object id is refused; numbers and strings are echoed back unchanged.
  if (id == nullptr || !(id->is_number() || id->is_string())) {
    return std::unexpected(std::string("malformed IPC message: no id"));
  }
  const json::Value* name = value->find("name");
  if (name == nullptr || !name->is_string()) {
    return std::unexpected(std::string("malformed IPC message: no command name"));
  }
  // The body defaults to an empty object so handlers can always look members up; the id is copied.
  Message message{*id, name->as_string(), json::Value(json::Object{})};
  // The body is moved out of the parsed tree instead of copied, since the tree is discarded on
  // return.
  if (json::Value* body = value->find("body"); body != nullptr) message.body = std::move(*body);
  return message;
}

Reply error_reply(std::string_view text) {
  Reply reply{false, {}};
  // The text is escaped as a JSON string, so a quote inside it comes out as \".
  json::append_string(reply.json, text);
  return reply;
}

std::string answer_text(const json::Value& id, const Reply& reply) {
  std::string out;
  // Room for the reply plus the id, the fixed keys and the braces.
  out.reserve(reply.json.size() + 32);
  json::Writer writer(out);
  // reply.json is inserted raw, so it must already be valid JSON, as the output of error_reply and
  // json::write is.
  writer.begin_object().member("id", id).key(reply.ok ? "ok" : "err").raw(reply.json).end_object();
  return out;
}

std::optional<PluginKey> parse_plugin_key(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  // The name is split at the first "|", so the command part may itself contain "|".
  PluginKey key{name.substr(0, bar), name.substr(bar + 1)};
  // Example: "plugin:|open" gives an empty plugin part and is refused.
  if (key.plugin.empty() || key.command.empty()) return std::nullopt;
  return key;
}

void wipe_strings(json::Value& value) noexcept {
  switch (value.kind()) {
    case json::Kind::string:
      secret::wipe(value.as_string());
      break;
    case json::Kind::array:
      for (json::Value& item : value.as_array()) wipe_strings(item);
      break;
    case json::Kind::object:
      for (json::Member& member : value.as_object()) {
        // Member names are overwritten as well as values, so the keys of a wiped object come out
        // as empty strings.
        secret::wipe(member.name);
        wipe_strings(member.value);
      }
      break;
    // Numbers, booleans and null have no string storage and are left as they are.
    default:
      break;
  }
}

}  // namespace velkar::shell::ipc
