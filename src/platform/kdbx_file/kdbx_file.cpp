#include "platform/kdbx_file/kdbx_file.h"

namespace velkar::kdbx_file {

std::expected<Database, std::string> read(std::span<const std::uint8_t>, const Key&) {
  return std::unexpected(std::string("not implemented yet"));
}

std::expected<std::vector<std::uint8_t>, std::string> write(const Database&, const Key&) {
  return std::unexpected(std::string("not implemented yet"));
}

}  // namespace velkar::kdbx_file
