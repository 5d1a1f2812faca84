/*
 * Walks an XML buffer in place and turns it into start, end, text, done and error events. The
 * constructor rejects a NUL byte and skips a UTF-8 byte order mark. Each next() call looks at the
 * byte at p_ and either returns text, skips a declaration, comment or doctype, or hands off to
 * start_tag or end_tag. The names of open elements are copied into open_names_, so end tags can be
 * matched without keeping views into the buffer. An empty-element tag sets pending_end_, so the
 * next call returns its end before reading on. Only the first failure is recorded; every later
 * next() answers error.
 */
#include "platform/kdbx_file/detail/xml_pull.h"

#include <cstring>

namespace velkar::kdbx_file::detail {
namespace {

// Far deeper than any KeePass database; the readers above stop much earlier.
constexpr std::size_t kMaxOpenElements = 4096;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Any byte that is not a delimiter counts, so UTF-8 bytes of non-ASCII names pass; names are not
// checked against XML's full name rules.
bool is_name_char(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '/':
    case '>':
    case '<':
    case '=':
    case '"':
    case '\'':
    case '&':
    case '\0':
      return false;
    default:
      return true;
  }
}

bool starts_with(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Answers null when `what` is absent, not `end`, so callers can tell a missing terminator apart.
char* find(char* p, char* end, std::string_view what) {
  const std::string_view in(p, static_cast<std::size_t>(end - p));
  const std::size_t at = in.find(what);
  return at == std::string_view::npos ? nullptr : p + at;
}

char* find_char(char* p, char* end, char c) {
  return static_cast<char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// Writes the UTF-8 form of `cp` at `out`; answers the number of bytes.
std::size_t put_utf8(char32_t cp, char* out) {
  // For example, cp 0xE9 becomes the two bytes 0xC3 0xA9.
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The reference at `amp` (which points at '&'), written at `out` (never after `amp`); answers how many
// input bytes it took, or 0 when it is no reference this reader knows (it then stays as written).
// The UTF-8 form of a character reference is never longer than the reference itself.
std::size_t decode_reference(const char* amp, const char* end, char*& out) {
  const char* semi = nullptr;
  // The search for ';' stops 12 bytes past '&', so the longest name taken has 11 characters, e.g.
  // "#x10FFFF" fits.
  for (const char* q = amp + 1; q < end && q - amp <= 12; ++q)
    if (*q == ';') {
      semi = q;
      break;
    }
  if (semi == nullptr) return 0;
  const std::string_view name(amp + 1, static_cast<std::size_t>(semi - amp - 1));
  // The count includes the '&' and the ';'.
  const std::size_t taken = name.size() + 2;
  char c = 0;
  if (name == "lt")
    c = '<';
  else if (name == "gt")
    c = '>';
  else if (name == "amp")
    c = '&';
  else if (name == "quot")
    c = '"';
  else if (name == "apos")
    c = '\'';
  if (c != 0) {
    *out++ = c;
    return taken;
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  char32_t cp = 0;
  for (const char d : digits) {
    unsigned v;
    if (d >= '0' && d <= '9')
      v = static_cast<unsigned>(d - '0');
    else if (hex && d >= 'a' && d <= 'f')
      v = static_cast<unsigned>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F')
      v = static_cast<unsigned>(d - 'A' + 10);
    else
      return 0;
    cp = cp * (hex ? 16 : 10) + v;
    // Checked after every digit, so a long digit run stops before cp can grow past the Unicode
    // range.
    if (cp > 0x10FFFF) return 0;
  }
  // NUL and surrogate code points are not characters, so such a reference stays as written.
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // "&#233;" takes 6 input bytes and writes 2, and "&#x10000;" takes 9 and writes 4, so output
  // never overtakes the bytes still to be read.
  out += put_utf8(cp, out);
  return taken;
}

// Line ends to LF, in place; answers the new end.
char* normalise_line_ends(char* b, char* e) {
  // Without a CR the run is left untouched and no bytes are moved.
  char* q = find_char(b, e, '\r');
  if (q == nullptr) return e;
  char* out = q;
  while (q < e) {
    if (*q == '\r') {
      *out++ = '\n';
      ++q;
      // CRLF becomes one LF and a lone CR becomes LF, so the text can only shrink.
      if (q < e && *q == '\n') ++q;
    } else {
      *out++ = *q++;
    }
  }
  return out;
}

// References and line ends, in place; answers the new end.
char* decode(char* b, char* e) {
  // Copying starts at the first '&' or CR; the bytes before either are already where they belong.
  char* amp = find_char(b, e, '&');
  char* cr = find_char(b, e, '\r');
  if (amp == nullptr && cr == nullptr) return e;
  char* q = amp == nullptr ? cr : cr == nullptr ? amp : std::min(amp, cr);
  char* out = q;
  while (q < e) {
    const char c = *q;
    if (c == '\r') {
      *out++ = '\n';
      ++q;
      if (q < e && *q == '\n') ++q;
    } else if (c == '&') {
      if (const std::size_t taken = decode_reference(q, e, out))
        q += taken;
      else
        *out++ = *q++;
    } else {
      *out++ = *q++;
    }
  }
  return out;
}

}  // namespace

XmlPull::XmlPull(std::span<std::uint8_t> buffer)
    : begin_(reinterpret_cast<char*>(buffer.data())),
      p_(begin_),
      end_(begin_ + buffer.size()),
      token_(begin_) {
  if (buffer.empty()) return;
  // The constructor cannot return a failure, so it records one; the first next() then answers
  // error.
  if (const char* nul = static_cast<const char*>(std::memchr(begin_, 0, buffer.size())))
    fail("a NUL character", nul);
  // begin_ stays at the true start, so error offsets count the mark's bytes too.
  if (starts_with(p_, end_, "\xEF\xBB\xBF")) p_ += 3;
}

XmlPull::Event XmlPull::fail(const char* what, const char* where) {
  if (!failed_) {
    failed_ = true;
    error_ = std::string(what) + " at offset " + std::to_string(where - begin_);
  }
  return Event::error;
}

void XmlPull::push_name(std::string_view name) {
  // For example, with KeePassFile and Meta open, open_names_ is "KeePassFileMeta" and open_starts_
  // is {0, 11}.
  open_starts_.push_back(static_cast<std::uint32_t>(open_names_.size()));
  open_names_.append(name);
}

XmlPull::Event XmlPull::next() {
  if (failed_) return Event::error;
  // Closes the element of an empty-element tag, popping its name just as end_tag does.
  if (pending_end_) {
    pending_end_ = false;
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    return Event::end;
  }
  while (true) {
    // Set before each piece of markup, so token_start() names where the event's markup began, even
    // after skipped comments.
    token_ = p_;
    if (p_ == end_) {
      if (!open_starts_.empty()) return fail("the document ends inside an element", p_);
      if (!seen_root_) return fail("no document element", p_);
      return Event::done;
    }
    if (*p_ != '<') {
      char* lt = find_char(p_, end_, '<');
      if (lt == nullptr) lt = end_;
      // Before and after the document element only whitespace is allowed; it is passed over, not
      // reported.
      if (open_starts_.empty()) {
        for (const char* q = p_; q < lt; ++q)
          if (!is_space(*q)) return fail("text outside the document element", q);
        p_ = lt;
        continue;
      }
      // The decoded text may be shorter than the raw run; text_ covers only the decoded part.
      char* text_end = decode(p_, lt);
      text_ = {p_, static_cast<std::size_t>(text_end - p_)};
      p_ = lt;
      return Event::text;
    }
    if (starts_with(p_, end_, "<?")) {
      if (!skip_past(2, "?>")) return fail("an unterminated processing instruction", token_);
      continue;
    }
    if (starts_with(p_, end_, "<!--")) {
      if (!skip_past(4, "-->")) return fail("an unterminated comment", token_);
      continue;
    }
    if (starts_with(p_, end_, "<![CDATA[")) {
      if (open_starts_.empty()) return fail("character data outside the document element", p_);
      char* b = p_ + 9;
      char* e = find(b, end_, "]]>");
      if (e == nullptr) return fail("an unterminated CDATA section", p_);
      // Character data in a CDATA section gets its line ends normalised but no references decoded.
      text_ = {b, static_cast<std::size_t>(normalise_line_ends(b, e) - b)};
      p_ = e + 3;
      return Event::text;
    }
    if (starts_with(p_, end_, "<!DOCTYPE")) {
      // A document type declaration is only allowed before the document element begins.
      if (seen_root_) return fail("a document type declaration after the document element began", p_);
      if (!skip_doctype()) return fail("an unterminated document type declaration", token_);
      continue;
    }
    if (starts_with(p_, end_, "<!")) return fail("unknown markup", p_);
    if (starts_with(p_, end_, "</")) return end_tag();
    return start_tag();
  }
}

bool XmlPull::skip_past(std::size_t opener, std::string_view terminator) {
  char* at = find(p_ + opener, end_, terminator);
  if (at == nullptr) return false;
  p_ = at + terminator.size();
  return true;
}

bool XmlPull::skip_doctype() {
  // Brackets track an internal subset and quotes hide '>' and brackets, so in <!DOCTYPE x
  // [<!ENTITY a ">">]> the end is the last '>'.
  int brackets = 0;
  char quote = 0;
  for (char* q = p_ + 9; q < end_; ++q) {
    const char c = *q;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      p_ = q + 1;
      return true;
    }
  }
  return false;
}

XmlPull::Event XmlPull::start_tag() {
  // Once the document element has closed, another start tag would be a second root.
  if (seen_root_ && open_starts_.empty()) return fail("a second document element", p_);
  char* q = p_ + 1;
  char* const name_begin = q;
  while (q < end_ && is_name_char(*q)) ++q;
  if (q == name_begin) return fail("a tag without a name", p_);
  name_ = {name_begin, static_cast<std::size_t>(q - name_begin)};
  attributes_.clear();
  while (true) {
    char* const space = q;
    while (q < end_ && is_space(*q)) ++q;
    if (q == end_) return fail("an unterminated start tag", token_);
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (q + 1 < end_ && q[1] == '>') {
        q += 2;
        pending_end_ = true;
        break;
      }
      return fail("a malformed start tag", q);
    }
    // An attribute must follow whitespace: in <a b="1"c="2"> the parse fails at c.
    if (q == space) return fail("a malformed start tag", q);
    char* const attribute_name = q;
    while (q < end_ && is_name_char(*q)) ++q;
    if (q == attribute_name) return fail("a malformed attribute", q);
    const std::string_view name(attribute_name, static_cast<std::size_t>(q - attribute_name));
    while (q < end_ && is_space(*q)) ++q;
    if (q == end_ || *q != '=') return fail("an attribute without a value", attribute_name);
    ++q;
    while (q < end_ && is_space(*q)) ++q;
    if (q == end_ || (*q != '"' && *q != '\'')) return fail("an attribute value without quotes", q);
    const char quote = *q++;
    char* const value_end = find_char(q, end_, quote);
    if (value_end == nullptr) return fail("an unterminated attribute value", q - 1);
    if (char* lt = find_char(q, value_end, '<')) return fail("a '<' in an attribute value", lt);
    // Decoding only shrinks the value, so the closing quote at value_end stays put and scanning
    // resumes after it.
    char* const decoded_end = decode(q, value_end);
    attributes_.push_back({name, {q, static_cast<std::size_t>(decoded_end - q)}});
    q = value_end + 1;
  }
  // The depth limit is checked only after the whole tag parsed, so a failure here points at the
  // tag's start.
  if (open_starts_.size() >= kMaxOpenElements) return fail("elements nested too deeply", p_);
  p_ = q;
  seen_root_ = true;
  push_name(name_);
  return Event::start;
}

XmlPull::Event XmlPull::end_tag() {
  char* q = p_ + 2;
  char* const name_begin = q;
  while (q < end_ && is_name_char(*q)) ++q;
  const std::string_view name(name_begin, static_cast<std::size_t>(q - name_begin));
  while (q < end_ && is_space(*q)) ++q;
  if (q == end_ || *q != '>') return fail("a malformed end tag", p_);
  if (open_starts_.empty()) return fail("an end tag without a start tag", p_);
  // "</>" yields an empty name, which never matches, since start_tag refuses a tag without a name.
  if (std::string_view(open_names_).substr(open_starts_.back()) != name)
    return fail("an end tag that does not match its start tag", p_);
  open_names_.resize(open_starts_.back());
  open_starts_.pop_back();
  // name_ views the buffer here, not the copied name that was just dropped.
  name_ = name;
  p_ = q + 1;
  return Event::end;
}

}  // namespace velkar::kdbx_file::detail
