/*
 * Serializes a Database into KDBX XML text appended to a PageText. write_xml emits the declaration
 * and the Meta text from Access, then a Writer walks the root group depth first, writing each
 * group, its entries and their fields in stored order. Protected values are XOR'ed with the one
 * InnerStream in the order they are written, so a reader must meet them in that same order to take
 * the matching keystream bytes. Text that Access holds for each node is spliced in around its
 * fields or children.
 */
#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/xml.h"

namespace velkar::kdbx_file::detail {
namespace {

// The references must outlive the Writer; scratch is reused for every protected value instead of
// being allocated per field.
struct Writer {
  InnerStream& stream;
  PageText& out;
  secret::Bytes scratch;  // one protected value at a time, XOR'ed with the stream

  // The plain bytes are copied into scratch and XOR'ed there, so the caller's buffer is left as it
  // was. For example, "secret" takes the next 6 stream bytes and becomes 8 Base64 characters.
  void protected_value(std::span<const std::uint8_t> plain) {
    if (plain.empty()) {
      out += "<Value Protected=\"True\"/>";  // an empty value consumes no stream bytes
      return;
    }
    scratch.assign(plain.begin(), plain.end());
    stream.apply(scratch.data(), scratch.size());
    out += "<Value Protected=\"True\">";
    append_base64(out, scratch);
    out += "</Value>";
  }

  void field(const Field& f) {
    out += "<String><Key>";
    append_escaped(out, f.key);
    out += "</Key>";
    if (const auto* text = std::get_if<std::string>(&f.value)) {
      // append_element writes <Value/> when escaping would leave nothing, so a value of only
      // dropped characters reads back empty.
      append_element(out, "Value", *text);
    } else if (const auto* secret = std::get_if<secret::SecretBytes>(&f.value)) {
      protected_value(secret->bytes());
    } else {
      protected_value(std::get<RawBytes>(f.value).bytes);  // only a protected value carries any byte
    }
    out += "</String>";
  }

  void entry(const Entry& e, bool in_history) {
    out += "<Entry><UUID>";
    append_uuid(out, e.uuid());
    out += "</UUID>";
    out += Access::kept_before(e);
    for (const Field& f : e.fields()) field(f);
    out += Access::kept_after(e);
    // Only top-level entries write History; old entries are written with in_history set, so their
    // own histories are never nested. An empty history is written only when Access reports the
    // element was there.
    if (!in_history && (Access::history_element(e) || !e.history().empty())) {
      if (e.history().empty()) {
        out += "<History/>";
      } else {
        out += "<History>";
        for (const Entry& old : e.history()) entry(old, true);
        out += "</History>";
      }
    }
    out += "</Entry>";
  }

  void group(const Group& g) {
    out += "<Group><UUID>";
    append_uuid(out, g.uuid());
    out += "</UUID>";
    append_element(out, "Name", g.name());
    // The kept text follows Name, so UUID and Name always come first in a written group.
    out += Access::kept_before(g);
    for (const Node& child : g.children()) {
      if (const auto* e = std::get_if<Entry>(&child))
        entry(*e, false);
      else
        group(std::get<Group>(child));
    }
    out += Access::kept_after(g);
    out += "</Group>";
  }
};

}  // namespace

void write_xml(const Database& db, InnerStream& stream, PageText& out) {
  out += "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>";
  out += Access::meta(db);
  out += "</Meta><Root>";
  // scratch starts empty; the stream is advanced only by protected_value, in document order.
  Writer w{stream, out, {}};
  w.group(db.root());
  out += Access::root_kept(db);
  out += "</Root>";
  out += Access::top_kept(db);
  out += "</KeePassFile>";
}

}  // namespace velkar::kdbx_file::detail
