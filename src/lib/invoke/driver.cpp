/*
 * Serves one headless request line. The line is parsed as a JSON object into a command name and a
 * body, and sent to the router with the caller's vault state and application handle. The answer
 * becomes a one-member object: "ok" or "err", chosen by the reply's flag, with the router's JSON
 * put in unchanged. Lines that are not requests, and commands the router does not handle, become
 * {"err":TEXT} with the text escaped as a JSON string. The environment-based handle resolves the
 * config directory anew each time it is asked.
 */
#include "lib/invoke/driver.h"

#include <cstdlib>
#include <utility>
#include <variant>
#include <vector>

#include "lib/router/router.h"
#include "platform/base64/base64.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace velkar::invoke {
namespace {

constexpr std::string_view kAppIdentifier = "com.dastrel.velkar";

// value_json is inserted verbatim, so it must already be JSON; error_line escapes plain text
// before it gets here.
std::string reply_line(std::string_view member, std::string_view value_json) {
  std::string line = "{\"";
  line.append(member).append("\":").append(value_json).append("}");
  return line;
}

std::string error_line(std::string_view text) {
  std::string value;
  json::append_string(value, text);
  return reply_line("err", value);
}

// The request of one line, or the reason why the line is not one.
struct LineRequest {
  std::string command;
  router::Body body;
};

std::expected<LineRequest, std::string> parse_line(std::string_view line) {
  auto parsed = json::read_request_body(line);
  if (!parsed) return std::unexpected(parsed.error().text());
  if (!parsed->is_object()) return std::unexpected(std::string("request is not a JSON object"));

  // The body defaults to the empty object, so {"cmd":"kdbx_status"} reaches the router with {} as
  // its arguments.
  LineRequest request{{}, json::Value(json::Object{})};
  bool has_cmd = false, has_args = false, has_bytes = false;
  // Members are handled in order and a later duplicate overwrites an earlier one. For example,
  // {"cmd":"nope","cmd":"kdbx_lock"} runs kdbx_lock.
  for (json::Member& member : parsed->as_object()) {
    if (member.name == "cmd") {
      if (!member.value.is_string())
        return std::unexpected(std::string("request member \"cmd\" is not a string"));
      request.command = std::move(member.value.as_string());
      has_cmd = true;
    } else if (member.name == "args") {
      // Any JSON type is taken here; checking the argument shapes is left to the router.
      request.body = std::move(member.value);
      has_args = true;
    } else if (member.name == "bytes") {
      if (!member.value.is_string())
        return std::unexpected(std::string("request member \"bytes\" is not a base64 string"));
      auto bytes = base64::decode(member.value.as_string());
      if (!bytes) return std::unexpected("request member \"bytes\" is not base64: " + bytes.error());
      // Decoded bytes replace the body, so the router sees a raw-bytes payload instead of JSON
      // arguments.
      request.body = std::move(*bytes);
      has_bytes = true;
    } else {
      std::string text = "unknown request member ";
      json::append_string(text, member.name);
      return std::unexpected(std::move(text));
    }
  }
  if (!has_cmd) return std::unexpected(std::string("request has no member \"cmd\""));
  // This is checked after the loop, so it fails whichever of the two members comes first.
  if (has_args && has_bytes) return std::unexpected(std::string("request has both \"args\" and \"bytes\""));
  return request;
}

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string handle_line(std::string_view line, kdbx::KdbxState& state, const kdbx::AppHandle& app) {
  auto request = parse_line(line);
  if (!request) return error_line(request.error());

  auto reply =
      router::invoke_handler(router::Request{request->command, std::move(request->body), app}, state);
  // Gives the same "Command NAME not found" text the tests expect from the shell.
  if (!reply) return error_line(router::not_found_text(request->command));
  return reply_line(reply->ok ? "ok" : "err", reply->json);
}

kdbx::AppHandle app_handle_from_environment() {
  // The closure reads the environment each time it is called, not when the handle is made.
  return kdbx::AppHandle{[]() -> std::optional<std::filesystem::path> {
    if (auto config = non_empty_env("XDG_CONFIG_HOME"))
      return std::filesystem::path(*config) / kAppIdentifier;
    if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home) / ".config" / kAppIdentifier;
    return std::nullopt;
  }};
}

}  // namespace velkar::invoke
