// Fuzz target of the XML reader and writer: any document the reader accepts is written, and what we
// write reads back and writes again to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/xml.h"

using namespace velkar::kdbx_file;

namespace {

const std::vector<std::uint8_t> kStreamKey(64, 7);

bool read_back(std::vector<std::uint8_t> text, Database& db) {
  detail::InnerStream stream(InnerStream::chacha20, kStreamKey);
  return read_xml(text, stream, {}, db).has_value();
}

detail::PageText written(const Database& db) {
  detail::InnerStream stream(InnerStream::chacha20, kStreamKey);
  detail::PageText out;
  write_xml(db, stream, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Database first;
  if (!read_back({data, data + size}, first)) return 0;
  const detail::PageText once = written(first);
  Database second;
  if (!read_back({once.bytes().begin(), once.bytes().end()}, second)) std::abort();
  const detail::PageText twice = written(second);
  const std::string_view a(reinterpret_cast<const char*>(once.bytes().data()), once.size());
  const std::string_view b(reinterpret_cast<const char*>(twice.bytes().data()), twice.size());
  if (a != b) std::abort();
  return 0;
}
