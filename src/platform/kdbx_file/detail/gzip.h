// GZip (RFC 1952) of whole buffers in zeroing storage: the payload is the decrypted database.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/secret/secret.h"

namespace velkar::kdbx_file::detail {

// Fails for damaged data and for content that would grow beyond 1 GiB.
[[nodiscard]] std::expected<secret::Bytes, std::string> gunzip(std::span<const std::uint8_t> data);
[[nodiscard]] secret::Bytes gzip(std::span<const std::uint8_t> data);

}  // namespace velkar::kdbx_file::detail
