// The XML document inside a KDBX file, to and from the model, with the inner stream that protects
// field values applied in document order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/page_text.h"
#include "platform/kdbx_file/detail/xml_text.h"

namespace velkar::secret {
class PageBuffer;
}

namespace velkar::kdbx_file::detail {

struct XmlReadOptions {
  bool kdbx3 = false;  // the attachment pool is Meta/Binaries
  // KDBX 3.x: the SHA-256 of the header bytes that Meta/HeaderHash must match when present.
  std::optional<std::array<std::uint8_t, 32>> header_hash;
  // The buffer that holds the XML, when it is one whose front can go: what was read is wiped and handed
  // back while reading goes on. Nothing before the XML in it may be needed afterwards.
  secret::PageBuffer* consumable = nullptr;
};

// Parses `xml` in place (the buffer is changed; views into it are not kept) into `db`'s groups, metadata and
// kept XML. For KDBX 3.x the attachment pool comes from Meta/Binaries; for KDBX 4 `db` already holds it
// (inner header).
[[nodiscard]] std::expected<void, std::string> read_xml(std::span<std::uint8_t> xml, InnerStream& stream,
                                                        const XmlReadOptions& options, Database& db);

// Appends the whole document.
void write_xml(const Database& db, InnerStream& stream, PageText& out);

// Standard Base64; whitespace is skipped. Appends to `out`; false for anything else.
[[nodiscard]] bool decode_base64(std::string_view text, secret::Bytes& out);

}  // namespace velkar::kdbx_file::detail
