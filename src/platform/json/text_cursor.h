// Internal to the JSON layer: the pull reader over a JSON text that both the value reader (reader.h) and
// the record reader (record.h) walk. Not for use outside src/platform/json; its interface may change.
//
// Every reading call returns false (or -1) after recording the first error; the cursor then stays failed.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace velkar::json::detail {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text);

  // Whole values.
  bool read_value(Value& out);  // any JSON value, as a tree
  bool skip_value();            // any well-formed value, dropped
  // After the top value: only whitespace may follow.
  bool finish();

  // Typed member values; a value of another kind is refused with "invalid type: {found}, expected ...".
  bool read_string(std::string& out);
  bool read_optional_string(std::optional<std::string>& out);  // null -> nullopt
  bool read_bool(bool& out);
  bool read_optional_bool(std::optional<bool>& out);  // null -> nullopt
  bool read_i64(std::int64_t& out);                   // the rules of typed.h's read_i64
  bool read_u64(std::uint64_t& out);
  bool read_string_list(std::vector<std::string>& out);

  // Containers. `begin_array` refuses a non-array with "invalid type: {found}, expected {expected}".
  // `next_element` / `next_member` give 1 for another item, 0 after the closing bracket, -1 on error.
  // A member's name is valid until the next call on the cursor.
  int peek();  // the next non-whitespace byte (0-255), -1 at the end of the text
  bool begin_array(std::string_view expected);
  bool begin_object();  // the caller has seen '{' with peek()
  int next_element();
  int next_member(std::string_view& name, Position& name_position);

  // Refuses the value that comes next (consuming a scalar, not a container) as not `expected`.
  bool refuse_value(std::string_view expected);
  // Records `message` at the last character read (or at `at`); always returns false.
  bool fail(std::string message);
  bool fail_at(std::string message, Position at);

  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  // The position of the last character read.
  Position position() const;

 private:
  bool fail_here(std::string message);  // at the next unread character (which is counted as read)
  void skip_whitespace();
  bool enter();  // one nesting level more, bounded
  bool parse_value(Value* out);
  bool parse_literal(std::string_view word);
  bool parse_number(Value* out);
  // Checks a string (the cursor stands on its opening quote) and finds its end; `raw` gets the bytes
  // between the quotes, `escaped` whether any escape needs decoding.
  bool scan_string(std::string_view& raw, bool& escaped);
  bool parse_string(std::string& out);
  bool parse_name(std::string_view& name);
  void describe_next(std::string& found);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  std::size_t depth_ = 0;
  // Per open container: whether an item was read already (so a comma must come first).
  std::bitset<kMaxDepth + 1> has_item_;
  std::string name_buffer_;
  std::vector<Value> value_stack_;    // elements of the open arrays, innermost last
  std::vector<Member> member_stack_;  // members of the open objects, innermost last
  bool failed_ = false;
  Error error_;
};

}  // namespace velkar::json::detail
