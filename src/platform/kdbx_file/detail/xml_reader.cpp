#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/gzip.h"
#include "platform/kdbx_file/detail/xml.h"
#include "platform/kdbx_file/detail/xml_pull.h"
#include "platform/secret/page_buffer.h"

namespace velkar::kdbx_file::detail {
namespace {

using Event = XmlPull::Event;

// Deeper nesting than this is no real database; it would only exhaust the stack.
constexpr int kMaxDepth = 256;
// The read front of the document goes back to the system in steps of this much, not once per entry.
constexpr std::size_t kReleaseStep = std::size_t{1} << 20;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char d = b[i];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return true;
}

constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  t[' '] = t['\t'] = t['\n'] = t['\r'] = -2;
  t['='] = -3;
  return t;
}();

// Decodes `text` to `out`, which has room for text.size() / 4 * 3 + 3 bytes; answers the byte count.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::uint8_t* out) {
  std::uint8_t* p = out;
  std::uint32_t acc = 0;
  int bits = 0, pads = 0;
  for (const char ch : text) {
    const std::int8_t v = kBase64Values[static_cast<unsigned char>(ch)];
    if (v == -2) continue;
    if (v == -3) {
      ++pads;
      continue;
    }
    if (v < 0 || pads != 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *p++ = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  if (pads > 2 || bits >= 6) return std::nullopt;
  return static_cast<std::size_t>(p - out);
}

struct Reader {
  XmlPull& x;
  InnerStream& stream;
  const XmlReadOptions& options;
  Database& db;
  std::string error;
  std::size_t released = 0;
  // Entries of one database tend to look alike: the last one's sizes save the next one's regrowing.
  struct {
    std::size_t kept_before = 0, kept_after = 0;
  } last_entry;
  // The fields of the entry being read and of its history entry being read, gathered here and then
  // moved into the entry at their exact count.
  std::array<std::vector<Field>, 2> pending_fields;

  bool failed() const { return !error.empty(); }
  void fail(std::string text) {
    if (error.empty()) error = std::move(text);
  }
  void fail_malformed() { fail("the database XML is malformed (" + x.error() + ")"); }

  std::optional<std::string_view> attribute(std::string_view name) const {
    for (const XmlAttribute& a : x.attributes())
      if (a.name == name) return a.value;
    return std::nullopt;
  }

  // Of the element just started.
  bool is_protected() const {
    const auto value = attribute("Protected");
    return value && equals_ignoring_case(*value, "true");
  }

  // After a start event: all of the element's character data, its runs joined in place; the content of
  // child elements is passed over. False when the document is malformed.
  bool element_text(std::string_view& out) {
    char* joined = nullptr;
    std::size_t size = 0;
    std::size_t depth = 0;
    while (true) {
      switch (x.next()) {
        case Event::text:
          if (depth == 0) {
            // The buffer is ours to change; a later run always lies after the joined text.
            char* run = const_cast<char*>(x.text().data());
            if (size == 0)
              joined = run;
            else
              std::memmove(joined + size, run, x.text().size());
            size += x.text().size();
          }
          break;
        case Event::start:
          ++depth;
          break;
        case Event::end:
          if (depth == 0) {
            out = {joined, size};
            return true;
          }
          --depth;
          break;
        case Event::done:
        case Event::error:
          fail_malformed();
          return false;
      }
    }
  }

  // Within an element: moves to the start of its next child element (true), or past the element's end
  // (false, as on a failure). Text directly inside it is passed over.
  bool next_child() {
    while (!failed()) {
      switch (x.next()) {
        case Event::start:
          return true;
        case Event::end:
          return false;
        case Event::text:
          continue;
        case Event::done:
        case Event::error:
          fail_malformed();
          return false;
      }
    }
    return false;
  }

  bool skip_element() {
    std::string_view ignored;
    return element_text(ignored);
  }

  // The plaintext of a protected value; consumes as many stream bytes as it has.
  bool unprotect(std::string_view text, secret::Bytes& out) {
    out.clear();
    if (!decode_base64(text, out)) {
      fail("a protected value is not valid Base64");
      return false;
    }
    stream.apply(out.data(), out.size());
    return true;
  }

  bool read_uuid(Uuid& uuid) {
    std::string_view text;
    if (!element_text(text)) return false;
    std::array<std::uint8_t, 27> bytes{};
    const auto n = text.size() <= 32 ? decode_base64_into(text, bytes.data()) : std::nullopt;
    if (n == 16)
      std::copy_n(bytes.begin(), 16, uuid.bytes.begin());
    else
      uuid = Uuid::random_v4();  // as KeePassXC does for a malformed id
    return true;
  }

  void attributes_to(XmlText& out, std::span<const XmlAttribute> attributes, bool skip_protected) {
    for (const XmlAttribute& a : attributes) {
      if (skip_protected && a.name == "Protected") continue;
      out += ' ';
      out += a.name;
      out += "=\"";
      append_escaped(out, a.value, true);
      out += '"';
    }
  }

  // After a start event: the element as compact XML. Whitespace-only text (CDATA sections too, which
  // are written back as text) counts only where it is all an element holds: indentation between
  // elements does not. Protected content comes out decrypted (as the Base64 of its plaintext) so the
  // stream stays in step.
  void keep(XmlText& out, int depth) {
    if (depth > kMaxDepth) return fail("the XML is nested too deeply");
    const std::string_view name = x.name();
    const bool prot = is_protected();
    out += '<';
    out += name;
    attributes_to(out, x.attributes(), prot);
    if (prot) {
      std::string_view text;
      secret::Bytes plain;
      if (!element_text(text) || !unprotect(text, plain)) return;
      out += '>';
      append_base64(out, plain);
      out += "</";
      out += name;
      out += '>';
      return;
    }
    bool tag_open = true;  // its '>' is not written yet
    bool has_content = false;
    std::optional<std::string_view> only_whitespace;
    auto content = [&] {
      if (tag_open) out += '>';
      tag_open = false;
      has_content = true;
      only_whitespace.reset();
    };
    while (true) {
      switch (x.next()) {
        case Event::text:
          // Judged by what will be written, so that a second reading of our own output keeps the same.
          switch (text_kind(x.text())) {
            case TextKind::nothing:
              break;
            case TextKind::whitespace:
              if (!has_content) only_whitespace = x.text();
              break;
            case TextKind::other:
              content();
              append_escaped(out, x.text());
              break;
          }
          break;
        case Event::start:
          content();
          keep(out, depth + 1);
          if (failed()) return;
          break;
        case Event::end:
          if (only_whitespace) {
            const std::string_view text = *only_whitespace;
            content();
            append_escaped(out, text);
          }
          if (tag_open) {
            out += "/>";
          } else {
            out += "</";
            out += name;
            out += '>';
          }
          return;
        case Event::done:
        case Event::error:
          return fail_malformed();
      }
    }
  }

  // After the start of a String: its Key and Value become a field. Answers false when it has no Key; it
  // is then kept as it stands in `kept`.
  bool read_string(std::vector<Field>& fields, XmlText& kept) {
    std::optional<std::string_view> key;
    bool have_value = false, value_protected = false;
    std::string_view value_text;
    std::vector<XmlAttribute> value_attributes;
    secret::Bytes plain;
    XmlText others;
    while (next_child()) {
      if (x.name() == "Key" && !key) {
        std::string_view text;
        if (!element_text(text)) return false;
        key = text;
      } else if (x.name() == "Value" && !have_value) {
        have_value = true;
        value_protected = is_protected();
        value_attributes.assign(x.attributes().begin(), x.attributes().end());
        if (!element_text(value_text)) return false;
        if (value_protected && !unprotect(value_text, plain)) return false;
      } else {
        keep(others, 1);
        if (failed()) return false;
      }
    }
    if (failed()) return false;
    if (key) {
      FieldValue v;
      if (value_protected)
        v = secret::SecretBytes(std::move(plain));
      else
        v = std::string(value_text);
      // A key is held as our writer will write it: two keys that differ only in characters XML cannot
      // carry would otherwise come back from our own file as one.
      std::string name = carriable_text(*key);
      // A repeated key replaces the value and keeps its place, as Entry::insert_field does.
      for (Field& f : fields)
        if (f.key == name) {
          f.value = std::move(v);
          return true;
        }
      fields.push_back(Field{std::move(name), std::move(v)});
      return true;
    }
    kept += "<String>";
    if (have_value) {
      kept += "<Value";
      attributes_to(kept, value_attributes, value_protected);
      if (value_protected) {
        kept += '>';
        append_base64(kept, plain);
        kept += "</Value>";
      } else if (text_kind(value_text) == TextKind::nothing) {
        kept += "/>";
      } else {
        kept += '>';
        append_escaped(kept, value_text);
        kept += "</Value>";
      }
    }
    kept += others;
    kept += "</String>";
    return false;
  }

  void read_history(Entry& e) {
    Access::history_element(e) = true;
    while (next_child()) {
      if (x.name() == "Entry") {
        Entry old;
        read_entry(old, true);
        Access::history(e).push_back(std::move(old));
      } else if (!skip_element()) {
        return;
      }
    }
  }

  void read_entry(Entry& e, bool in_history) {
    bool have_uuid = false, seen_string = false;
    Access::history_element(e) = false;
    std::vector<Field>& fields = pending_fields[in_history ? 1 : 0];
    fields.clear();
    Access::kept_before(e).reserve(last_entry.kept_before);
    Access::kept_after(e).reserve(last_entry.kept_after);
    while (next_child()) {
      XmlText& kept = seen_string ? Access::kept_after(e) : Access::kept_before(e);
      const std::string_view name = x.name();
      if (name == "UUID") {
        if (!read_uuid(Access::uuid(e))) return;
        have_uuid = true;
      } else if (name == "String") {
        seen_string = read_string(fields, kept) || seen_string;
      } else if (name == "History") {
        if (in_history) return fail("a history entry holds a history of its own");
        read_history(e);
      } else {
        keep(kept, 0);
      }
    }
    if (!have_uuid) Access::uuid(e) = Uuid::random_v4();
    std::vector<Field>& stored = Access::fields(e);
    stored.reserve(fields.size());
    std::move(fields.begin(), fields.end(), std::back_inserter(stored));
    fields.clear();
    last_entry = {Access::kept_before(e).size(), Access::kept_after(e).size()};
  }

  // Everything before the entry about to be read is in the model now.
  void release_what_was_read() {
    secret::PageBuffer* buffer = options.consumable;
    if (buffer == nullptr) return;
    const auto offset = static_cast<std::size_t>(x.token_start() - buffer->data());
    if (offset - released < kReleaseStep) return;
    buffer->release_front(offset);
    released = offset;
  }

  void read_group(Group& g, int depth) {
    if (depth > kMaxDepth) return fail("the groups are nested too deeply");
    bool have_uuid = false, seen_child = false;
    while (next_child()) {
      const std::string_view name = x.name();
      if (name == "UUID") {
        if (!read_uuid(Access::uuid(g))) return;
        have_uuid = true;
      } else if (name == "Name") {
        std::string_view text;
        if (!element_text(text)) return;
        Access::name(g) = std::string(text);
      } else if (name == "Entry") {
        release_what_was_read();
        Entry e;
        read_entry(e, false);
        g.children().emplace_back(std::move(e));
        seen_child = true;
      } else if (name == "Group") {
        Group sub;
        read_group(sub, depth + 1);
        g.children().emplace_back(std::move(sub));
        seen_child = true;
      } else {
        keep(seen_child ? Access::kept_after(g) : Access::kept_before(g), 0);
      }
    }
    if (!have_uuid) Access::uuid(g) = Uuid::random_v4();
  }

  // KDBX 3.x attachment pool: Base64, then either stream-protected or gzip-compressed.
  void read_binaries() {
    std::vector<std::pair<std::size_t, Attachment>> found;
    while (next_child()) {
      if (x.name() != "Binary") {
        if (!skip_element()) return;
        continue;
      }
      std::size_t id = SIZE_MAX;
      if (const auto text = attribute("ID")) {
        const auto r = std::from_chars(text->data(), text->data() + text->size(), id);
        if (r.ec != std::errc() || r.ptr != text->data() + text->size()) id = SIZE_MAX;
      }
      const bool prot = is_protected();
      const auto compressed = attribute("Compressed");
      const bool is_compressed = compressed && equals_ignoring_case(*compressed, "true");
      std::string_view text;
      if (!element_text(text)) return;
      secret::Bytes data;
      if (prot) {
        if (!unprotect(text, data)) return;
      } else if (!decode_base64(text, data)) {
        return fail("an attachment of the pool is not valid Base64");
      }
      if (is_compressed) {
        auto plain = gunzip(data);
        if (!plain) return fail("an attachment of the pool: " + plain.error());
        data.assign(plain->data(), plain->data() + plain->size());
      }
      found.emplace_back(id, Attachment{prot, secret::SecretBytes(std::move(data))});
    }
    auto& pool = Access::attachments(db);
    pool.clear();
    pool.resize(found.size());
    for (auto& [id, attachment] : found) {
      if (id >= found.size()) return fail("an attachment of the pool has an id out of range");
      pool[id] = std::move(attachment);
    }
  }

  void read_meta() {
    while (next_child()) {
      if (x.name() == "HeaderHash") {
        std::string_view text;
        if (!element_text(text)) return;
        if (!options.header_hash) continue;
        secret::Bytes stored;
        if (!decode_base64(text, stored) || !equal_constant_time(stored, *options.header_hash))
          return fail("the header hash stored in the metadata does not match the header");
      } else if (x.name() == "Binaries" && options.kdbx3) {
        read_binaries();
      } else {
        keep(Access::meta(db), 0);
      }
    }
  }

  bool read_root() {
    bool have_group = false;
    while (next_child()) {
      if (x.name() == "Group") {
        if (have_group) {
          fail("the database has more than one root group");
          break;
        }
        read_group(db.root(), 0);
        have_group = true;
      } else {
        keep(Access::root_kept(db), 0);
      }
    }
    return have_group;
  }

  std::expected<void, std::string> read_document() {
    if (x.next() != Event::start) {
      fail_malformed();
      return std::unexpected(error);
    }
    if (x.name() != "KeePassFile") return std::unexpected(std::string("the XML is not a KeePass database"));
    bool have_root = false;
    while (next_child()) {
      if (x.name() == "Meta")
        read_meta();
      else if (x.name() == "Root")
        have_root = read_root() || have_root;
      else
        keep(Access::top_kept(db), 0);
    }
    if (!failed() && x.next() != Event::done) fail_malformed();
    if (failed()) return std::unexpected(error);
    if (!have_root) return std::unexpected(std::string("the database has no root group"));
    return {};
  }
};

}  // namespace

bool decode_base64(std::string_view text, secret::Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3 + 3);
  const auto n = decode_base64_into(text, out.data() + start);
  if (!n) return false;
  out.resize(start + *n);
  return true;
}

std::expected<void, std::string> read_xml(std::span<std::uint8_t> xml, InnerStream& stream,
                                          const XmlReadOptions& options, Database& db) {
  XmlPull pull(xml);
  Reader reader{pull, stream, options, db, {}, 0, {}, {}};
  return reader.read_document();
}

}  // namespace velkar::kdbx_file::detail
