// Fuzzes the driver's request line through the router: no input may crash it, and every reply must be
// one JSON object {"ok":VALUE} or {"err":STRING}. Each input is sent as a whole line, and, when it is a
// JSON text, also as the argument body of every command, so that any JSON document (the JSON reader's
// corpus, say) exercises the argument decoding.
//
// Only cheap and harmless requests reach the router: a `path` must be a plain name in the working folder
// (the fuzzer's own), and a `kdbx_create` that would get as far as writing a vault is left out, so the
// fuzzer creates no file and spends no time on key derivation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kdbx/vault_state.h"
#include "lib/invoke/driver.h"
#include "lib/router/commands.h"
#include "platform/json/reader.h"

namespace {

bool is_plain_name(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.size() < 64;
}

bool harmless(std::string_view line) {
  auto request = velkar::json::read_request_body(line);
  if (!request || !request->is_object()) return true;
  const velkar::json::Value* cmd = request->find("cmd");
  const velkar::json::Value* args = request->find("args");
  if (args == nullptr || !args->is_object()) return true;
  const velkar::json::Value* path = args->find("path");
  if (path != nullptr && path->is_string() && !is_plain_name(path->as_string())) return false;
  const velkar::json::Value* password = args->find("masterPassword");
  const bool would_create = cmd != nullptr && cmd->is_string() && cmd->as_string() == "kdbx_create" &&
                            path != nullptr && path->is_string() && password != nullptr &&
                            password->is_string();
  return !would_create;
}

void check_reply(std::string_view reply) {
  auto value = velkar::json::read(reply);
  if (!value || !value->is_object() || value->as_object().size() != 1) std::abort();
  const auto& member = value->as_object().front();
  if (member.name == "ok") return;
  if (member.name != "err" || !member.value.is_string()) std::abort();
}

void send(std::string_view line) {
  if (!harmless(line)) return;
  velkar::kdbx::KdbxState state;
  const velkar::kdbx::AppHandle app{[] { return std::optional<std::filesystem::path>(); }};
  check_reply(velkar::invoke::handle_line(line, state, app));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  send(input);
  // A line break inside would end the driver's line; the JSON text itself never needs one.
  if (input.find('\n') != std::string_view::npos || !velkar::json::read_request_body(input)) return 0;
  for (const velkar::router::Command& row : velkar::router::command_table()) {
    const std::string_view command = row.name;
    std::string line = "{\"cmd\":\"";
    line.append(command).append("\",\"args\":").append(input).append("}");
    send(line);
  }
  return 0;
}
