/*
 * Carries out record declarations at run time: it reads a record from a text cursor or from a
 * parsed value, writes it, and provides the single-value conversions that the per-member function
 * pointers call. Both readers accept the object form and the array form. In each, the field's
 * `from_text` or `from_value` pointer fills one member of the untyped object, and absent
 * non-required members get `set_default`. Lists of records recurse back into these functions
 * through the field's `nested` shape. Text reading reports errors through the cursor, which
 * supplies positions; value reading only writes a message into `error`.
 */
#include "platform/json/record.h"

#include <cstdlib>

#include "platform/json/typed.h"

namespace velkar::json::detail {
namespace {

// A linear scan in declaration order. The Record constructor makes names unique, so the first
// match is the only one, and -1 marks an unknown name.
int field_index(const RecordShape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i)
    if (shape.fields[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string struct_text(const RecordShape& shape) {
  std::string out = "struct ";
  out += shape.name;
  return out;
}

// Example: a shape named Pair with 2 fields gives "struct Pair with 2 elements", the expected part
// of an invalid-length message.
std::string length_text(const RecordShape& shape) {
  std::string out = struct_text(shape);
  out += " with ";
  out += std::to_string(shape.fields.size());
  out += " elements";
  return out;
}

}  // namespace

// Reached only at run time, where it aborts without printing `why`; inside the consteval Record
// constructor the call itself stops compilation.
void declaration_error(const char* why) {
  (void)why;
  std::abort();
}

// Dispatches on the character `peek` returns: '{' selects the object form, '[' the array form, and
// anything else is refused as "struct X".
bool record_from_text(TextCursor& cursor, const RecordShape& shape, void* object) {
  int c = cursor.peek();
  if (c == '{') {
    if (!cursor.begin_object()) return false;
    // Bit i records that field i has occurred. The limit of 64 fields keeps every shift in range,
    // and a repeat fails at once at the name's position, even when the first value was null.
    std::uint64_t seen = 0;
    std::string_view name;
    Position name_position;
    for (;;) {
      int more = cursor.next_member(name, name_position);
      if (more < 0) return false;
      if (more == 0) break;
      int i = field_index(shape, name);
      // An unknown name's value is still read through, so the cursor ends up after it and the text
      // must still be valid JSON.
      if (i < 0) {
        if (!cursor.skip_value()) return false;
        continue;
      }
      std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return cursor.fail_at(duplicate_field(name), name_position);
      seen |= bit;
      const Field& f = shape.fields[static_cast<std::size_t>(i)];
      if (!f.from_text(cursor, object, f)) return false;
    }
    // After the closing brace, absent fields are checked in declaration order: the first required
    // one gives "missing field", and absent optional or defaulted ones are reset by set_default.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (seen >> i & 1) continue;
      const Field& f = shape.fields[i];
      if (f.presence == Presence::required) return cursor.fail(missing_field(f.name));
      f.set_default(object, f);
    }
    return true;
  }
  if (c == '[') {
    if (!cursor.begin_array(kExpectSequence)) return false;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      int more = cursor.next_element();
      if (more < 0) return false;
      // The array closed early at position i. Fields from i onward are defaulted until the first
      // required one, which fails: for example, ["x"] against two required fields gives invalid
      // length 1.
      if (more == 0) {
        for (std::size_t j = i; j < shape.fields.size(); ++j) {
          const Field& f = shape.fields[j];
          if (f.presence == Presence::required) return cursor.fail(invalid_length(j, length_text(shape)));
          f.set_default(object, f);
        }
        return true;
      }
      const Field& f = shape.fields[i];
      if (!f.from_text(cursor, object, f)) return false;
    }
    // Every field has been filled, so one more element means the array is too long.
    int more = cursor.next_element();
    if (more < 0) return false;
    if (more > 0) {
      cursor.peek();  // report at the surplus element itself
      // The reported column is one past the cursor's position after peek.
      Position at = cursor.position();
      ++at.column;
      return cursor.fail_at(std::string(kTrailingCharacters), at);
    }
    return true;
  }
  return cursor.refuse_value(struct_text(shape));
}

// First collects, for each field, the member value naming it, then converts them in by_name order.
// When several members would be refused, the error is for the one whose name sorts first in bytes,
// not the first in the document.
bool record_from_value(const Value& value, const RecordShape& shape, void* object, std::string& error) {
  const std::size_t n = shape.fields.size();
  if (value.is_object()) {
    // Indexed by field; kMaxRecordMembers bounds the field count, so every index from field_index
    // fits.
    const Value* given[kMaxRecordMembers] = {};
    for (const Member& m : value.as_object()) {
      int i = field_index(shape, m.name);
      if (i >= 0) given[i] = &m.value;  // a repeated name: the last one counts
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = shape.by_name[k];
      if (!given[i]) continue;
      const Field& f = shape.fields[i];
      if (!f.from_value(*given[i], object, f, error)) return false;
    }
    // Missing fields are then handled in declaration order, as in text reading.
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i]) continue;
      const Field& f = shape.fields[i];
      if (f.presence == Presence::required) {
        error = missing_field(f.name);
        return false;
      }
      f.set_default(object, f);
    }
    return true;
  }
  if (value.is_array()) {
    const Array& elements = value.as_array();
    // Fields are read before the surplus check, so a refused element is reported ahead of a
    // too-long array. For example, 3 valid elements for 2 fields give invalid length 3.
    for (std::size_t i = 0; i < n; ++i) {
      const Field& f = shape.fields[i];
      if (i >= elements.size()) {
        if (f.presence == Presence::required) {
          error = invalid_length(i, length_text(shape));
          return false;
        }
        f.set_default(object, f);
        continue;
      }
      if (!f.from_value(elements[i], object, f, error)) return false;
    }
    if (elements.size() > n) {
      error = invalid_length(elements.size(), kExpectFewerElements);
      return false;
    }
    return true;
  }
  error = invalid_type(describe(value), struct_text(shape));
  return false;
}

// Always the object form; each field's `write` decides whether an absent optional is left out or
// written as null.
void write_record(Writer& writer, const RecordShape& shape, const void* object) {
  writer.begin_object();
  for (const Field& f : shape.fields) f.write(writer, object, f);
  writer.end_object();
}

bool check_sequence(const Value& value, std::string& error) {
  if (value.is_array()) return true;
  error = invalid_type(describe(value), kExpectSequence);
  return false;
}

bool string_from_value(const Value& v, std::string& out, std::string& error) {
  if (!v.is_string()) {
    error = invalid_type(describe(v), kExpectString);
    return false;
  }
  out = v.as_string();
  return true;
}

// Null clears the optional; any other value goes into a freshly emplaced string that
// string_from_value fills or refuses.
bool optional_string_from_value(const Value& v, std::optional<std::string>& out, std::string& error) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  return string_from_value(v, out.emplace(), error);
}

bool bool_from_value(const Value& v, bool& out, std::string& error) {
  if (!v.is_bool()) {
    error = invalid_type(describe(v), kExpectBoolean);
    return false;
  }
  out = v.as_bool();
  return true;
}

// Kind and range checks, with their messages, come from read_i64; the error text is moved out
// unchanged.
bool i64_from_value(const Value& v, std::int64_t& out, std::string& error) {
  auto n = read_i64(v);
  if (!n) {
    error = std::move(n.error());
    return false;
  }
  out = *n;
  return true;
}

bool u64_from_value(const Value& v, std::uint64_t& out, std::string& error) {
  auto n = read_u64(v);
  if (!n) {
    error = std::move(n.error());
    return false;
  }
  out = *n;
  return true;
}

bool optional_bool_from_value(const Value& v, std::optional<bool>& out, std::string& error) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  return bool_from_value(v, out.emplace(), error);
}

// Earlier contents are cleared first. The first non-string element ends reading with its error,
// and the elements before it stay in `out`.
bool string_list_from_value(const Value& v, std::vector<std::string>& out, std::string& error) {
  if (!check_sequence(v, error)) return false;
  out.clear();
  out.reserve(v.as_array().size());
  for (const Value& e : v.as_array())
    if (!string_from_value(e, out.emplace_back(), error)) return false;
  return true;
}

}  // namespace velkar::json::detail
