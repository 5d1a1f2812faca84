// The one JSON value model of the program (RFC 8259).
//
// A `Value` is null, a boolean, a signed or unsigned 64-bit integer, a double, a UTF-8 string, an array or
// an object. Objects keep their members in document order and keep repeated names (the request-body form
// of reader.h collapses them, last one wins). A value owns everything below it.
//
// Number kinds as the reader makes them: a number written with a fraction or an exponent is `floating` even
// when whole (14.0, 1e1); an integer that fits u64 and is not negative is `uint64`; a negative one that fits
// i64 is `int64`; any other integer is `floating`.
//
// Values read from text carry the place in the text where they end (see `Position`), so that readers of
// typed data can say where a refused value stands; values built in code have no position.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velkar::json {

// A place in a text: `line` counts from 1; `column` is the 1-based byte column of the last character read
// on that line (0 when nothing of the line was read yet). `line == 0` means "not from a text".
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(Position, Position) = default;
};

enum class Kind : std::uint8_t { null, boolean, int64, uint64, floating, string, array, object };

struct Member;
class Value;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  // Bodies after `Member`: an object's member type must be complete where a constructor is defined.
  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I n);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_int64() const { return kind() == Kind::int64; }
  bool is_uint64() const { return kind() == Kind::uint64; }
  bool is_floating() const { return kind() == Kind::floating; }
  bool is_number() const {
    return kind() == Kind::int64 || kind() == Kind::uint64 || kind() == Kind::floating;
  }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors abort on the wrong kind; ask `kind()` first (or use the typed readers of typed.h).
  bool as_bool() const { return get<bool>(); }
  std::int64_t as_int64() const { return get<std::int64_t>(); }
  std::uint64_t as_uint64() const { return get<std::uint64_t>(); }
  double as_double() const { return get<double>(); }
  const std::string& as_string() const { return get<std::string>(); }
  std::string& as_string() { return get<std::string>(); }
  const Array& as_array() const { return get<Array>(); }
  Array& as_array() { return get<Array>(); }
  const Object& as_object() const { return get<Object>(); }
  Object& as_object() { return get<Object>(); }

  // The value of the LAST member named `name` of an object (a request body holds each name once), or
  // nullptr when there is none or this is not an object.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);

  // Where this value ends in the text it was read from; line 0 for values built in code.
  Position position() const { return position_; }
  void set_position(Position p) { position_ = p; }

  // Same kind and content, members in the same order. Positions are not compared. An int64 and a uint64
  // are different values even when both hold zero-or-more (the reader never makes a non-negative int64).
  friend bool operator==(const Value& a, const Value& b);

 private:
  // Asking for the wrong kind is a broken invariant: it aborts, also in release builds.
  template <class T>
  const T& get() const {
    const T* p = std::get_if<T>(&data_);
    if (!p) std::abort();
    return *p;
  }
  template <class T>
  T& get() {
    T* p = std::get_if<T>(&data_);
    if (!p) std::abort();
    return *p;
  }

  // Alternatives in the order of `Kind`.
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
  Position position_;
};

struct Member {
  std::string name;
  Value value;
  Position name_position;  // where the name's closing quote stands; line 0 when built in code
  friend bool operator==(const Member& a, const Member& b) { return a.name == b.name && a.value == b.value; }
};

// Calls `f(std::string&)` on every member name and string value at or below `value`, so that a request
// that carried a secret can be wiped (secret::wipe) before it is released. Copies the reader made while
// it worked are not reached: it keeps none on the heap, though short strings move through its stack.
template <class F>
void for_each_string(Value& value, F&& f) {
  switch (value.kind()) {
    case Kind::string:
      f(value.as_string());
      return;
    case Kind::array:
      for (Value& e : value.as_array()) for_each_string(e, f);
      return;
    case Kind::object:
      for (Member& m : value.as_object()) {
        f(m.name);
        for_each_string(m.value, f);
      }
      return;
    default:
      return;
  }
}

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value::Value(I n) {
  if constexpr (std::is_signed_v<I>) {
    if (n < 0) {
      data_ = static_cast<std::int64_t>(n);
      return;
    }
  }
  data_ = static_cast<std::uint64_t>(n);
}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

}  // namespace velkar::json
