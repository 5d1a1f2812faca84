/*
 * Turns whole KeePass files into a Database and back. read checks the two leading signature words
 * and sends KDB files to read_kdb and KDBX files through parse_header to the KDBX 4 or KDBX 3
 * reader. Each reader derives its keys through final_keys, checks the block stream and joins it
 * into zeroing pages, then decrypts, gunzips when the settings ask for it, and passes the pages to
 * read_xml, which may release them as it reads. write accepts only KDBX 4: write_kdbx4 builds the
 * inner header and the XML in one PageText, gzips it if needed, and seal_kdbx4 adds fresh seeds,
 * the outer header, its hash and HMAC, and the HMAC block stream.
 */
#include "platform/kdbx_file/kdbx_file.h"

#include <new>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/container.h"
#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/gzip.h"
#include "platform/kdbx_file/detail/header.h"
#include "platform/kdbx_file/detail/kdb_reader.h"
#include "platform/kdbx_file/detail/kdf.h"
#include "platform/kdbx_file/detail/xml.h"
#include "platform/secret/page_buffer.h"

namespace velkar::kdbx_file {
namespace {

using namespace detail;

// The number of payload bytes in each HMAC block when sealing. The last data block is shorter, and
// an empty block ends the stream, so 2.5 MiB becomes blocks of 1 MiB, 1 MiB, 0.5 MiB and 0.
constexpr std::size_t kBlockSize = 1 << 20;  // what KeePass and KeePassXC write

// Lets each failing check return its message as the error of any std::expected whose error type is
// std::string.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Little-endian form of the block index, as it goes into each block's key and HMAC; index 1 gives
// 01 followed by seven zero bytes.
std::array<std::uint8_t, 8> le64_bytes(std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// Little-endian form of a block length or an inner header field length; 36 gives 24 00 00 00.
std::array<std::uint8_t, 4> le32_bytes(std::uint32_t v) {
  std::array<std::uint8_t, 4> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// Gives each block its own HMAC key: SHA-512 of the eight index bytes followed by hmac_base. The
// header uses index 2^64-1.
SecretArray<64> block_key(std::uint64_t index, const SecretArray<64>& hmac_base) {
  return sha512(le64_bytes(index), hmac_base);
}

// Both keys come from one key derivation. cipher encrypts or decrypts the payload, and hmac_base
// seeds the per-block HMAC keys; the KDBX 3 reader uses only cipher.
struct FinalKeys {
  SecretArray<32> cipher;
  SecretArray<64> hmac_base;
};

// Runs the configured KDF over the composite key of the password, then ties the result to the
// file's master seed: the cipher key is SHA-256(master_seed, transformed) and the HMAC base is
// SHA-512(master_seed, transformed, 0x01). If the KDF fails, its text is passed on unchanged.
std::expected<FinalKeys, std::string> final_keys(const KdfSettings& kdf,
                                                 std::span<const std::uint8_t> kdf_seed,
                                                 std::span<const std::uint8_t> master_seed, const Key& key) {
  const auto composite = composite_key(key);
  auto transformed = transform_key(kdf, kdf_seed, composite);
  if (!transformed) return std::unexpected(transformed.error());
  static constexpr std::uint8_t kOne[1] = {0x01};
  return FinalKeys{sha256(master_seed, *transformed), sha512(master_seed, *transformed, kOne)};
}

// The payload after decryption, decompressed when the settings say so; in pages either way, so that
// the XML reader can hand back what it has read. The compressed form is wiped on return.
std::expected<secret::PageBuffer, std::string> decompress(const Settings& s, secret::PageBuffer plain) {
  // With no compression the pages are returned as they came.
  if (s.compression == Compression::none) return plain;
  // gunzip reads the decrypted pages and returns new pages. Its failure text is kept behind a
  // fixed prefix.
  auto out = gunzip(plain.bytes());
  if (!out) return fail("the file is damaged: " + out.error());
  return std::move(*out);
}

// Checks a KDBX 4 file in this order: the header's SHA-256 (damage, no key needed), the header
// HMAC (a wrong key, found after the costly KDF), then each block's HMAC. Only after that does it
// decrypt, decompress, read the inner header and parse the XML. After the header come a 32-byte
// hash, a 32-byte HMAC, and blocks of a 32-byte HMAC, a 4-byte length and the payload.
std::expected<Database, std::string> read_kdbx4(std::span<const std::uint8_t> file, const Header& h,
                                                const Key& key) {
  const auto header = file.first(h.size);
  std::size_t pos = h.size;
  // The header hash and the header HMAC take 64 bytes together.
  if (file.size() - pos < 64) return fail("the file is truncated after its header");
  if (!equal_constant_time(sha256(header), file.subspan(pos, 32)))
    return fail("the header is damaged (its SHA-256 hash does not match)");
  auto keys = final_keys(h.settings.kdf, h.kdf_seed, h.master_seed, key);
  if (!keys) return std::unexpected(keys.error());
  // The header HMAC uses the key of index 2^64-1, which no data block reaches. Both keys come from
  // the password, so a mismatch here is how a wrong password shows.
  if (!equal_constant_time(hmac_sha256(block_key(~std::uint64_t{0}, keys->hmac_base), header),
                           file.subspan(pos + 32, 32)))
    return fail("wrong password, or the header was changed (its HMAC does not match)");
  pos += 64;

  // Sized to every remaining byte, which is the most the joined payloads can need, so the copies
  // below stay inside it.
  secret::PageBuffer data(file.size() - pos);
  std::size_t joined = 0;
  for (std::uint64_t index = 0;; ++index) {
    // A block needs at least 36 bytes: 32 for the HMAC and 4 for the length.
    if (file.size() - pos < 36) return fail("the file is truncated (the block stream has no end block)");
    const std::uint32_t n = le32(&file[pos + 32]);
    // A length must fit a signed 32-bit value. Larger ones count as damage, not truncation.
    if (n > 0x7FFFFFFF)
      return fail("the file is damaged (block " + std::to_string(index) + " has a bad size)");
    // The check subtracts from the remaining size so that pos + 36 + n cannot wrap. With 100 bytes
    // left and n = 80, 64 < 80 means the file is truncated.
    if (file.size() - pos - 36 < n)
      return fail("the file is truncated (in block " + std::to_string(index) + ")");
    const auto payload = file.subspan(pos + 36, n);
    // The MAC covers the index and the length as well as the payload, so a reordered, dropped or
    // resized block fails here.
    const auto mac =
        hmac_sha256(block_key(index, keys->hmac_base), le64_bytes(index), le32_bytes(n), payload);
    if (!equal_constant_time(mac, file.subspan(pos, 32)))
      return fail("the file is damaged (block " + std::to_string(index) + " does not match its HMAC)");
    pos += 36 + n;
    // The zero-length block ends the stream only after its own HMAC has matched.
    if (n == 0) break;
    std::copy(payload.begin(), payload.end(), data.data() + joined);
    joined += n;
  }
  // Decrypts over just the joined bytes. The result is the plaintext length once the padding is
  // removed, and the buffer is cut to that length.
  const auto plain_size = outer_decrypt(h.settings.cipher, keys->cipher, h.iv, data.bytes().first(joined));
  if (!plain_size) return fail("the file is damaged (the decrypted content has bad padding)");
  data.resize(*plain_size);
  auto plain = decompress(h.settings, std::move(data));
  if (!plain) return std::unexpected(plain.error());

  // The database takes over the header's settings, including cipher, KDF, compression and version;
  // write later uses them again.
  Database db;
  db.settings() = h.settings;
  // The inner header: stream cipher, stream key, attachments; then the XML.
  std::size_t p = 0;
  const std::span<const std::uint8_t> in = plain->bytes();
  std::optional<kdbx_file::InnerStream> stream_kind;
  secret::Bytes stream_key;
  auto& pool = Access::attachments(db);
  // Each inner header field is an id byte, a four-byte little-endian length and the value. Id 0
  // ends the header, and the XML starts right after it. Ids other than 0 to 3 are skipped.
  while (true) {
    // in.size() - p cannot wrap, because p stays at most in.size() after each accepted field.
    if (in.size() - p < 5) return fail("the inner header is truncated");
    const std::uint8_t id = in[p];
    const std::uint32_t len = le32(&in[p + 1]);
    p += 5;
    if (in.size() - p < len) return fail("the inner header is truncated");
    const auto field = in.subspan(p, len);
    p += len;
    if (id == 0) break;
    if (id == 1) {
      if (len != 4) return fail("the inner header's stream cipher field has the wrong size");
      const std::uint32_t s = le32(field.data());
      // Only 2 (Salsa20) and 3 (ChaCha20) are accepted; any other value fails.
      if (s == 2)
        stream_kind = kdbx_file::InnerStream::salsa20;
      else if (s == 3)
        stream_kind = kdbx_file::InnerStream::chacha20;
      else
        return fail("unsupported inner stream cipher " + std::to_string(s));
    } else if (id == 2) {
      // A repeated stream key field replaces the earlier one.
      stream_key.assign(field.begin(), field.end());
    } else if (id == 3) {
      if (len == 0) return fail("an attachment in the inner header has no flags byte");
      // Bit 0 of the first byte marks the attachment as protected, and the rest is its content.
      // Attachments join the pool in file order.
      pool.push_back(Attachment{(field[0] & 1) != 0, secret::SecretBytes(field.subspan(1))});
    }
  }
  // Both fields may come in any order but must be present, because the stream built from them
  // decrypts the protected values in the XML.
  if (!stream_kind) return fail("the inner header lacks the stream cipher");
  if (stream_key.empty()) return fail("the inner header lacks the stream key");
  db.settings().inner_stream = *stream_kind;
  detail::InnerStream stream(*stream_kind, stream_key);
  XmlReadOptions options;
  // The XML reader may give back pages of plain as it moves through them, so plain is not read
  // again after the call.
  options.consumable = &*plain;
  if (auto ok = read_xml(plain->bytes().subspan(p), stream, options, db); !ok)
    return std::unexpected(ok.error());
  return db;
}

// KDBX 3 has no header HMAC. The key is checked by decrypting the whole body and comparing its
// first 32 bytes with the header's stream start bytes. What follows is a hashed block stream of
// index, SHA-256, length and payload, ending with an empty block whose hash is all zero.
std::expected<Database, std::string> read_kdbx3(std::span<const std::uint8_t> file, const Header& h,
                                                const Key& key) {
  auto keys = final_keys(h.settings.kdf, h.kdf_seed, h.master_seed, key);
  if (!keys) return std::unexpected(keys.error());
  const auto body = file.subspan(h.size);
  secret::Bytes data(body.begin(), body.end());
  // A failed decryption, or a result shorter than the 32 start bytes, both count as a wrong key or
  // a damaged file.
  if (!outer_decrypt(h.settings.cipher, keys->cipher, h.iv, data) || data.size() < 32)
    return fail("wrong password, or the file is damaged (decryption failed)");
  if (!equal_constant_time(std::span<const std::uint8_t>(data).first(32), h.stream_start_bytes))
    return fail("wrong password, or the file is damaged (the stream start bytes do not match)");

  // The hashed block stream.
  secret::PageBuffer blocks(data.size());
  std::size_t joined = 0;
  std::size_t pos = 32;
  for (std::uint32_t index = 0;; ++index) {
    // Each block head is 40 bytes: a 4-byte index, a 32-byte hash and a 4-byte length.
    if (data.size() - pos < 40) return fail("the file is truncated (the block stream has no end block)");
    const std::string where = "block " + std::to_string(index);
    // Indexes must run 0, 1, 2 and so on, so a dropped or swapped block fails.
    if (le32(&data[pos]) != index) return fail("the file is damaged (" + where + " is out of order)");
    const auto hash = std::span<const std::uint8_t>(data).subspan(pos + 4, 32);
    const std::uint32_t n = le32(&data[pos + 36]);
    pos += 40;
    if (n > 0x7FFFFFFF || data.size() - pos < n) return fail("the file is truncated (in " + where + ")");
    const auto payload = std::span<const std::uint8_t>(data).subspan(pos, n);
    pos += n;
    // The empty end block must carry an all-zero hash rather than the hash of its empty payload.
    if (n == 0) {
      for (auto b : hash)
        if (b != 0) return fail("the file is damaged (the end block's hash is not zero)");
      break;
    }
    if (!equal_constant_time(sha256(payload), hash))
      return fail("the file is damaged (" + where + " does not match its hash)");
    // blocks was sized to the whole decrypted body, which is more than the payloads can need.
    std::copy(payload.begin(), payload.end(), blocks.data() + joined);
    joined += n;
  }
  secret::Bytes().swap(data);  // wiped and freed before the XML is read
  blocks.resize(joined);
  auto plain = decompress(h.settings, std::move(blocks));
  if (!plain) return std::unexpected(plain.error());

  Database db;
  db.settings() = h.settings;
  detail::InnerStream stream(h.settings.inner_stream, h.stream_key);
  XmlReadOptions options;
  options.kdbx3 = true;
  // With no header HMAC in KDBX 3, the SHA-256 of the raw header bytes is handed to read_xml
  // together with the kdbx3 flag.
  options.header_hash = sha256(file.first(h.size)).bytes;
  options.consumable = &*plain;
  if (auto ok = read_xml(plain->bytes(), stream, options, db); !ok) return std::unexpected(ok.error());
  return db;
}

// A file needs at least 12 bytes. The first little-endian word must be kSignature1, and the second
// picks KDB, pre-release KDBX (refused) or KDBX. KDB files go to their own reader without any KDBX
// header parsing.
std::expected<Database, std::string> read_any(std::span<const std::uint8_t> file, const Key& key) {
  if (file.size() < 12 || le32(file.data()) != kSignature1) return fail("not a KeePass database file");
  const std::uint32_t sig2 = le32(file.data() + 4);
  if (sig2 == kSignatureKdb) return read_kdb(file, key);
  if (sig2 == kSignatureKdbxPreRelease) return fail("pre-release KDBX files are not supported");
  if (sig2 != kSignatureKdbx) return fail("not a KeePass database file");
  auto header = parse_header(file);
  if (!header) return fail("unsupported or damaged header: " + header.error());
  // Any major version other than 4 that parse_header accepted is read as KDBX 3.
  return header->settings.version.major == 4 ? read_kdbx4(file, *header, key)
                                             : read_kdbx3(file, *header, key);
}

}  // namespace

namespace detail {

// Encrypts a finished payload (inner header plus XML, compressed or not) into a complete KDBX 4
// file. It draws a fresh master seed, KDF seed and IV on every call. The output is exactly what
// read_kdbx4 checks: the header, its SHA-256, its HMAC, then HMAC blocks of at most kBlockSize,
// ending with an empty block.
std::expected<std::vector<std::uint8_t>, std::string> seal_kdbx4(const Settings& s, const Key& key,
                                                                 secret::PageBuffer payload) {
  std::array<std::uint8_t, 32> master_seed{}, kdf_seed{};
  // The IV array has room for 16 bytes. Only the first outer_iv_size bytes are drawn, written into
  // the header and used, because the cipher's IV may be shorter.
  std::array<std::uint8_t, 16> iv{};
  random_fill(master_seed);
  random_fill(kdf_seed);
  const std::size_t iv_size = outer_iv_size(s.cipher);
  random_fill(std::span(iv).first(iv_size));

  const auto header = build_header(s, master_seed, std::span(iv).first(iv_size), kdf_seed);
  auto keys = final_keys(s.kdf, kdf_seed, master_seed, key);
  if (!keys) return std::unexpected(keys.error());
  const std::size_t plain_size = payload.size();
  payload.resize(plain_size + 16);  // room for the padding
  // Encryption writes into the payload's own pages; sealed_size is the length of the padded
  // ciphertext.
  const std::size_t sealed_size =
      outer_encrypt(s.cipher, keys->cipher, std::span(iv).first(iv_size), payload.bytes(), plain_size);
  const auto data = std::span<const std::uint8_t>(payload.bytes()).first(sealed_size);

  std::vector<std::uint8_t> out;
  // Reserves room for the header, the 64 bytes of hash and HMAC, the data, and 36 bytes per block,
  // counting a partial block and the end block. For example, 2.5 MiB of data gives 2 + 2 = 4 block
  // heads.
  out.reserve(header.size() + 64 + data.size() + (data.size() / kBlockSize + 2) * 36);
  out.insert(out.end(), header.begin(), header.end());
  const auto hash = sha256(header);
  out.insert(out.end(), hash.bytes.begin(), hash.bytes.end());
  const auto header_mac = hmac_sha256(block_key(~std::uint64_t{0}, keys->hmac_base), header);
  out.insert(out.end(), header_mac.begin(), header_mac.end());
  std::size_t pos = 0;
  for (std::uint64_t index = 0;; ++index) {
    // Blocks take kBlockSize bytes until the data runs out. Then n becomes 0, and that empty block
    // is written as the end marker. Empty data yields only the end block.
    const std::size_t n = std::min(kBlockSize, data.size() - pos);
    const auto block = data.subspan(pos, n);
    const auto mac = hmac_sha256(block_key(index, keys->hmac_base), le64_bytes(index),
                                 le32_bytes(static_cast<std::uint32_t>(n)), block);
    out.insert(out.end(), mac.begin(), mac.end());
    const auto len = le32_bytes(static_cast<std::uint32_t>(n));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), block.begin(), block.end());
    pos += n;
    if (n == 0) break;
  }
  return out;
}

}  // namespace detail

namespace {

// Builds the plaintext payload: the inner header with a fresh stream key (64 bytes for ChaCha20,
// otherwise 32), the attachments in pool order, the end field, then the XML written under a stream
// built from that same key. That shared key is what lets read_kdbx4 decrypt the protected values.
// The payload is then sealed.
std::expected<std::vector<std::uint8_t>, std::string> write_kdbx4(const Database& db, const Key& key) {
  const Settings& s = db.settings();
  SecretArray<64> stream_key;
  const std::size_t stream_key_size = s.inner_stream == kdbx_file::InnerStream::chacha20 ? 64 : 32;
  random_fill(std::span(stream_key.bytes).first(stream_key_size));

  // Inner header, then the XML, in one zeroing buffer.
  const auto& pool = db.attachments();
  // Only an initial size: 1 MiB for the XML, plus each attachment and its five-byte field head.
  std::size_t estimate = std::size_t{1} << 20;
  for (const auto& a : pool) estimate += a.data.size() + 5;
  PageText plain(estimate);
  // Appends one field: the id byte, the length of a and b together, then a and b. Passing b
  // separately lets an attachment's flag byte and its content form one value without first joining
  // them.
  auto field = [&](std::uint8_t id, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {}) {
    plain += static_cast<char>(id);
    const auto len = le32_bytes(static_cast<std::uint32_t>(a.size() + b.size()));
    plain.append(reinterpret_cast<const char*>(len.data()), 4);
    plain.append(reinterpret_cast<const char*>(a.data()), a.size());
    plain.append(reinterpret_cast<const char*>(b.data()), b.size());
  };
  // 3 stands for ChaCha20 and 2 for Salsa20, the two ids read_kdbx4 accepts.
  field(1, le32_bytes(s.inner_stream == kdbx_file::InnerStream::chacha20 ? 3 : 2));
  field(2, std::span<const std::uint8_t>(stream_key.bytes).first(stream_key_size));
  for (const auto& a : pool) {
    const std::uint8_t flags[1] = {static_cast<std::uint8_t>(a.protect ? 1 : 0)};
    field(3, flags, a.data.bytes());
  }
  // The empty field with id 0 ends the inner header, and the XML follows it directly.
  field(0, {});
  detail::InnerStream stream(s.inner_stream,
                             std::span<const std::uint8_t>(stream_key.bytes).first(stream_key_size));
  write_xml(db, stream, plain);

  // Uncompressed, the text's own pages are sealed. Compressed, the gzip output is sealed instead.
  if (s.compression == Compression::none) return seal_kdbx4(s, key, std::move(plain).take());
  secret::PageBuffer packed = gzip(plain.bytes());
  plain = PageText(0);  // wiped and handed back before the file is built
  return seal_kdbx4(s, key, std::move(packed));
}

// Names the database's source format in the message when write refuses it.
std::string format_name(const FormatVersion& v) {
  if (v.format == Format::kdb) return "a KeePass 1.x (KDB) file";
  return "a KDBX " + std::to_string(v.major) + "." + std::to_string(v.minor) + " file";
}

}  // namespace

// A failed allocation, or any std::exception thrown while reading, comes back as error text.
std::expected<Database, std::string> read(std::span<const std::uint8_t> file, const Key& key) {
  try {
    return read_any(file, key);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the database");
  } catch (const std::exception& e) {
    return fail(std::string("the database could not be read: ") + e.what());
  }
}

std::expected<std::vector<std::uint8_t>, std::string> write(const Database& db, const Key& key) {
  const FormatVersion& v = db.settings().version;
  // This check runs before any key derivation or random draw.
  if (v.format != Format::kdbx || v.major != 4)
    return fail("only KDBX 4 databases can be saved, and this one was read from " + format_name(v));
  try {
    return write_kdbx4(db, key);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while writing the database");
  } catch (const std::exception& e) {
    return fail(std::string("the database could not be written: ") + e.what());
  }
}

}  // namespace velkar::kdbx_file
