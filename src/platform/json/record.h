// Records read from and written to JSON, derived from one declaration table per record type.
//
// Declare a record's members once, in position order (the order of the array form and of writing):
//
//   struct SecretLocation { std::string where; std::optional<std::string> note; };
//   inline constexpr json::Field kSecretLocationFields[] = {
//       json::required<&SecretLocation::where>("where"),
//       json::optional<&SecretLocation::note>("note"),
//   };
//   inline constexpr json::Record<SecretLocation> kSecretLocation{"SecretLocation", kSecretLocationFields};
//
//   auto list = json::read_record_list(text, kSecretLocation);    // expected<vector<SecretLocation>, string>
//   auto one = json::record_from_value(value, kSecretLocation);   // expected<SecretLocation, string>
//   json::append_record(out, *one, kSecretLocation);              // {"where":"..."}  (absent note left out)
//
// Member rules, chosen by the member's C++ type:
//   required<M>(name)              std::string       a string; null and every other kind refused ("a string")
//                                  bool              true or false; null refused ("a boolean")
//                                  int64_t/uint64_t  an integer in range ("i64"/"u64"; see typed.h)
//                                  vector<string>    an array of strings ("a sequence"; elements "a string")
//   required<M>(name, kNested)     vector<U>         an array of U records, each in either form
//   optional<M>(name)              optional<string>  null or absent -> nullopt; else a string ("a string")
//                                  optional<bool>    null or absent -> nullopt; else true/false ("a boolean")
//   nullable<M>(name)              as optional<M>, but written as null when absent
//   with_default<M>(name, "text")  std::string       absent -> "text"; null refused ("a string")
//   with_default<M>(name)          vector<string>    absent -> empty; null refused ("a sequence")
//   with_default<M>(name, kNested) vector<U>         absent -> empty; null refused ("a sequence")
// A record type must be default-constructible; at most 64 members; names unique.
//
// Two reading modes:
// - From TEXT (read_record, read_record_list): the value must be the whole text (whitespace around it
//   only, else "trailing characters"). Object form: members in document order; unknown names are read as
//   well-formed JSON and dropped; a known name seen again -> "duplicate field `x`" at once (also when the
//   first was null); after '}', the first required member (declaration order) that did not occur ->
//   "missing field `x`". Array form: by position; an array ending at required position p -> "invalid
//   length p, expected struct X with N elements"; surplus elements -> "trailing characters". Anything else
//   -> "invalid type: {found}, expected struct X". Every message ends in " at line L column C", as do the
//   JSON reader's own syntax messages.
// - From a parsed VALUE (record_from_value, record_list_from_value): object members visited in ascending
//   byte order of their names (the last of a repeated name counts; request bodies hold each once); unknown
//   names passed over; the first refused member ends reading; then missing required members as above.
//   Array form by position; surplus elements -> "invalid length {count}, expected fewer elements in
//   array". No position suffix.
// A list reader wants an array ("invalid type: {found}, expected a sequence"); the first refused element
// ends it. A read returns the whole value or an error, never a partly filled one.
//
// Writing: always the object form, members in declaration order, compact; absent optional members are
// left out; lists always written (an empty one as []).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/text_cursor.h"
#include "platform/json/typed.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace velkar::json {

inline constexpr std::size_t kMaxRecordMembers = 64;

enum class Presence : std::uint8_t { required, optional, defaulted };

struct Field;
template <class T>
class Record;

namespace detail {

template <class T>
inline constexpr char kTypeTag = 0;

struct RecordShape {
  std::string_view name;
  std::span<const Field> fields;
  std::array<std::uint8_t, kMaxRecordMembers> by_name{};  // field indices in ascending byte order of names
};

bool record_from_text(TextCursor& cursor, const RecordShape& shape, void* object);
bool record_from_value(const Value& value, const RecordShape& shape, void* object, std::string& error);
void write_record(Writer& writer, const RecordShape& shape, const void* object);
// Refuses a non-array as "invalid type: {found}, expected a sequence".
bool check_sequence(const Value& value, std::string& error);
void declaration_error(const char* why);  // not constexpr: calling it at compile time fails the build

template <auto M>
struct MemberOf;
template <class C, class F, F C::*M>
struct MemberOf<M> {
  using Class = C;
  using Type = F;
};

template <class F>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {
  using Element = U;
};

}  // namespace detail

// One member of a record declaration. Build it with required / optional / with_default below.
struct Field {
  std::string_view name;
  Presence presence = Presence::required;
  const void* owner = nullptr;   // the record type's tag
  const void* nested = nullptr;  // the element record's shape, for lists of records
  std::string_view default_text;
  bool null_when_absent = false;  // written as null instead of left out
  bool (*from_text)(detail::TextCursor&, void* object, const Field&) = nullptr;
  bool (*from_value)(const Value&, void* object, const Field&, std::string& error) = nullptr;
  void (*set_default)(void* object, const Field&) = nullptr;
  void (*write)(Writer&, const void* object, const Field&) = nullptr;
};

template <class T>
class Record {
 public:
  consteval Record(std::string_view name, std::span<const Field> fields) {
    shape_.name = name;
    shape_.fields = fields;
    if (fields.size() > kMaxRecordMembers) detail::declaration_error("too many members");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].owner != &detail::kTypeTag<T>) detail::declaration_error("member of another type");
      for (std::size_t j = 0; j < i; ++j)
        if (fields[j].name == fields[i].name) detail::declaration_error("repeated member name");
      shape_.by_name[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 1; i < fields.size(); ++i)  // insertion sort: a handful of names, at compile time
      for (std::size_t j = i; j > 0 && fields[shape_.by_name[j]].name < fields[shape_.by_name[j - 1]].name;
           --j)
        std::swap(shape_.by_name[j], shape_.by_name[j - 1]);
  }
  constexpr const detail::RecordShape& shape() const { return shape_; }
  constexpr std::string_view name() const { return shape_.name; }
  constexpr std::span<const Field> fields() const { return shape_.fields; }

 private:
  detail::RecordShape shape_;
};

namespace detail {

template <auto M>
struct FieldOps {
  using C = typename MemberOf<M>::Class;
  using F = typename MemberOf<M>::Type;
  static F& member(void* o) { return static_cast<C*>(o)->*M; }
  static const F& member(const void* o) { return static_cast<const C*>(o)->*M; }

  static bool from_text(TextCursor& c, void* o, const Field& f) {
    F& m = member(o);
    if constexpr (std::is_same_v<F, std::string>) {
      return c.read_string(m);
    } else if constexpr (std::is_same_v<F, bool>) {
      return c.read_bool(m);
    } else if constexpr (std::is_same_v<F, std::int64_t>) {
      return c.read_i64(m);
    } else if constexpr (std::is_same_v<F, std::uint64_t>) {
      return c.read_u64(m);
    } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
      return c.read_optional_string(m);
    } else if constexpr (std::is_same_v<F, std::optional<bool>>) {
      return c.read_optional_bool(m);
    } else if constexpr (std::is_same_v<F, std::vector<std::string>>) {
      return c.read_string_list(m);
    } else {
      static_assert(IsVector<F>::value, "unsupported member type");
      if (!c.begin_array(kExpectSequence)) return false;
      const RecordShape& shape = *static_cast<const RecordShape*>(f.nested);
      m.clear();
      for (;;) {
        int more = c.next_element();
        if (more <= 0) return more == 0;
        if (!record_from_text(c, shape, &m.emplace_back())) return false;
      }
    }
  }

  static bool from_value(const Value& v, void* o, const Field& f, std::string& error);

  static void set_default(void* o, const Field& f) {
    F& m = member(o);
    if constexpr (std::is_same_v<F, std::string>) {
      m.assign(f.default_text);
    } else {
      m = F{};
    }
  }

  static void write(Writer& w, const void* o, const Field& f) {
    const F& m = member(o);
    if constexpr (std::is_same_v<F, std::optional<std::string>> || std::is_same_v<F, std::optional<bool>>) {
      if (f.null_when_absent) {
        w.member_or_null(f.name, m);
      } else {
        w.member_if(f.name, m);
      }
    } else if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, bool> ||
                         std::is_same_v<F, std::int64_t> || std::is_same_v<F, std::uint64_t>) {
      w.member(f.name, m);
    } else if constexpr (std::is_same_v<F, std::vector<std::string>>) {
      w.key(f.name).begin_array();
      for (const std::string& s : m) w.string(s);
      w.end_array();
    } else {
      const RecordShape& shape = *static_cast<const RecordShape*>(f.nested);
      w.key(f.name).begin_array();
      for (const auto& e : m) write_record(w, shape, &e);
      w.end_array();
    }
  }
};

// Single-value rules shared by the value-mode member readers.
bool string_from_value(const Value& v, std::string& out, std::string& error);
bool optional_string_from_value(const Value& v, std::optional<std::string>& out, std::string& error);
bool bool_from_value(const Value& v, bool& out, std::string& error);
bool i64_from_value(const Value& v, std::int64_t& out, std::string& error);
bool u64_from_value(const Value& v, std::uint64_t& out, std::string& error);
bool optional_bool_from_value(const Value& v, std::optional<bool>& out, std::string& error);
bool string_list_from_value(const Value& v, std::vector<std::string>& out, std::string& error);

template <auto M>
bool FieldOps<M>::from_value(const Value& v, void* o, const Field& f, std::string& error) {
  F& m = member(o);
  if constexpr (std::is_same_v<F, std::string>) {
    return string_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, bool>) {
    return bool_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, std::int64_t>) {
    return i64_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, std::uint64_t>) {
    return u64_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
    return optional_string_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, std::optional<bool>>) {
    return optional_bool_from_value(v, m, error);
  } else if constexpr (std::is_same_v<F, std::vector<std::string>>) {
    return string_list_from_value(v, m, error);
  } else {
    if (!check_sequence(v, error)) return false;
    const RecordShape& shape = *static_cast<const RecordShape*>(f.nested);
    m.clear();
    m.reserve(v.as_array().size());
    for (const Value& e : v.as_array())
      if (!record_from_value(e, shape, &m.emplace_back(), error)) return false;
    return true;
  }
}

template <auto M>
consteval Field make_field(std::string_view name, Presence presence, const void* nested,
                           std::string_view default_text) {
  Field f;
  f.name = name;
  f.presence = presence;
  f.owner = &kTypeTag<typename MemberOf<M>::Class>;
  f.nested = nested;
  f.default_text = default_text;
  f.from_text = &FieldOps<M>::from_text;
  f.from_value = &FieldOps<M>::from_value;
  f.set_default = &FieldOps<M>::set_default;
  f.write = &FieldOps<M>::write;
  return f;
}

}  // namespace detail

template <auto M>
consteval Field required(std::string_view name) {
  using F = typename detail::MemberOf<M>::Type;
  static_assert(std::is_same_v<F, std::string> || std::is_same_v<F, bool> ||
                    std::is_same_v<F, std::int64_t> || std::is_same_v<F, std::uint64_t> ||
                    std::is_same_v<F, std::vector<std::string>>,
                "required<M>(name) takes a std::string, bool, std::int64_t, std::uint64_t or "
                "std::vector<std::string> member");
  return detail::make_field<M>(name, Presence::required, nullptr, {});
}

template <auto M, class U>
consteval Field required(std::string_view name, const Record<U>& element) {
  static_assert(std::is_same_v<typename detail::MemberOf<M>::Type, std::vector<U>>,
                "required<M>(name, record) takes a std::vector of that record's type");
  return detail::make_field<M>(name, Presence::required, &element.shape(), {});
}

template <auto M>
consteval Field optional(std::string_view name) {
  using F = typename detail::MemberOf<M>::Type;
  static_assert(std::is_same_v<F, std::optional<std::string>> || std::is_same_v<F, std::optional<bool>>,
                "optional<M>(name) takes a std::optional<std::string> or std::optional<bool> member");
  return detail::make_field<M>(name, Presence::optional, nullptr, {});
}

// Read like optional<M>; written as null when absent (the vault's views) instead of being left out.
template <auto M>
consteval Field nullable(std::string_view name) {
  Field f = optional<M>(name);
  f.null_when_absent = true;
  return f;
}

template <auto M>
consteval Field with_default(std::string_view name, std::string_view text = {}) {
  using F = typename detail::MemberOf<M>::Type;
  static_assert(std::is_same_v<F, std::string> || std::is_same_v<F, std::vector<std::string>>,
                "with_default<M>(name[, text]) takes a std::string or std::vector<std::string> member");
  return detail::make_field<M>(name, Presence::defaulted, nullptr, text);
}

template <auto M, class U>
consteval Field with_default(std::string_view name, const Record<U>& element) {
  static_assert(std::is_same_v<typename detail::MemberOf<M>::Type, std::vector<U>>,
                "with_default<M>(name, record) takes a std::vector of that record's type");
  return detail::make_field<M>(name, Presence::defaulted, &element.shape(), {});
}

// ---- Reading from text ----

template <class T>
[[nodiscard]] std::expected<T, std::string> read_record(std::string_view text, const Record<T>& record) {
  detail::TextCursor cursor(text);
  T out{};
  if (!detail::record_from_text(cursor, record.shape(), &out) || !cursor.finish())
    return std::unexpected(cursor.error().text());
  return out;
}

template <class T>
[[nodiscard]] std::expected<std::vector<T>, std::string> read_record_list(std::string_view text,
                                                                          const Record<T>& record) {
  detail::TextCursor cursor(text);
  std::vector<T> out;
  if (!cursor.begin_array(kExpectSequence)) return std::unexpected(cursor.error().text());
  for (;;) {
    int more = cursor.next_element();
    if (more < 0) return std::unexpected(cursor.error().text());
    if (more == 0) break;
    if (!detail::record_from_text(cursor, record.shape(), &out.emplace_back()))
      return std::unexpected(cursor.error().text());
  }
  if (!cursor.finish()) return std::unexpected(cursor.error().text());
  return out;
}

// ---- Reading from a parsed value ----

template <class T>
[[nodiscard]] std::expected<T, std::string> record_from_value(const Value& value, const Record<T>& record) {
  T out{};
  std::string error;
  if (!detail::record_from_value(value, record.shape(), &out, error))
    return std::unexpected(std::move(error));
  return out;
}

template <class T>
[[nodiscard]] std::expected<std::vector<T>, std::string> record_list_from_value(const Value& value,
                                                                                const Record<T>& record) {
  std::string error;
  if (!detail::check_sequence(value, error)) return std::unexpected(std::move(error));
  std::vector<T> out;
  out.reserve(value.as_array().size());
  for (const Value& e : value.as_array())
    if (!detail::record_from_value(e, record.shape(), &out.emplace_back(), error))
      return std::unexpected(std::move(error));
  return out;
}

// ---- Writing ----

template <class T>
void write_record(Writer& writer, const T& value, const Record<T>& record) {
  detail::write_record(writer, record.shape(), &value);
}

template <class T>
void append_record(std::string& out, const T& value, const Record<T>& record) {
  Writer writer(out);
  detail::write_record(writer, record.shape(), &value);
}

template <class T>
[[nodiscard]] std::string write_record_list(const std::vector<T>& values, const Record<T>& record) {
  std::string out;
  Writer writer(out);
  writer.begin_array();
  for (const T& v : values) detail::write_record(writer, record.shape(), &v);
  writer.end_array();
  return out;
}

}  // namespace velkar::json
