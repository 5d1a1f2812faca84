// Any text: the reader never crashes, and what it accepts it writes back in a form that reads to the
// same value (in both the document and the request-body form).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

using namespace velkar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::read(text);
  if (!value) {
    if (value.error().position.line == 0) std::abort();
    return 0;
  }
  std::string written = json::write(*value);
  auto again = json::read(written);
  if (!again || !(*again == *value) || json::write(*again) != written) std::abort();
  auto body = json::read_request_body(text);
  if (!body) std::abort();
  auto body_again = json::read_request_body(json::write(*body));
  if (!body_again || !(*body_again == *body)) std::abort();
  return 0;
}
