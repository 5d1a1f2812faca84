// Any text through the record readers and back: a read either fails with a text or gives a value whose
// written form reads back to the same value; the field-text side (views) never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kdbx/entry_input.h"
#include "kdbx/entry_view.h"
#include "kdbx/field_text.h"
#include "kdbx/record_types.h"
#include "platform/json/reader.h"
#include "platform/kdbx_file/database.h"

using namespace velkar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto registry = kdbx::parse_registry(text)) {
    auto again = kdbx::parse_registry(kdbx::registry_response_body(*registry));
    if (!again || !(*again == *registry)) std::abort();
  }
  if (auto locations = kdbx::json_from_text_location_list(text)) {
    if (kdbx::json_from_text_location_list(kdbx::json_write_location_list(*locations)) != *locations)
      std::abort();
  }
  if (auto rotation = kdbx::json_from_text_rotation_list(text)) {
    if (kdbx::json_from_text_rotation_list(kdbx::json_write_rotation_list(*rotation)) != *rotation)
      std::abort();
  }
  if (auto value = json::read_request_body(text)) (void)kdbx::entry_input_from_value(*value);

  // The same text in every field of an entry: the view falls back to defaults, never fails. Plain field
  // texts come from XML and so are UTF-8; the writer passes bytes through, so only then is the view JSON.
  if (!kdbx::is_valid_utf8(text)) return 0;
  kdbx_file::Entry entry = kdbx_file::new_entry();
  for (const char* key :
       {"velkar.projects", "velkar.locations", "velkar.rotation", "velkar.backedUp", "Title"})
    entry.insert_field(key, kdbx_file::FieldValue(std::string(text)));
  std::string out;
  kdbx::serialize_entry_view(kdbx::entry_to_view(entry), out);
  if (!json::read(out)) std::abort();
  return 0;
}
