// GZip (RFC 1952) of whole buffers in zeroing storage: the payload is the decrypted database.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/secret/page_buffer.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx_file::detail {

// Fails for damaged data and for content that would grow beyond 1 GiB. The output comes in fresh pages,
// so a large document costs no zero-filling and can be handed back piece by piece.
[[nodiscard]] std::expected<secret::PageBuffer, std::string> gunzip(std::span<const std::uint8_t> data);
[[nodiscard]] secret::PageBuffer gzip(std::span<const std::uint8_t> data);

}  // namespace velkar::kdbx_file::detail
