/*
 * Opens a KeePass 1.x database and converts it into the Database model. read_kdb checks the
 * fixed-size header and derives the cipher key through AES-KDF from the password and the header's
 * seeds. It then decrypts the body and compares its SHA-256 with the stored hash before
 * read_content parses anything. read_content cuts the plaintext into group records, then entry
 * records, rebuilds the group tree from the pre-order level numbers, and attaches each entry to
 * its group by 32-bit group id. KDBX elements the old format lacks are filled with fixed XML
 * fragments in each item's kept text, and attachments go into the database's pool.
 */
#include "platform/kdbx_file/detail/kdb_reader.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/header.h"
#include "platform/kdbx_file/detail/kdf.h"
#include "platform/kdbx_file/detail/xml_text.h"

namespace velkar::kdbx_file::detail {
namespace {

using Span = std::span<const std::uint8_t>;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Wraps a structural error in the common damaged-file message.
std::string damaged(const std::string& what) {
  return "the file is damaged (" + what + ")";
}

// ---------------------------------------------------------------- header

constexpr std::uint32_t kFlagAes = 2;
constexpr std::uint32_t kFlagTwofish = 8;

struct KdbHeader {
  std::uint32_t flags, version, groups, entries, rounds;
  Span master_seed, iv, contents_hash, transform_seed;
};

// Reads fixed offsets: flags at 8, version at 12, a 16-byte master seed at 16, a 16-byte IV at 32,
// the group and entry counts at 48 and 52, a 32-byte contents hash at 56, a 32-byte transform seed
// at 88 and the rounds at 120. read_kdb checks the length first. The spans point into file.
KdbHeader header_of(Span file) {
  return KdbHeader{le32(&file[8]),       le32(&file[12]),      le32(&file[48]),
                   le32(&file[52]),      le32(&file[120]),     file.subspan(16, 16),
                   file.subspan(32, 16), file.subspan(56, 32), file.subspan(88, 32)};
}

// ---------------------------------------------------------------- records

// Where a record field's type sits in a group or an entry.
namespace group_field {
// Field types of a group record; the four time fields take kFirstTime through kFirstTime + 3.
constexpr std::uint16_t kId = 1, kName = 2, kFirstTime = 3, kIcon = 7, kLevel = 8;
}
namespace entry_field {
// Field types of an entry record; the text field types are listed in kTextFields.
constexpr std::uint16_t kUuid = 1, kGroup = 2, kIcon = 3, kFirstTime = 9, kAttachmentName = 0x0D,
                        kAttachmentData = 0x0E;
}
// A field of this type ends a record, and its data, if any, is skipped.
constexpr std::uint16_t kEndOfRecord = 0xFFFF;

// The entry's text fields, in the order the entry holds them; the field type is the file's.
struct TextField {
  std::uint16_t type;
  std::string_view key;
  bool is_protected;
};
constexpr std::array kTextFields{
    TextField{4, "Title", false}, TextField{6, "UserName", false}, TextField{7, "Password", true},
    TextField{5, "URL", false},   TextField{8, "Notes", false},
};
// Indices into kTextFields, used by is_meta_stream; these are not field types.
constexpr std::size_t kTitle = 0, kUserName = 1, kUrl = 3;

// Creation, last modification, last access, expiry: the four packed times of groups and entries.
constexpr std::array<std::string_view, 4> kTimeNames{"CreationTime", "LastModificationTime", "LastAccessTime",
                                                     "ExpiryTime"};
// Index of the expiry in Times and kTimeNames.
constexpr std::size_t kExpiry = 3;
constexpr unsigned kNoExpiryYear = 2999;  // KeePass 1.x and File::KeePass write dates in it for "never"

using Times = std::array<std::optional<std::int64_t>, 4>;  // Unix seconds; empty: unset

// Deeper nesting than this is no real database (the KDBX reader draws the same line).
constexpr std::size_t kMaxLevel = 256;

// data views the decrypted content, which must outlive the record.
struct RecordField {
  std::uint16_t type;
  Span data;
};

// Cuts the record that starts at `pos`, through its end field. Every field takes at least 6 bytes, so
// the loop ends with the data.
std::expected<std::vector<RecordField>, std::string> cut_record(Span data, std::size_t& pos,
                                                                const std::string& what) {
  std::vector<RecordField> fields;
  while (true) {
    // pos never exceeds data.size(), so the subtraction cannot wrap. The six bytes are the 2-byte
    // type and the 4-byte size.
    if (data.size() - pos < 6) return fail(damaged(what + " runs past the end of the content"));
    const std::uint16_t type = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::uint32_t size = le32(&data[pos + 2]);
    pos += 6;
    if (data.size() - pos < size) return fail(damaged(what + " has a field that runs past the end"));
    if (type == kEndOfRecord) {
      pos += size;
      return fields;
    }
    fields.push_back(RecordField{type, data.subspan(pos, size)});
    pos += size;
  }
}

// Reads a 4-byte little-endian value and fails for any other size, naming what in the message.
std::expected<std::uint32_t, std::string> fixed32(const RecordField& f, const std::string& what) {
  if (f.data.size() != 4)
    return fail(damaged(what + " is " + std::to_string(f.data.size()) + " bytes long, not 4"));
  return le32(f.data.data());
}

// The text of a string field: one trailing NUL, the C terminator, is not part of it.
Span text_bytes(Span data) {
  // Only one NUL is dropped: bytes a, b, 0, 0 give a, b, 0.
  return !data.empty() && data.back() == 0 ? data.first(data.size() - 1) : data;
}

// A view, not a copy, so it is valid only while the underlying bytes live.
std::string_view as_text(Span bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Continuation bytes 80 to BF, C0, C1 and anything above F4 are refused as lead bytes. Overlong
// forms, surrogates and code points above 10FFFF fail after decoding: ED A0 80 decodes to D800 and
// is rejected.
bool is_utf8(Span s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the data fails.
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += n;
  }
  return true;
}

// A packed time: 14 bits year, 4 month, 5 day, 5 hour, 6 minute, 6 second, most significant first.
// The zero bytes File::KeePass writes for "no date", and any impossible date, are unset.
std::optional<std::int64_t> unpack_time(Span b, bool is_expiry) {
  // Worked example: bytes 1F A1 62 DB 5E give year 31<<6|40 = 2024, month 4|1 = 5, day 17, hour
  // 13, minute 44|1 = 45 and second 30.
  const unsigned year = (b[0] << 6) | (b[1] >> 2);
  const unsigned month = ((b[1] & 0x03) << 2) | (b[2] >> 6);
  const unsigned day = (b[2] >> 1) & 0x1F;
  const unsigned hour = ((b[2] & 0x01) << 4) | (b[3] >> 4);
  const unsigned minute = ((b[3] & 0x0F) << 2) | (b[4] >> 6);
  const unsigned second = b[4] & 0x3F;
  if (is_expiry && year == kNoExpiryYear) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                         std::chrono::day(day)};
  // Day 0, month 13 and 30 February fail date.ok(). The result counts seconds since 1970 in UTC,
  // through sys_days.
  if (year == 0 || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  return std::int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

std::expected<void, std::string> read_time(const RecordField& f, std::uint16_t first, Times& times,
                                           const std::string& what) {
  // The caller has checked that f.type lies in [first, first + 4), so index is 0 to 3, in
  // kTimeNames order.
  if (f.data.size() != 5)
    return fail(damaged(what + " has a time field of " + std::to_string(f.data.size()) + " bytes, not 5"));
  const std::size_t index = f.type - first;
  times[index] = unpack_time(f.data, index == kExpiry);
  return {};
}

// Writes only the times that are set, then Expires True exactly when an expiry survived unpacking,
// then a zero usage count.
void append_times(XmlText& out, const Times& times) {
  out += "<Times>";
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!times[i]) continue;
    out += '<';
    out += kTimeNames[i];
    out += '>';
    append_kdbx4_time(out, static_cast<std::time_t>(*times[i]));
    out += "</";
    out += kTimeNames[i];
    out += '>';
  }
  out += times[kExpiry] ? "<Expires>True</Expires>" : "<Expires>False</Expires>";
  out += "<UsageCount>0</UsageCount></Times>";
}

void append_icon(XmlText& out, std::uint32_t icon) {
  out += "<IconID>";
  out += std::to_string(icon);
  out += "</IconID>";
}

// ---------------------------------------------------------------- groups

struct KdbGroup {
  // id is the record's group id (0 if absent), which entries refer to; level is the depth, 0 for
  // top level.
  std::uint32_t id = 0;
  std::uint16_t level = 0;
  Group group;
};

std::expected<KdbGroup, std::string> read_group(const std::vector<RecordField>& fields,
                                                const std::string& what) {
  // Missing fields keep their defaults (id 0, level 0, icon 0, no times), and a repeated field
  // type overwrites the earlier value.
  KdbGroup g;
  std::uint32_t icon = 0;
  Times times;
  for (const RecordField& f : fields) {
    using namespace group_field;
    if (f.type == kId) {
      auto id = fixed32(f, what + "'s id");
      if (!id) return std::unexpected(id.error());
      g.id = *id;
    } else if (f.type == kName) {
      Access::name(g.group) = std::string(as_text(text_bytes(f.data)));
    } else if (f.type >= kFirstTime && f.type < kFirstTime + 4) {
      if (auto ok = read_time(f, kFirstTime, times, what); !ok) return std::unexpected(ok.error());
    } else if (f.type == kIcon) {
      auto v = fixed32(f, what + "'s icon");
      if (!v) return std::unexpected(v.error());
      icon = *v;
    } else if (f.type == kLevel) {
      if (f.data.size() != 2)
        return fail(damaged(what + "'s level is " + std::to_string(f.data.size()) + " bytes long, not 2"));
      g.level = static_cast<std::uint16_t>(f.data[0] | (f.data[1] << 8));
    }
    // Extension data (0), KeePass's own flags (9) and unknown types carry nothing a user sees.
  }
  // The group record holds no UUID, so each load assigns a fresh random one.
  Access::uuid(g.group) = Uuid::random_v4();
  auto& before = Access::kept_before(g.group);
  // kept_before receives the KDBX elements the model does not hold, in the order written here.
  before = "<Notes/>";
  append_icon(before, icon);
  append_times(before, times);
  before += "<IsExpanded>True</IsExpanded>";
  return g;
}

// ---------------------------------------------------------------- entries

struct KdbEntry {
  Uuid uuid;
  // Empty when the record had no group field; such entries go to the root.
  std::optional<std::uint32_t> group;
  std::uint32_t icon = 0;
  // One slot per kTextFields element; each span views the decrypted content.
  std::array<std::optional<Span>, kTextFields.size()> texts;
  Times times;
  Span attachment_name, attachment_data;
};

std::expected<KdbEntry, std::string> read_entry(const std::vector<RecordField>& fields,
                                                const std::string& what) {
  KdbEntry e;
  for (const RecordField& f : fields) {
    using namespace entry_field;
    if (f.type == kUuid) {
      if (f.data.size() != 16)
        return fail(damaged(what + "'s UUID is " + std::to_string(f.data.size()) + " bytes long, not 16"));
      // Fills the 16 uuid bytes; a missing or all-zero UUID is replaced below.
      std::copy(f.data.begin(), f.data.end(), e.uuid.bytes.begin());
    } else if (f.type == kGroup) {
      auto id = fixed32(f, what + "'s group id");
      if (!id) return std::unexpected(id.error());
      e.group = *id;
    } else if (f.type == kIcon) {
      auto v = fixed32(f, what + "'s icon");
      if (!v) return std::unexpected(v.error());
      e.icon = *v;
    } else if (f.type >= kFirstTime && f.type < kFirstTime + 4) {
      if (auto ok = read_time(f, kFirstTime, e.times, what); !ok) return std::unexpected(ok.error());
    } else if (f.type == kAttachmentName) {
      e.attachment_name = text_bytes(f.data);
    } else if (f.type == kAttachmentData) {
      e.attachment_data = f.data;
    } else {
      // Any other type is stored as a text field when it matches kTextFields and is ignored
      // otherwise.
      for (std::size_t i = 0; i < kTextFields.size(); ++i)
        if (f.type == kTextFields[i].type) e.texts[i] = text_bytes(f.data);
    }
  }
  if (e.uuid.is_zero()) e.uuid = Uuid::random_v4();
  return e;
}

// KeePass and KeePassX keep their own settings in entries of this exact shape.
bool is_meta_stream(const KdbEntry& e) {
  auto text = [&](std::size_t i) { return e.texts[i] ? as_text(*e.texts[i]) : std::string_view(); };
  // All six conditions must hold; read_content drops entries that meet them.
  return !e.attachment_data.empty() && as_text(e.attachment_name) == "bin-stream" &&
         text(kTitle) == "Meta-Info" && text(kUserName) == "SYSTEM" && text(kUrl) == "$" && e.icon == 0;
}

// Copies every span out of the decrypted buffer into the Entry or the pool, so the result does not
// depend on that buffer living on.
Entry build_entry(const KdbEntry& k, std::vector<Attachment>& pool) {
  Entry e;
  Access::uuid(e) = k.uuid;
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    if (!k.texts[i]) continue;
    const Span bytes = *k.texts[i];
    FieldValue value;
    // The password always becomes secret bytes, whatever its encoding. Other texts become strings
    // when they are valid UTF-8 and raw bytes otherwise, so no byte is altered.
    if (kTextFields[i].is_protected)
      value = secret::SecretBytes(bytes);
    else if (is_utf8(bytes))
      value = std::string(as_text(bytes));
    else
      value = RawBytes{{bytes.begin(), bytes.end()}};
    Access::fields(e).push_back(Field{std::string(kTextFields[i].key), std::move(value)});
  }
  auto& before = Access::kept_before(e);
  append_icon(before, k.icon);
  before += "<ForegroundColor/><BackgroundColor/><OverrideURL/><Tags/>";
  append_times(before, k.times);
  auto& after = Access::kept_after(e);
  // Either half alone still yields an attachment, with an empty name or empty data.
  if (!k.attachment_name.empty() || !k.attachment_data.empty()) {
    pool.push_back(Attachment{false, secret::SecretBytes(k.attachment_data)});
    after += "<Binary><Key>";
    append_escaped(after, as_text(k.attachment_name));
    after += "</Key><Value Ref=\"";
    // The Ref is the attachment's index in the pool, so the first attachment stored gets 0.
    after += std::to_string(pool.size() - 1);
    after += "\"/></Binary>";
  }
  after +=
      "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>0</DataTransferObfuscation>"
      "<DefaultSequence/></AutoType>";
  Access::history_element(e) = true;
  return e;
}

// ---------------------------------------------------------------- the content

std::expected<void, std::string> read_content(Span data, const KdbHeader& h, Database& db) {
  // Each record ends with a 6-byte end field: counts beyond that cannot be real.
  if ((std::uint64_t{h.groups} + h.entries) * 6 > data.size())
    return fail(damaged("it declares more groups and entries than its content holds"));

  // Records follow each other directly, all groups first and then all entries, so pos carries
  // across both loops.
  std::size_t pos = 0;
  std::vector<KdbGroup> groups;
  std::vector<std::size_t> parent;  // index into groups, or npos for the root
  std::vector<std::size_t> path;    // the groups from the top level down to the last one read
  constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
  for (std::uint32_t i = 0; i < h.groups; ++i) {
    const std::string what = "group " + std::to_string(i + 1);
    auto fields = cut_record(data, pos, what);
    if (!fields) return std::unexpected(fields.error());
    auto g = read_group(*fields, what);
    if (!g) return std::unexpected(g.error());
    // Pre-order: a group of level L belongs to the last group of level L - 1 before it.
    if (g->level >= kMaxLevel) return fail(damaged("the groups are nested too deeply"));
    if (g->level > path.size())
      return fail(damaged("the groups do not form a tree: " + what + " has level " +
                          std::to_string(g->level) + " without a parent group"));
    // Example: levels 0, 1, 1, 0 give parents root, 0, 0 and root. A level 2 after that fails,
    // because path then holds only one group.
    path.resize(g->level);
    parent.push_back(path.empty() ? kRoot : path.back());
    path.push_back(groups.size());
    groups.push_back(std::move(*g));
  }

  std::unordered_map<std::uint32_t, std::size_t> by_id;
  // emplace keeps the first group for a repeated id, so entries naming that id go to the earliest
  // such group.
  for (std::size_t i = 0; i < groups.size(); ++i) by_id.emplace(groups[i].id, i);

  auto& pool = Access::attachments(db);
  std::vector<std::vector<Entry>> entries(groups.size());
  std::vector<Entry> orphans;  // entries whose group does not exist stand in the root
  for (std::uint32_t i = 0; i < h.entries; ++i) {
    const std::string what = "entry " + std::to_string(i + 1);
    auto fields = cut_record(data, pos, what);
    if (!fields) return std::unexpected(fields.error());
    auto k = read_entry(*fields, what);
    if (!k) return std::unexpected(k.error());
    // The skipped entry's record is already consumed, so the records after it stay aligned.
    if (is_meta_stream(*k)) continue;
    // An entry without a group field, or with an id no group has, lands in orphans.
    const auto owner = k->group ? by_id.find(*k->group) : by_id.end();
    (owner == by_id.end() ? orphans : entries[owner->second]).push_back(build_entry(*k, pool));
  }

  // Children have larger indices than their parents: finish the groups from the last one back, each
  // taking its entries and then its (already finished) subgroups in stored order.
  std::vector<std::vector<std::size_t>> subgroups(groups.size());
  // A parent's index is always smaller than its child's, so each subgroups list stays in stored
  // order.
  std::vector<std::size_t> top;
  for (std::size_t i = 0; i < groups.size(); ++i)
    (parent[i] == kRoot ? top : subgroups[parent[i]]).push_back(i);
  // Moves the entries in first, then the subgroups, leaving the moved-from sources empty.
  auto fill = [&](Group& g, std::vector<Entry>& own, const std::vector<std::size_t>& subs) {
    auto& children = g.children();
    children.reserve(own.size() + subs.size());
    for (Entry& e : own) children.emplace_back(std::move(e));
    for (std::size_t s : subs) children.emplace_back(std::move(groups[s].group));
  };
  // Walking down from the last index finishes each subgroup before its parent moves it in.
  for (std::size_t i = groups.size(); i-- > 0;) fill(groups[i].group, entries[i], subgroups[i]);
  // The root takes the orphans first, then the top-level groups.
  fill(db.root(), orphans, top);
  return {};
}

}  // namespace

std::expected<Database, std::string> read_kdb(std::span<const std::uint8_t> file, const Key& key) {
  // header_of reads at fixed offsets, so the length is checked first.
  if (file.size() < kKdbHeaderSize)
    return fail("the file is truncated (its KeePass 1.x header is incomplete)");
  const KdbHeader h = header_of(file);
  // Only version words 0x000300xx pass, such as 0x00030004; the low byte is free.
  if ((h.version & 0xFFFFFF00) != 0x00030000) {
    // Ten characters plus the NUL, for example 0x00020000.
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", h.version);
    return fail(std::string("unsupported KeePass 1.x file version ") + hex);
  }
  Settings settings;
  settings.version = {Format::kdb, static_cast<std::uint16_t>(h.version >> 16),
                      static_cast<std::uint16_t>(h.version & 0xFFFF)};
  // AES is tested first, so a file with both flag bits set reads as AES.
  if (h.flags & kFlagAes) {
    settings.cipher = Cipher::aes256;
  } else if (h.flags & kFlagTwofish) {
    settings.cipher = Cipher::twofish;
  } else {
    return fail("unsupported KeePass 1.x cipher (flags " + std::to_string(h.flags) +
                "): only AES and Twofish files are read");
  }
  settings.compression = Compression::none;
  // Built from the header's rounds for transform_key below.
  settings.kdf = KdfSettings{KdfKind::aes_kdf, h.rounds, 0, 0, 0, 0, {}};

  const Span body = file.subspan(kKdbHeaderSize);
  if (body.empty()) return fail("the file is truncated (it has no encrypted content)");
  // AES and Twofish both work on 16-byte blocks, so any other length cannot be the ciphertext.
  if (body.size() % 16 != 0)
    return fail("the file is truncated or damaged (its encrypted content is not a whole number of blocks)");

  // KeePass 1.x hashes the password once (KDBX twice); then AES-KDF and the 16-byte master seed.
  const auto composite = sha256(key.password().bytes());
  auto transformed = transform_key(settings.kdf, h.transform_seed, composite);
  if (!transformed) return std::unexpected(transformed.error());
  const auto cipher_key = sha256(h.master_seed, *transformed);

  // Decrypts a copy held in secret storage. read_content's spans point into it, and it lives until
  // read_kdb returns.
  secret::Bytes data(body.begin(), body.end());
  if (!outer_decrypt(settings.cipher, cipher_key, h.iv, data))
    return fail("wrong password, or the file is damaged (decryption failed)");
  // The hash is checked before parsing, so the records of a wrong-key plaintext are never read;
  // the comparison takes constant time.
  if (!equal_constant_time(sha256(data), h.contents_hash))
    return fail("wrong password, or the file is damaged (the contents hash does not match)");

  // The database starts from these settings, and read_content then fills its root and attachment
  // pool.
  Database db = new_database(settings);
  if (auto ok = read_content(data, h, db); !ok) return std::unexpected(ok.error());
  return db;
}

}  // namespace velkar::kdbx_file::detail
