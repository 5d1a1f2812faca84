// Any text: the reader never crashes, and what it accepts it writes back in a form that reads to the
// same value (in both the document and the request-body form). The record readers run on it too: what
// the text-mode reader accepts, the value-mode reader must accept with the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <optional>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"

using namespace velkar;

namespace {

struct Place {
  std::string where;
  std::optional<std::string> note;
};
constexpr json::Field kPlaceFields[] = {
    json::required<&Place::where>("where"),
    json::optional<&Place::note>("note"),
};
constexpr json::Record<Place> kPlace{"Place", kPlaceFields};

struct Doc {
  std::string source;
  bool flag = false;
  std::vector<std::string> tags;
  std::vector<Place> places;
  std::optional<bool> maybe;
  std::int64_t n = 0;
  std::string status;
};
constexpr json::Field kDocFields[] = {
    json::required<&Doc::source>("source"),
    json::required<&Doc::flag>("flag"),
    json::with_default<&Doc::tags>("tags"),
    json::required<&Doc::places>("places", kPlace),
    json::optional<&Doc::maybe>("maybe"),
    json::required<&Doc::n>("n"),
    json::with_default<&Doc::status>("status", "active"),
};
constexpr json::Record<Doc> kDoc{"Doc", kDocFields};

template <class T>
void check_record(std::string_view text, const json::Record<T>& record) {
  auto from_text = json::read_record(text, record);
  if (!from_text) return;
  auto value = json::read(text);
  if (!value) std::abort();
  auto from_value = json::record_from_value(*value, record);
  if (!from_value) std::abort();
  std::string a, b;
  json::append_record(a, *from_text, record);
  json::append_record(b, *from_value, record);
  if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_record(text, kPlace);
  check_record(text, kDoc);
  (void)json::read_record_list(text, kPlace);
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
