/*
 * Reads and writes the KDBX outer header. parse_header walks the id-length-value fields that
 * follow the 12-byte signature and version, fills a Header, and then checks that every field the
 * detected major version needs is present and has the right size. In KDBX 4 the key derivation
 * parameters come as a variant dictionary: parse_variant_dictionary splits it into typed items,
 * and read_kdf maps those onto KdfSettings, keeping the unmodelled items in kdf.kept. build_header
 * goes the other way and always emits the KDBX 4 layout, with a dictionary that
 * append_variant_dictionary encodes in the form parse_variant_dictionary accepts. The
 * little-endian helpers serve both directions and the KDB reader.
 */
#include "platform/kdbx_file/detail/header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkar::kdbx_file::detail {
namespace {

using Bytes16 = std::array<std::uint8_t, 16>;
// Outer cipher ids: field 2 is matched against these by same(), and build_header writes one of
// them back.
constexpr Bytes16 kAes256 = {0x31, 0xC1, 0xF2, 0xE6, 0xBF, 0x71, 0x43, 0x50,
                             0xBE, 0x58, 0x05, 0x21, 0x6A, 0xFC, 0x5A, 0xFF};
constexpr Bytes16 kChaCha20 = {0xD6, 0x03, 0x8A, 0x2B, 0x8B, 0x6F, 0x4C, 0xB5,
                               0xA5, 0x24, 0x33, 0x9A, 0x31, 0xDB, 0xB5, 0x9A};
constexpr Bytes16 kTwofish = {0xAD, 0x68, 0xF2, 0x9F, 0x57, 0x6F, 0x4B, 0xB9,
                              0xA3, 0x6A, 0xD4, 0x7A, 0xF9, 0x65, 0x34, 0x6C};
// Key derivation ids compared with the dictionary's $UUID item in read_kdf; build_header writes
// only kAesKdf, kArgon2d or kArgon2id.
constexpr Bytes16 kAesKdf = {0xC9, 0xD9, 0xF3, 0x9A, 0x62, 0x8A, 0x44, 0x60,
                             0xBF, 0x74, 0x0D, 0x08, 0xC1, 0x8A, 0x4F, 0xEA};
// KeePassXC's in-memory id of AES-KDF in KDBX 4; read as AES-KDF, never written.
constexpr Bytes16 kAesKdfKeePassXc = {0x7C, 0x02, 0xBB, 0x82, 0x79, 0xA7, 0x4A, 0xC0,
                                      0x92, 0x7D, 0x11, 0x4A, 0x00, 0x64, 0x82, 0x38};
constexpr Bytes16 kArgon2d = {0xEF, 0x63, 0x6D, 0xDF, 0x8C, 0x29, 0x44, 0x4B,
                              0x91, 0xF7, 0xA9, 0xA4, 0x03, 0xE3, 0x0A, 0x0C};
constexpr Bytes16 kArgon2id = {0x9E, 0x29, 0x8B, 0x19, 0x56, 0xDB, 0x47, 0x73,
                               0xB2, 0x3D, 0xFC, 0x3E, 0xC6, 0xF0, 0xA1, 0xE6};

// Value type tags of the variant dictionary. parse_variant_dictionary rejects any other tag and
// fixes the value width for the numeric and boolean ones.
constexpr std::uint8_t kTypeUInt32 = 0x04, kTypeUInt64 = 0x05, kTypeBool = 0x08, kTypeInt32 = 0x0C,
                       kTypeInt64 = 0x0D, kTypeString = 0x18, kTypeBytes = 0x42;

// True only for a 16-byte span equal to b. A shorter or longer span never matches, so a wrongly
// sized id falls through to the caller's unsupported case.
bool same(std::span<const std::uint8_t> a, const Bytes16& b) {
  return a.size() == 16 && std::equal(a.begin(), a.end(), b.begin());
}

// Lets every error path return a message that converts into any std::expected<T, std::string>.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Reads the modelled KDF parameters out of the dictionary; keeps the others for re-saving.
std::expected<void, std::string> read_kdf(const std::vector<VariantItem>& items, Header& h) {
  KdfSettings& kdf = h.settings.kdf;
  // Reset first, so that a second KDF field replaces the earlier values and kept items instead of
  // adding to them.
  kdf = KdfSettings{};
  const VariantItem* uuid = nullptr;
  // When the dictionary repeats $UUID, the last one wins.
  for (const auto& item : items)
    if (item.name == "$UUID") uuid = &item;
  if (!uuid || uuid->type != kTypeBytes) return fail("the key derivation parameters lack the KDF id");
  if (same(uuid->value, kAesKdf) || same(uuid->value, kAesKdfKeePassXc))
    kdf.kind = KdfKind::aes_kdf;
  else if (same(uuid->value, kArgon2d))
    kdf.kind = KdfKind::argon2d;
  else if (same(uuid->value, kArgon2id))
    kdf.kind = KdfKind::argon2id;
  else
    return fail("unsupported key derivation function");

  // Each flag records that a modelled value arrived with its expected type. A known name with the
  // wrong type is not counted; it lands in kept instead.
  bool have_rounds = false, have_iterations = false, have_memory = false, have_lanes = false,
       have_version = false, have_seed = false;
  const bool aes = kdf.kind == KdfKind::aes_kdf;
  for (const auto& item : items) {
    // parse_variant_dictionary already checked the value sizes, so le64 and le32 below read
    // exactly the value's bytes.
    const auto* v = item.value.data();
    const std::string& n = item.name;
    // $UUID is never kept: build_header always writes its own id first, so keeping it would
    // duplicate it.
    if (n == "$UUID") continue;
    if (n == "S" && item.type == kTypeBytes) {
      h.kdf_seed = item.value;
      have_seed = true;
    } else if (aes && n == "R" && item.type == kTypeUInt64) {
      kdf.aes_rounds = le64(v);
      have_rounds = true;
    } else if (!aes && n == "I" && item.type == kTypeUInt64) {
      kdf.iterations = le64(v);
      have_iterations = true;
    } else if (!aes && n == "M" && item.type == kTypeUInt64) {
      kdf.memory_bytes = le64(v);
      have_memory = true;
    } else if (!aes && n == "P" && item.type == kTypeUInt32) {
      kdf.lanes = le32(v);
      have_lanes = true;
    } else if (!aes && n == "V" && item.type == kTypeUInt32) {
      kdf.version = le32(v);
      have_version = true;
    } else {
      // Unknown names, Argon2 names under AES-KDF, and modelled names with an unexpected type are
      // all kept verbatim; build_header appends them after the modelled items.
      kdf.kept.push_back(item);
    }
  }
  if (!have_seed) return fail("the key derivation parameters lack the seed");
  if (aes) kdf.iterations = kdf.memory_bytes = kdf.lanes = kdf.version = 0;  // no Argon2 here
  if (aes && !have_rounds) return fail("the AES-KDF parameters lack the round count");
  if (!aes && !(have_iterations && have_memory && have_lanes && have_version))
    return fail("the Argon2 parameters are incomplete");
  return {};
}

}  // namespace

// Assembles four bytes little-endian: 01 02 03 04 gives 0x04030201. The caller must guarantee four
// readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The low half comes from p and the high half from p + 4, so eight readable bytes are required.
std::uint64_t le64(const std::uint8_t* p) {
  return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

// Appends the least significant byte first, the inverse of le32.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_le64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::expected<std::vector<VariantItem>, std::string> parse_variant_dictionary(
    std::span<const std::uint8_t> d) {
  if (d.size() < 2) return fail("the variant dictionary is truncated");
  // The 16-bit version is little-endian and only its high byte is checked: 0x0100 and 0x01FF pass,
  // while 0x0200 fails.
  const unsigned version = d[0] | d[1] << 8;
  if ((version & 0xFF00) > 0x0100) return fail("unsupported variant dictionary version");
  std::vector<VariantItem> items;
  std::size_t pos = 2;
  // Each item is a type byte, a 4-byte name length, the name, a 4-byte value length and the value.
  // A type byte of 0 ends the list.
  while (true) {
    if (pos >= d.size()) return fail("the variant dictionary is truncated");
    const std::uint8_t type = d[pos++];
    if (type == 0) break;
    // pos never exceeds d.size(), because every advance is checked first, so these subtractions
    // cannot wrap.
    if (d.size() - pos < 4) return fail("the variant dictionary is truncated");
    const std::uint32_t name_len = le32(&d[pos]);
    pos += 4;
    if (d.size() - pos < name_len) return fail("the variant dictionary is truncated");
    VariantItem item;
    item.type = type;
    item.name.assign(reinterpret_cast<const char*>(&d[pos]), name_len);
    pos += name_len;
    if (d.size() - pos < 4) return fail("the variant dictionary is truncated");
    const std::uint32_t value_len = le32(&d[pos]);
    pos += 4;
    if (d.size() - pos < value_len) return fail("the variant dictionary is truncated");
    item.value.assign(d.begin() + static_cast<std::ptrdiff_t>(pos),
                      d.begin() + static_cast<std::ptrdiff_t>(pos + value_len));
    pos += value_len;
    // Numeric and boolean values must have their fixed width; strings and byte arrays accept
    // whatever length was stored.
    std::size_t want = 0;
    switch (type) {
      case kTypeUInt32:
      case kTypeInt32:
        want = 4;
        break;
      case kTypeUInt64:
      case kTypeInt64:
        want = 8;
        break;
      case kTypeBool:
        want = 1;
        break;
      case kTypeString:
      case kTypeBytes:
        want = value_len;
        break;
      default:
        return fail("the variant dictionary holds an unknown value type");
    }
    if (value_len != want) return fail("a variant dictionary value has the wrong size");
    // Repeated names stay as separate items, in stored order.
    items.push_back(std::move(item));
  }
  // The terminator must be the dictionary's last byte.
  if (pos != d.size()) return fail("the variant dictionary has bytes after its end");
  return items;
}

// Writes version 0x0100 little-endian (bytes 00 01), each item as parse_variant_dictionary reads
// it, then the 0 terminator. Item sizes are not checked against their types here.
void append_variant_dictionary(std::vector<std::uint8_t>& out, const std::vector<VariantItem>& items) {
  out.push_back(0x00);
  out.push_back(0x01);
  for (const auto& item : items) {
    out.push_back(item.type);
    put_le32(out, static_cast<std::uint32_t>(item.name.size()));
    out.insert(out.end(), item.name.begin(), item.name.end());
    put_le32(out, static_cast<std::uint32_t>(item.value.size()));
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  out.push_back(0x00);
}

std::expected<Header, std::string> parse_header(std::span<const std::uint8_t> file) {
  // Twelve bytes cover the two signature words and the version word read at offset 8.
  if (file.size() < 12) return fail("the file is too short to be a KeePass database");
  Header h;
  // The high 16 bits are the major version and the low 16 bits the minor: 0x00040001 is 4.1.
  const std::uint32_t version = le32(&file[8]);
  const auto major = static_cast<std::uint16_t>(version >> 16);
  const auto minor = static_cast<std::uint16_t>(version & 0xFFFF);
  if (major < 2 || major > 4)
    return fail("unsupported KDBX version " + std::to_string(major) + "." + std::to_string(minor));
  h.settings.version = FormatVersion{Format::kdbx, major, minor};
  const bool v4 = major == 4;
  // After the 1-byte id, KDBX 4 fields carry a 4-byte length and older ones a 2-byte length.
  const std::size_t len_size = v4 ? 4 : 2;

  bool have_cipher = false, have_compression = false, have_kdf = false, have_rounds = false,
       have_stream_id = false;
  std::size_t pos = 12;
  while (true) {
    // pos never exceeds file.size() here, so this subtraction cannot wrap.
    if (file.size() - pos < 1 + len_size) return fail("the header is truncated");
    const std::uint8_t id = file[pos];
    const std::size_t len =
        v4 ? le32(&file[pos + 1]) : std::size_t{file[pos + 1]} | std::size_t{file[pos + 2]} << 8;
    pos += 1 + len_size;
    if (file.size() - pos < len) return fail("the header is truncated");
    const std::span<const std::uint8_t> data = file.subspan(pos, len);
    pos += len;
    // Copies the field's bytes on demand, only for the fields that store them.
    auto bytes = [&] { return std::vector<std::uint8_t>(data.begin(), data.end()); };
    // The end field's data is consumed before the break, so h.size counts it.
    if (id == 0) break;
    // These ids are read only for KDBX 3 below; a KDBX 4 header that holds one is rejected rather
    // than read.
    const bool legacy = id == 5 || id == 6 || id == 8 || id == 9 || id == 10;
    if (v4 && legacy) return fail("the KDBX 4 header holds KDBX 3 fields");
    // A repeated field overwrites what an earlier copy set.
    switch (id) {
      case 1:
        break;  // a comment: ignored
      case 2:
        if (same(data, kAes256))
          h.settings.cipher = Cipher::aes256;
        else if (same(data, kTwofish))
          h.settings.cipher = Cipher::twofish;
        else if (same(data, kChaCha20))
          h.settings.cipher = Cipher::chacha20;
        else
          return fail("unsupported outer cipher");
        have_cipher = true;
        break;
      case 3:
        if (len != 4) return fail("the compression field has the wrong size");
        // Only 0 (none) and 1 (gzip) are accepted.
        if (le32(data.data()) > 1) return fail("unsupported compression");
        h.settings.compression = le32(data.data()) == 1 ? Compression::gzip : Compression::none;
        have_compression = true;
        break;
      case 4:
        h.master_seed = bytes();
        break;
      case 5:
        h.kdf_seed = bytes();
        break;
      case 6:
        if (len != 8) return fail("the transform rounds field has the wrong size");
        h.settings.kdf.kind = KdfKind::aes_kdf;
        h.settings.kdf.aes_rounds = le64(data.data());
        have_rounds = true;
        break;
      case 7:
        h.iv = bytes();
        break;
      case 8:
        h.stream_key = bytes();
        break;
      case 9:
        h.stream_start_bytes = bytes();
        break;
      case 10: {
        if (len != 4) return fail("the inner stream field has the wrong size");
        const std::uint32_t stream = le32(data.data());
        if (stream == 2)
          h.settings.inner_stream = InnerStream::salsa20;
        else if (stream == 3)
          h.settings.inner_stream = InnerStream::chacha20;
        else
          return fail("unsupported inner stream cipher " + std::to_string(stream));
        have_stream_id = true;
        break;
      }
      case 11: {
        // Before KDBX 4, fields 11 and 12 are skipped like unknown fields.
        if (!v4) break;
        auto items = parse_variant_dictionary(data);
        if (!items) return fail("bad key derivation parameters: " + items.error());
        if (auto ok = read_kdf(*items, h); !ok) return std::unexpected(ok.error());
        have_kdf = true;
        break;
      }
      case 12: {
        if (!v4) break;
        // The public custom data is only checked to be a well-formed dictionary. Its raw bytes are
        // stored, and build_header writes them back unchanged.
        if (auto items = parse_variant_dictionary(data); !items)
          return fail("bad public custom data: " + items.error());
        h.settings.public_custom_data = bytes();
        break;
      }
      default:
        break;  // unknown fields: ignored, as KeePass and KeePassXC do
    }
  }
  // The offset just past the end field's data, where the bytes after the header begin.
  h.size = pos;

  if (!have_cipher) return fail("the header lacks the cipher");
  if (!have_compression) return fail("the header lacks the compression flags");
  if (h.master_seed.size() != 32) return fail("the header's master seed is not 32 bytes long");
  // ChaCha20 takes a 12-byte IV; AES and Twofish take 16 bytes.
  if (h.iv.size() != (h.settings.cipher == Cipher::chacha20 ? 12u : 16u))
    return fail("the header's encryption IV has the wrong size for its cipher");
  if (v4) {
    if (!have_kdf) return fail("the header lacks the key derivation parameters");
  } else {
    if (h.kdf_seed.size() != 32) return fail("the header's transform seed is not 32 bytes long");
    if (!have_rounds) return fail("the header lacks the transform rounds");
    if (h.stream_key.empty()) return fail("the header lacks the inner stream key");
    if (h.stream_start_bytes.size() != 32)
      return fail("the header's stream start bytes are not 32 bytes long");
    if (!have_stream_id) return fail("the header lacks the inner stream cipher");
    // KDBX 3 carries only AES-KDF rounds, so the Argon2 values are zeroed.
    h.settings.kdf.iterations = 0;
    h.settings.kdf.memory_bytes = 0;
    h.settings.kdf.lanes = 0;
    h.settings.kdf.version = 0;
  }
  return h;
}

// Always emits the KDBX 4 field layout with 4-byte lengths, but writes s.version as given. The
// seeds and IV are written as passed, without checking their sizes.
std::vector<std::uint8_t> build_header(const Settings& s, std::span<const std::uint8_t> master_seed,
                                       std::span<const std::uint8_t> iv,
                                       std::span<const std::uint8_t> kdf_seed) {
  std::vector<std::uint8_t> out;
  out.reserve(512);
  put_le32(out, kSignature1);
  put_le32(out, kSignatureKdbx);
  put_le32(out, std::uint32_t{s.version.major} << 16 | s.version.minor);
  auto field = [&](std::uint8_t id, std::span<const std::uint8_t> data) {
    out.push_back(id);
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  };
  // Any cipher other than aes256 or twofish is written with the ChaCha20 id.
  field(2, s.cipher == Cipher::aes256 ? kAes256 : s.cipher == Cipher::twofish ? kTwofish : kChaCha20);
  // Four little-endian bytes holding 1 or 0, the only form parse_header accepts.
  const std::array<std::uint8_t, 4> compression = {
      s.compression == Compression::gzip ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0};
  field(3, compression);
  field(4, master_seed);
  field(7, iv);

  std::vector<VariantItem> items;
  auto u32 = [](std::uint32_t v) {
    std::vector<std::uint8_t> b;
    put_le32(b, v);
    return b;
  };
  auto u64 = [](std::uint64_t v) {
    std::vector<std::uint8_t> b;
    put_le64(b, v);
    return b;
  };
  const auto& kdf = s.kdf;
  // Any kind other than aes_kdf or argon2d is written as Argon2id.
  const Bytes16& id = kdf.kind == KdfKind::aes_kdf   ? kAesKdf
                      : kdf.kind == KdfKind::argon2d ? kArgon2d
                                                     : kArgon2id;
  items.push_back({kTypeBytes, "$UUID", {id.begin(), id.end()}});
  if (kdf.kind == KdfKind::aes_kdf) {
    items.push_back({kTypeUInt64, "R", u64(kdf.aes_rounds)});
    items.push_back({kTypeBytes, "S", {kdf_seed.begin(), kdf_seed.end()}});
  } else {
    items.push_back({kTypeBytes, "S", {kdf_seed.begin(), kdf_seed.end()}});
    items.push_back({kTypeUInt32, "P", u32(kdf.lanes)});
    items.push_back({kTypeUInt64, "M", u64(kdf.memory_bytes)});
    items.push_back({kTypeUInt64, "I", u64(kdf.iterations)});
    items.push_back({kTypeUInt32, "V", u32(kdf.version)});
  }
  // Kept items follow the modelled ones, so read_kdf's kept list survives a load-and-save round
  // trip in order.
  items.insert(items.end(), kdf.kept.begin(), kdf.kept.end());
  std::vector<std::uint8_t> dict;
  append_variant_dictionary(dict, items);
  field(11, dict);
  // When empty, field 12 is left out, and parse_header then leaves the public custom data at its
  // default.
  if (!s.public_custom_data.empty()) field(12, s.public_custom_data);
  const std::array<std::uint8_t, 4> end = {0x0D, 0x0A, 0x0D, 0x0A};
  // The end field closes the header; parse_header stops at id 0 after skipping these four data
  // bytes.
  field(0, end);
  return out;
}

}  // namespace velkar::kdbx_file::detail
