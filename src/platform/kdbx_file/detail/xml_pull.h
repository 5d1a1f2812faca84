// A pull parser for the XML inside a KeePass database, over a buffer it changes in place: character data
// and attribute values are decoded where they stand (the five entities, character references, line ends
// normalised to LF), so reading copies nothing. The XML declaration, processing instructions, comments and
// a document type declaration are skipped; entities of a DTD are never expanded.
//
// Well-formedness is checked as far as a reader of KeePass files needs: tags nest and match, attributes
// are quoted, markup is terminated, one document element with nothing but whitespace and comments around
// it, no NUL character. An entity reference it does not know is kept as written, as KeePass readers do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkar::kdbx_file::detail {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // decoded
};

class XmlPull {
 public:
  enum class Event {
    start,  // an element begins: name(), attributes()
    end,    // the innermost open element ends (also right after the start of an empty-element tag)
    text,   // character data inside an element: text(), from one run of text or one CDATA section
    done,   // the document ended well
    error,  // error() says what and where; every later call answers error again
  };

  // The buffer must outlive the parser and every view it hands out.
  explicit XmlPull(std::span<std::uint8_t> buffer);

  Event next();

  [[nodiscard]] std::string_view name() const noexcept { return name_; }  // start and end
  // Of the last start event; valid until the next call.
  [[nodiscard]] std::span<const XmlAttribute> attributes() const noexcept { return attributes_; }
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  // "DESCRIPTION at offset N".
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // Where the last event's markup began; nothing before it is looked at again.
  [[nodiscard]] const std::uint8_t* token_start() const noexcept {
    return reinterpret_cast<const std::uint8_t*>(token_);
  }

 private:
  Event fail(const char* what, const char* where);
  Event start_tag();
  Event end_tag();
  bool skip_past(std::size_t opener, std::string_view terminator);  // from p_, past its opener
  bool skip_doctype();
  void push_name(std::string_view name);

  char* begin_;
  char* p_;
  char* end_;
  char* token_;
  std::string_view name_;
  std::string_view text_;
  std::vector<XmlAttribute> attributes_;
  // The names of the open elements, one after another; copied, so that the front of the buffer can go.
  std::string open_names_;
  std::vector<std::uint32_t> open_starts_;
  bool pending_end_ = false;
  bool seen_root_ = false;
  bool failed_ = false;
  std::string error_;
};

}  // namespace velkar::kdbx_file::detail
