#include <pugixml.hpp>

#include <cstring>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/gzip.h"
#include "platform/kdbx_file/detail/xml.h"

namespace velkar::kdbx_file::detail {
namespace {

// Escapes are decoded and line ends normalised as XML demands; text is kept inside its element (no extra
// node per value); a value made only of whitespace is kept, indentation between elements is not.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_embed_pcdata | pugi::parse_ws_pcdata_single;

// Deeper nesting than this is no real database; it would only exhaust the stack.
constexpr int kMaxDepth = 256;

bool equals_ignoring_case(const char* a, std::string_view b) {
  std::size_t i = 0;
  for (; a[i] != 0 && i < b.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char d = b[i];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return a[i] == 0 && i == b.size();
}

std::string_view text_of(pugi::xml_node n) {
  const char* v = n.child_value();
  return {v, std::strlen(v)};
}

bool is_named(pugi::xml_node n, const char* name) {
  return std::strcmp(n.name(), name) == 0;
}

struct Reader {
  InnerStream& stream;
  const XmlReadOptions& options;
  Database& db;
  std::string error;

  bool failed() const { return !error.empty(); }
  void fail(std::string text) {
    if (error.empty()) error = std::move(text);
  }

  static bool is_protected(pugi::xml_node n) {
    const pugi::xml_attribute a = n.attribute("Protected");
    return a && equals_ignoring_case(a.value(), "true");
  }

  // The plaintext of a protected element; consumes as many stream bytes as it has.
  bool unprotect(pugi::xml_node n, secret::Bytes& out) {
    out.clear();
    if (!decode_base64(text_of(n), out)) {
      fail("a protected value is not valid Base64");
      return false;
    }
    stream.apply(out.data(), out.size());
    return true;
  }

  Uuid read_uuid(pugi::xml_node n) {
    secret::Bytes b;
    if (decode_base64(text_of(n), b) && b.size() == 16) {
      Uuid u;
      std::copy(b.begin(), b.end(), u.bytes.begin());
      return u;
    }
    return Uuid::random_v4();  // as KeePassXC does for a missing or malformed id
  }

  // Copies an element the model does not know into compact XML; protected content comes out decrypted
  // (as the Base64 of its plaintext) so the stream stays in step.
  void keep(XmlText& out, pugi::xml_node n, int depth) {
    if (depth > kMaxDepth) return fail("the XML is nested too deeply");
    switch (n.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        append_escaped(out, n.value());
        return;
      case pugi::node_element:
        break;
      default:
        return;
    }
    out += '<';
    out += n.name();
    const bool prot = is_protected(n);
    for (pugi::xml_attribute a : n.attributes()) {
      if (prot && std::strcmp(a.name(), "Protected") == 0) continue;
      out += ' ';
      out += a.name();
      out += "=\"";
      append_escaped(out, a.value(), true);
      out += '"';
    }
    if (prot) {
      secret::Bytes plain;
      if (!unprotect(n, plain)) return;
      out += '>';
      append_base64(out, plain);
      out += "</";
      out += n.name();
      out += '>';
      return;
    }
    const char* value = n.value();
    if (*value == 0 && !n.first_child()) {
      out += "/>";
      return;
    }
    out += '>';
    append_escaped(out, value);
    for (pugi::xml_node c : n.children()) keep(out, c, depth + 1);
    out += "</";
    out += n.name();
    out += '>';
  }

  void read_string(pugi::xml_node n, Entry& e) {
    const pugi::xml_node key = n.child("Key");
    const pugi::xml_node value = n.child("Value");
    FieldValue v;
    if (value && is_protected(value)) {
      secret::Bytes plain;
      if (!unprotect(value, plain)) return;
      v = secret::SecretBytes(std::move(plain));
    } else {
      v = std::string(text_of(value));
    }
    e.insert_field(std::string(text_of(key)), std::move(v));
  }

  void read_entry(pugi::xml_node n, Entry& e, bool in_history) {
    bool have_uuid = false, seen_string = false;
    Access::history_element(e) = false;
    for (pugi::xml_node c : n.children()) {
      if (failed()) return;
      if (c.type() != pugi::node_element) continue;
      if (is_named(c, "UUID")) {
        Access::uuid(e) = read_uuid(c);
        have_uuid = true;
      } else if (is_named(c, "String") && c.child("Key")) {
        read_string(c, e);
        seen_string = true;
      } else if (is_named(c, "History")) {
        if (in_history) return fail("a history entry holds a history of its own");
        Access::history_element(e) = true;
        for (pugi::xml_node h : c.children("Entry")) {
          Entry old;
          read_entry(h, old, true);
          Access::history(e).push_back(std::move(old));
        }
      } else {
        keep(seen_string ? Access::kept_after(e) : Access::kept_before(e), c, 0);
      }
    }
    if (!have_uuid) Access::uuid(e) = Uuid::random_v4();
  }

  void read_group(pugi::xml_node n, Group& g, int depth) {
    if (depth > kMaxDepth) return fail("the groups are nested too deeply");
    bool have_uuid = false, seen_child = false;
    for (pugi::xml_node c : n.children()) {
      if (failed()) return;
      if (c.type() != pugi::node_element) continue;
      if (is_named(c, "UUID")) {
        Access::uuid(g) = read_uuid(c);
        have_uuid = true;
      } else if (is_named(c, "Name")) {
        Access::name(g) = std::string(text_of(c));
      } else if (is_named(c, "Entry")) {
        Entry e;
        read_entry(c, e, false);
        g.children().emplace_back(std::move(e));
        seen_child = true;
      } else if (is_named(c, "Group")) {
        Group sub;
        read_group(c, sub, depth + 1);
        g.children().emplace_back(std::move(sub));
        seen_child = true;
      } else {
        keep(seen_child ? Access::kept_after(g) : Access::kept_before(g), c, 0);
      }
    }
    if (!have_uuid) Access::uuid(g) = Uuid::random_v4();
  }

  // KDBX 3.x attachment pool: Base64, then either stream-protected or gzip-compressed.
  void read_binaries(pugi::xml_node n) {
    std::size_t count = 0;
    for (pugi::xml_node b : n.children("Binary")) {
      (void)b;
      ++count;
    }
    auto& pool = Access::attachments(db);
    pool.clear();
    pool.resize(count);
    for (pugi::xml_node b : n.children("Binary")) {
      const unsigned long long id = b.attribute("ID").as_ullong(count);
      if (id >= count) return fail("an attachment of the pool has an id out of range");
      secret::Bytes data;
      const bool prot = is_protected(b);
      if (prot) {
        if (!unprotect(b, data)) return;
      } else if (!decode_base64(text_of(b), data)) {
        return fail("an attachment of the pool is not valid Base64");
      }
      if (equals_ignoring_case(b.attribute("Compressed").value(), "true")) {
        auto plain = gunzip(data);
        if (!plain) return fail("an attachment of the pool: " + plain.error());
        data = std::move(*plain);
      }
      pool[id] = Attachment{prot, secret::SecretBytes(std::move(data))};
    }
  }

  void read_meta(pugi::xml_node n) {
    for (pugi::xml_node c : n.children()) {
      if (failed()) return;
      if (c.type() != pugi::node_element) continue;
      if (is_named(c, "HeaderHash")) {
        if (!options.header_hash) continue;
        secret::Bytes stored;
        if (!decode_base64(text_of(c), stored) || !equal_constant_time(stored, *options.header_hash))
          return fail("the header hash stored in the metadata does not match the header");
      } else if (is_named(c, "Binaries") && options.kdbx3) {
        read_binaries(c);
      } else {
        keep(Access::meta(db), c, 0);
      }
    }
  }

  bool read_root(pugi::xml_node n) {
    bool have_group = false;
    for (pugi::xml_node c : n.children()) {
      if (failed()) return false;
      if (c.type() != pugi::node_element) continue;
      if (is_named(c, "Group")) {
        if (have_group) {
          fail("the database has more than one root group");
          return false;
        }
        read_group(c, db.root(), 0);
        have_group = true;
      } else {
        keep(Access::root_kept(db), c, 0);
      }
    }
    return have_group;
  }
};

}  // namespace

bool decode_base64(std::string_view text, secret::Bytes& out) {
  static constexpr auto kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    t[' '] = t['\t'] = t['\n'] = t['\r'] = -2;
    t['='] = -3;
    return t;
  }();
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3 + 3);
  std::uint8_t* p = out.data() + start;
  std::uint32_t acc = 0;
  int bits = 0, pads = 0;
  for (const char ch : text) {
    const std::int8_t v = kTable[static_cast<unsigned char>(ch)];
    if (v == -2) continue;
    if (v == -3) {
      ++pads;
      continue;
    }
    if (v < 0 || pads != 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *p++ = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  if (pads > 2 || bits >= 6) return false;
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

std::expected<void, std::string> read_xml(std::span<std::uint8_t> xml, InnerStream& stream,
                                          const XmlReadOptions& options, Database& db) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(xml.data(), xml.size(), kParseFlags, pugi::encoding_utf8);
  if (!parsed)
    return std::unexpected("the database XML is malformed (" + std::string(parsed.description()) +
                           " at offset " + std::to_string(parsed.offset) + ")");
  const pugi::xml_node file = doc.document_element();
  if (!is_named(file, "KeePassFile"))
    return std::unexpected(std::string("the XML is not a KeePass database"));
  Reader r{stream, options, db, {}};
  bool have_root = false;
  for (pugi::xml_node c : file.children()) {
    if (r.failed()) break;
    if (c.type() != pugi::node_element) continue;
    if (is_named(c, "Meta"))
      r.read_meta(c);
    else if (is_named(c, "Root"))
      have_root = r.read_root(c) || have_root;
    else
      r.keep(Access::top_kept(db), c, 0);
  }
  if (r.failed()) return std::unexpected(r.error);
  if (!have_root) return std::unexpected(std::string("the database has no root group"));
  return {};
}

}  // namespace velkar::kdbx_file::detail
