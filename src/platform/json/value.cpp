/*
 * Looks up object members by name, with the last one winning, and compares values by kind and
 * content alone.
 */
#include "platform/json/value.h"

namespace velkar::json {

const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  // The walk runs in reverse so that with repeated names the last member is the one returned.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(name));
}

bool operator==(const Value& a, const Value& b) {
  return a.data_ == b.data_;
}

}  // namespace velkar::json
