/*
 * Dispatches one request. It finds the command, answers nullopt for a name outside the table or a
 * row without an adapter, decodes the arguments, runs the adapter, and turns either error text
 * into a JSON-string rejection. A `BodyWiper` bound to the request's body wipes every string and
 * member name of a JSON body when `invoke_handler` leaves, on the paths after the lookup.
 */
#include "lib/router/router.h"

#include <utility>

#include "lib/router/arguments.h"
#include "lib/router/commands.h"
#include "platform/json/writer.h"
#include "platform/secret/secret.h"

namespace velkar::router {
namespace {

// Request bodies carry master passwords, record values and attachments: every text in them is wiped
// before it is freed, whichever path the request took.
void wipe_texts(json::Value& value) {
  // Recurses through arrays and objects; numbers, booleans and null hold no text and are left
  // alone.
  switch (value.kind()) {
    case json::Kind::string:
      secret::wipe(value.as_string());
      break;
    case json::Kind::array:
      for (json::Value& item : value.as_array()) wipe_texts(item);
      break;
    case json::Kind::object:
      for (json::Member& member : value.as_object()) {
        // Member names are wiped as well as values, since a name can carry text too.
        secret::wipe(member.name);
        wipe_texts(member.value);
      }
      break;
    default:
      break;
  }
}

// Scope guard for the wipe. Copying is deleted so that only one destructor runs it; a bytes body
// is left untouched.
class BodyWiper {
 public:
  explicit BodyWiper(Body& body) : body_(body) {}
  BodyWiper(const BodyWiper&) = delete;
  BodyWiper& operator=(const BodyWiper&) = delete;
  ~BodyWiper() {
    if (auto* value = std::get_if<json::Value>(&body_)) wipe_texts(*value);
  }

 private:
  Body& body_;
};

}  // namespace

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

std::optional<Reply> invoke_handler(Request request, kdbx::KdbxState& state) {
  const Command* command = find_command(request.command);
  // Unbuilt rows and unknown names give the same nullopt, so the caller answers both with
  // `not_found_text`.
  if (command == nullptr || command->run == nullptr) return std::nullopt;

  // The error becomes a JSON string, quoted and escaped, because a rejection value is always a
  // string.
  auto reject = [](std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return Reply{false, std::move(out)};
  };

  // Declared before decoding so that it runs after both the decode-failure return and the
  // adapter's result, including when the adapter reads moved-out fields.
  const BodyWiper wiper(request.body);
  Args args;
  if (auto decoded = decode_arguments(command->name, command->args, request.body, args); !decoded)
    return reject(decoded.error());

  // The state and the request's application handle go to the adapter by reference through
  // `Context`.
  auto outcome = command->run(args, Context{state, request.app});
  if (!outcome) return reject(outcome.error());
  return Reply{true, std::move(*outcome)};
}

}  // namespace velkar::router
