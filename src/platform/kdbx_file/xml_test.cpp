// The XML of a database to the model and back: what is modelled, what is kept as compact XML, how text
// is decoded, and how malformed documents fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/xml.h"
#include "platform/secret/page_buffer.h"

namespace velkar::kdbx_file {
namespace {

using namespace detail;

// One fixed key shared by every helper. protect, parse and written each start a fresh stream from
// it, so they all see the same keystream from its start.
const std::vector<std::uint8_t> kStreamKey(64, 7);

// The Base64 of each plaintext under the inner stream, in document order.
std::vector<std::string> protect(std::initializer_list<std::string_view> plains) {
  // The stream runs on from one value to the next, so protected values only decrypt when the
  // document has them in the order they were passed here.
  detail::InnerStream stream(kdbx_file::InnerStream::chacha20, kStreamKey);
  std::vector<std::string> out;
  for (const std::string_view p : plains) {
    secret::Bytes b(p.begin(), p.end());
    stream.apply(b.data(), b.size());
    std::string text;
    append_base64(text, b);
    out.push_back(text);
  }
  return out;
}

// A fresh stream for each call, like protect, so values made by protect decrypt when the document
// has them in the same order.
std::expected<Database, std::string> parse(std::string_view xml, const XmlReadOptions& options = {}) {
  std::vector<std::uint8_t> buffer(xml.begin(), xml.end());
  detail::InnerStream stream(kdbx_file::InnerStream::chacha20, kStreamKey);
  Database db;
  if (auto ok = read_xml(buffer, stream, options, db); !ok) return std::unexpected(ok.error());
  return db;
}

// The document as our writer puts it, without its declaration line.
std::string written(const Database& db) {
  detail::InnerStream stream(kdbx_file::InnerStream::chacha20, kStreamKey);
  PageText out;
  write_xml(db, stream, out);
  const std::string text(out.data(), out.size());
  // find returns the first newline. If there were none, npos + 1 would wrap to 0 and the whole
  // text would be kept.
  return text.substr(text.find('\n') + 1);
}

// Reduces a field to one string for comparison: plain text as it is, protected bytes behind
// "protected:", a missing key as "<missing>", and any other value kind as "<raw>".
std::string plain(const Entry& e, std::string_view key) {
  const FieldValue* v = e.field(key);
  if (v == nullptr) return "<missing>";
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  if (const auto* b = std::get_if<secret::SecretBytes>(v)) return "protected:" + std::string(b->view());
  return "<raw>";
}

// at throws on a bad index, and std::get throws on a group, so a wrong shape fails the test
// instead of reading out of range.
const Entry& entry_at(const Group& g, std::size_t i) {
  return std::get<Entry>(g.children().at(i));
}

TEST(XmlDocument, ModelsGroupsEntriesAndFieldsAndKeepsTheRestCompact) {
  const auto p = protect({"s3cret", "old secret"});
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      "<!-- written by hand -->\n"
      "<KeePassFile>\n"
      "  <Meta>\n"
      "    <Generator>Test &amp; Co</Generator>\n"
      "    <DatabaseName><![CDATA[a <b> & c]]></DatabaseName>\n"
      "    <CustomData><Item><Key>k</Key><Value>  </Value></Item></CustomData>\n"
      "    <Unknown attr=\"x &quot;y&quot; &lt;z&gt;\" other='single'>mixed<b/>tail</Unknown>\n"
      "  </Meta>\n"
      "  <Root>\n"
      "    <Group>\n"
      "      <UUID>AAECAwQFBgcICQoLDA0ODw==</UUID>\n"
      "      <Name>Root &#x263A;</Name>\n"
      "      <IconID>48</IconID>\n"
      "      <Entry>\n"
      "        <UUID>EBESExQVFhcYGRobHB0eHw==</UUID>\n"
      "        <Times>\n          <Expires>False</Expires>\n        </Times>\n"
      "        <String><Key>Title</Key><Value>line1&#13;&#10;line2\r\nline3</Value></String>\n"
      "        <String><Key>Password</Key><Value Protected=\"True\">" +
      p[0] +
      "</Value></String>\n"
      "        <String><Key>Empty</Key><Value/></String>\n"
      "        <AutoType><Enabled>True</Enabled></AutoType>\n"
      "        <History>\n"
      "          <Entry><UUID>EBESExQVFhcYGRobHB0eHw==</UUID><String><Key>Password</Key>"
      "<Value Protected=\"true\">" +
      p[1] +
      "</Value></String></Entry>\n"
      "        </History>\n"
      "      </Entry>\n"
      "      <Group><UUID>ICEiIyQlJicoKSorLC0uLw==</UUID><Name>Sub</Name></Group>\n"
      "      <Entry><UUID>MDEyMzQ1Njc4OTo7PD0+Pw==</UUID></Entry>\n"
      "    </Group>\n"
      "    <DeletedObjects/>\n"
      "  </Root>\n"
      "</KeePassFile>\n"
      "<!-- trailing comments are fine -->\n";
  // The document has a byte-order mark, a declaration, comments before and after the root,
  // entities, CDATA, custom data, an unknown element with mixed content, and an entry with
  // history.
  auto db = parse(xml);
  ASSERT_TRUE(db) << db.error();

  const Group& root = db->root();
  // The character reference in the name is decoded to its UTF-8 form.
  EXPECT_EQ(root.name(), "Root \u263A");
  EXPECT_EQ(uuid_hex(root.uuid()), "000102030405060708090a0b0c0d0e0f");
  ASSERT_EQ(root.children().size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Entry>(root.children()[0]));
  ASSERT_TRUE(std::holds_alternative<Group>(root.children()[1]));
  ASSERT_TRUE(std::holds_alternative<Entry>(root.children()[2]));
  const Entry& first = entry_at(root, 0);
  // The character references for CR LF survive as written, while the literal CR LF in the source
  // becomes LF.
  EXPECT_EQ(plain(first, "Title"), "line1\r\nline2\nline3");
  // Protected values come back decrypted and held as secret bytes, both in the entry and in its
  // history.
  EXPECT_EQ(plain(first, "Password"), "protected:s3cret");
  EXPECT_EQ(plain(first, "Empty"), "");
  ASSERT_EQ(first.history().size(), 1u);
  EXPECT_EQ(plain(first.history()[0], "Password"), "protected:old secret");
  EXPECT_EQ(std::get<Group>(root.children()[1]).name(), "Sub");
  // An entry with only a UUID has no fields.
  EXPECT_TRUE(entry_at(root, 2).fields().empty());

  // The writer drops the BOM, comments and whitespace between elements. CDATA becomes escaped
  // text, single quotes become double quotes and "true" becomes "True". The CR kept in Title is
  // written as &#13;, so it survives the next read.
  EXPECT_EQ(written(*db),
            "<KeePassFile><Meta><Generator>Test &amp; Co</Generator><DatabaseName>a &lt;b&gt; &amp; c"
            "</DatabaseName><CustomData><Item><Key>k</Key><Value>  </Value></Item></CustomData>"
            "<Unknown attr=\"x &quot;y&quot; &lt;z&gt;\" other=\"single\">mixed<b/>tail</Unknown></Meta>"
            "<Root><Group><UUID>AAECAwQFBgcICQoLDA0ODw==</UUID><Name>Root \u263A</Name><IconID>48</IconID>"
            "<Entry><UUID>EBESExQVFhcYGRobHB0eHw==</UUID><Times><Expires>False</Expires></Times>"
            "<String><Key>Title</Key><Value>line1&#13;\nline2\nline3</Value></String>"
            "<String><Key>Password</Key><Value Protected=\"True\">" +
                p[0] +
                "</Value></String>"
                "<String><Key>Empty</Key><Value/></String><AutoType><Enabled>True</Enabled></AutoType>"
                "<History><Entry><UUID>EBESExQVFhcYGRobHB0eHw==</UUID><String><Key>Password</Key>"
                "<Value Protected=\"True\">" +
                p[1] +
                "</Value></String></Entry></History></Entry>"
                "<Group><UUID>ICEiIyQlJicoKSorLC0uLw==</UUID><Name>Sub</Name></Group>"
                "<Entry><UUID>MDEyMzQ1Njc4OTo7PD0+Pw==</UUID></Entry></Group><DeletedObjects/></Root>"
                "</KeePassFile>");
}

TEST(XmlDocument, DecodesFieldTextAsXmlDefinesIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a&lt;b&gt;c&amp;d&quot;e&apos;f", "a<b>c&d\"e'f"},
      {"&#65;&#x42;&#x1F600;&#233;", "AB\xF0\x9F\x98\x80\xC3\xA9"},
      {"&unknown; &amp alone & &#xD800; &#0;", "&unknown; &amp alone & &#xD800; &#0;"},  // kept as written
      {"<![CDATA[<raw> &amp;]]>", "<raw> &amp;"},
      {"one<!-- note -->two<![CDATA[three]]>", "onetwothree"},
      {"a\r\nb\rc<![CDATA[d\r\ne]]>",
       "a\nb\nc"
       "d\ne"},
      {"   ", "   "},
      {"", ""},
  };
  // Each value becomes the only field of one entry and is read back through plain.
  for (const auto& [value, expected] : cases) {
    auto db = parse("<KeePassFile><Root><Group><Entry><String><Key>K</Key><Value>" + std::string(value) +
                    "</Value></String></Entry></Group></Root></KeePassFile>");
    ASSERT_TRUE(db) << value << ": " << db.error();
    EXPECT_EQ(plain(entry_at(db->root(), 0), "K"), expected) << value;
  }
}

TEST(XmlDocument, RepeatedKeysMergeAndStringsWithoutKeyLoseNothing) {
  const auto p = protect({"first", "kept"});
  // A repeated key keeps its first place but takes the later value. A key with a control character
  // is stored as the writer would write it, so it merges into B. A String without a Key is not a
  // field but is kept as XML.
  auto db = parse(
      "<KeePassFile><Root><Group><Entry>"
      "<String><Key>A</Key><Value Protected=\"True\">" +
      p[0] +
      "</Value></String>"
      "<String><Key>B</Key><Value>b</Value></String>"
      "<String><Key>A</Key><Value>again</Value></String>"
      "<String><Key>B\x01</Key><Value>b as written</Value></String>"
      "<String><Value Protected=\"True\" Note=\"n\">" +
      p[1] +
      "</Value><Extra>1</Extra></String>"
      "</Entry></Group></Root></KeePassFile>");
  ASSERT_TRUE(db) << db.error();
  const Entry& e = entry_at(db->root(), 0);
  // Exactly two fields remain, A and B. The keyless String adds none.
  ASSERT_EQ(e.fields().size(), 2u);
  EXPECT_EQ(e.fields()[0].key, "A");  // the later value, in the first place
  EXPECT_EQ(plain(e, "A"), "again");
  EXPECT_EQ(plain(e, "B"), "b as written");  // the key as our writer would write it
  const std::string out = written(*db);
  // The keyless String comes back with its other attribute and its extra element, but its value is
  // written without the Protected attribute.
  EXPECT_NE(out.find("<String><Value Note=\"n\">a2VwdA==</Value><Extra>1</Extra></String></Entry>"),
            std::string::npos)
      << out;
}

// Bytes XML 1.0 cannot hold, such as control characters and invalid UTF-8, are written as nothing.
// A whitespace-only CDATA next to an element is dropped. The written text must then read and write
// back to itself.
TEST(XmlDocument, TextXmlCannotCarryIsWrittenAsNothingSoItReadsBackTheSame) {
  auto db = parse(
      "<KeePassFile><Meta><X>\x01\xFF</X><Y><![CDATA[ ]]><z/></Y></Meta><Root><Group><Name>\x02</Name><Entry>"
      "<String><Key>K</Key><Value>\x01\xFF</Value></String></Entry></Group></Root></KeePassFile>");
  ASSERT_TRUE(db) << db.error();
  const std::string once = written(*db);
  EXPECT_NE(once.find("<Meta><X/><Y><z/></Y></Meta>"), std::string::npos) << once;
  EXPECT_NE(once.find("<Name/>"), std::string::npos) << once;
  EXPECT_NE(once.find("<String><Key>K</Key><Value/></String>"), std::string::npos) << once;
  auto again = parse(once);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(written(*again), once);
}

// Builds depth start tags of one name, then inner, then the matching end tags.
std::string nested(std::string_view name, int depth, std::string_view inner = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<" + std::string(name) + ">";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</" + std::string(name) + ">";
  return s;
}

// Syntax errors name the byte offset where parsing stopped. For example, the unmatched end tag
// starts at 13 + 6 + 7 = 26, and the unfinished document ends at its length, 19. Errors in the
// model's shape, such as the root, Base64, history or nesting, give no offset.
TEST(XmlDocument, MalformedOrUnusableDocumentsFailWithTheirReason) {
  const std::string history_in_history =
      "<KeePassFile><Root><Group><Entry><History><Entry><History/></Entry></History></Entry></Group></Root>"
      "</KeePassFile>";
  const std::pair<std::string, std::string> cases[] = {
      {"", "the database XML is malformed (no document element at offset 0)"},
      {"<KeePassFile><Root>",
       "the database XML is malformed (the document ends inside an element at offset 19)"},
      {"<KeePassFile><Root><Group></Root></KeePassFile>",
       "the database XML is malformed (an end tag that does not match its start tag at offset 26)"},
      {"<KeePassFile/><Other/>", "the database XML is malformed (a second document element at offset 14)"},
      {"<KeePassFile/>trailing",
       "the database XML is malformed (text outside the document element at offset 14)"},
      {"<KeePassFile a=b/>",
       "the database XML is malformed (an attribute value without quotes at offset 15)"},
      {"<KeePassFile a=\"<\"/>", "the database XML is malformed (a '<' in an attribute value at offset 16)"},
      {"<KeePassFile><!-- open", "the database XML is malformed (an unterminated comment at offset 13)"},
      {"<KeePassFile><Root><![CDATA[x</Root></KeePassFile>",
       "the database XML is malformed (an unterminated CDATA section at offset 19)"},
      {std::string("<KeePassFile>\0</KeePassFile>", 28),
       "the database XML is malformed (a NUL character at offset 13)"},
      {"<KeePassFile><Root><Group><Name>" + nested("a", 5000) + "</Name></Group></Root></KeePassFile>",
       "the database XML is malformed (elements nested too deeply at offset 12308)"},
      {"<Other/>", "the XML is not a KeePass database"},
      {"<KeePassFile><Meta/></KeePassFile>", "the database has no root group"},
      {"<KeePassFile><Root><Group/><Group/></Root></KeePassFile>",
       "the database has more than one root group"},
      {"<KeePassFile><Root><Group><Entry><String><Key>K</Key><Value Protected=\"True\">*not base64*</Value>"
       "</String></Entry></Group></Root></KeePassFile>",
       "a protected value is not valid Base64"},
      {history_in_history, "a history entry holds a history of its own"},
      {"<KeePassFile><Root>" + nested("Group", 300) + "</Root></KeePassFile>",
       "the groups are nested too deeply"},
      {"<KeePassFile><Meta>" + nested("x", 300) + "</Meta><Root><Group/></Root></KeePassFile>",
       "the XML is nested too deeply"},
  };
  // Every case must fail with exactly its message; the first 80 bytes of the input label a
  // failure.
  for (const auto& [xml, expected] : cases) {
    auto db = parse(xml);
    ASSERT_FALSE(db) << xml.substr(0, 80);
    EXPECT_EQ(db.error(), expected) << xml.substr(0, 80);
  }
}

// What went back to the system while reading, through the zeroing storage's release hook.
std::size_t released_bytes = 0;
// Adds up the size of every release reported through the hook; the test sets it to zero before
// reading.
void count_release(const void*, std::size_t size) {
  released_bytes += size;
}

// 4000 entries of more than 600 bytes each make a document over 2 MiB. Read from a consumable
// PageBuffer, more than 1 MiB must go back through the release hook before read_xml returns, and
// sampled entries at both ends and in the middle must still read correctly.
TEST(XmlDocument, ALargeDocumentInPagesIsHandedBackAsItIsRead) {
  std::string xml = "<KeePassFile><Meta><Generator>g</Generator></Meta><Root><Group><Name>Root</Name>";
  const int entries = 4000;
  std::vector<std::string> plains;
  for (int i = 0; i < entries; ++i) plains.push_back("secret number " + std::to_string(i));
  // One stream for all entries, in document order, to match the single stream the reader applies
  // across the document.
  detail::InnerStream stream(kdbx_file::InnerStream::chacha20, kStreamKey);
  for (int i = 0; i < entries; ++i) {
    secret::Bytes b(plains[i].begin(), plains[i].end());
    stream.apply(b.data(), b.size());
    std::string cipher;
    append_base64(cipher, b);
    xml +=
        "<Entry><Times><LastModificationTime>2026-01-01T00:00:00Z</LastModificationTime></Times>"
        "<String><Key>Title</Key><Value>entry " +
        std::to_string(i) + std::string(600, '.') +
        "</Value></String><String><Key>Password</Key><Value Protected=\"True\">" + cipher +
        "</Value></String></Entry>";
  }
  xml += "</Group></Root></KeePassFile>";
  ASSERT_GT(xml.size(), std::size_t{2} << 20);

  secret::PageBuffer buffer(xml.size());
  std::copy(xml.begin(), xml.end(), buffer.data());
  XmlReadOptions options;
  options.consumable = &buffer;
  released_bytes = 0;
  // The hook is global, so it is installed only around read_xml and removed before any assertion
  // can end the test early.
  secret::set_release_hook(count_release);
  detail::InnerStream reading(kdbx_file::InnerStream::chacha20, kStreamKey);
  Database db;
  const auto ok = read_xml(buffer.bytes(), reading, options, db);
  // Copied before the hook is removed, so that later releases, such as the buffer's own, are not
  // counted.
  const std::size_t released_while_reading = released_bytes;
  secret::set_release_hook(nullptr);
  ASSERT_TRUE(ok) << ok.error();

  EXPECT_GT(released_while_reading, std::size_t{1} << 20);
  ASSERT_EQ(db.root().children().size(), static_cast<std::size_t>(entries));
  for (int i : {0, 1, entries / 2, entries - 1}) {
    const Entry& e = entry_at(db.root(), static_cast<std::size_t>(i));
    EXPECT_EQ(plain(e, "Title"), "entry " + std::to_string(i) + std::string(600, '.'));
    EXPECT_EQ(plain(e, "Password"), "protected:" + plains[i]);
  }
}

}  // namespace
}  // namespace velkar::kdbx_file
