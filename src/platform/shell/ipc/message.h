// The wire form of one page call and its answer, shared by every shell backend.
//
// The page posts the JSON TEXT {"id":N,"name":"...","body":{...}} (js/core.js) and gets back
// {"id":N,"ok":VALUE} or {"id":N,"err":VALUE}. `name` is an application command ("kdbx_status") or a
// plugin call ("plugin:<plugin>|<command>"). The body is read in the request-body form: in every object a
// repeated member name keeps its last value.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace velkar::shell::ipc {

struct Message {
  json::Value id;    // a number or a string, echoed in the answer
  std::string name;  // the command or plugin call
  json::Value body;  // the argument object; an empty object when the page sent none
};

// Reads one posted text. Refused: text that is not JSON, not an object, an id that is neither a number nor
// a string, a missing or non-string name.
[[nodiscard]] std::expected<Message, std::string> parse_message(std::string_view text);

// One answer, already JSON: `ok` true for a success value, false for an error value.
struct Reply {
  bool ok = false;
  std::string json;
};

// A failure answer carrying `text` as a JSON string.
[[nodiscard]] Reply error_reply(std::string_view text);

// {"id":ID,"ok":JSON} or {"id":ID,"err":JSON}; `reply.json` is copied as it is.
[[nodiscard]] std::string answer_text(const json::Value& id, const Reply& reply);

// A plugin call's name split at its parts: "plugin:dialog|open" → {"dialog", "open"}. Nothing for a name
// without the prefix, without "|", or with an empty part.
struct PluginKey {
  std::string_view plugin;
  std::string_view command;
};
[[nodiscard]] std::optional<PluginKey> parse_plugin_key(std::string_view name);

// Overwrites every string below `value` (names and texts) before it is dropped: a call's body may carry a
// master password, an answer a revealed value.
void wipe_strings(json::Value& value) noexcept;

}  // namespace velkar::shell::ipc
