// The KDBX 4 container: header, header hash and HMAC, encryption and the HMAC block stream.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/key.h"
#include "platform/secret/page_buffer.h"

namespace velkar::kdbx_file::detail {

// The whole file around `payload` (the inner header and XML, already compressed when the settings say
// GZip), with fresh master seed, KDF seed and IV. The fuzz target uses it to reach the reader's inner
// layers with a valid key.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> seal_kdbx4(const Settings& settings,
                                                                               const Key& key,
                                                                               secret::PageBuffer payload);

}  // namespace velkar::kdbx_file::detail
