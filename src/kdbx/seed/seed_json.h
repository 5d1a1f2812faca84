#pragma once

#include <string_view>

namespace velkar::kdbx {

// The built-in starter inventory: one `Registry` document as UTF-8 JSON text (no byte-order mark, CRLF line
// ends, two-space indentation), carrying metadata only and declaring `valuesStored` false. It is part of the
// program image, compiled in from starter_inventory.json, so the view stays valid for the whole run and
// nothing is read from disk. Callers parse it afresh on every use; nothing here caches a parsed form.
std::string_view seed_json();

}  // namespace velkar::kdbx
