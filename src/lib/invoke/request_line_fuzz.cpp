// Fuzzes the driver's request line through the router: no input may crash it, and every reply must be
// one JSON object {"ok":VALUE} or {"err":STRING}.
//
// Only cheap and harmless requests reach the router: a `path` must be a plain name in the working folder
// (the fuzzer's own), and a `kdbx_create` that would get as far as writing a vault is left out, so the
// fuzzer creates no file and spends no time on key derivation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kdbx/vault_state.h"
#include "lib/invoke/driver.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (!harmless(line)) return 0;
  velkar::kdbx::KdbxState state;
  const velkar::kdbx::AppHandle app{[] { return std::optional<std::filesystem::path>(); }};
  check_reply(velkar::invoke::handle_line(line, state, app));
  return 0;
}
