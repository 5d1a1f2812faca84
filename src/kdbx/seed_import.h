// The built-in starter inventory: importing it into the open vault, and handing it to the page as parsed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kdbx/record_types.h"
#include "platform/kdbx_file/database.h"

namespace velkar::kdbx {

class KdbxState;

struct ImportResult {
  std::uint64_t added = 0;    // records created by this run
  std::uint64_t skipped = 0;  // records passed over because the vault already held their id
};

// Adds the "velkar.id" text of every entry directly under the root group (groups passed over).
void collect_existing_ids(const std::vector<kdbx_file::Node>& children, std::unordered_set<std::string>& ids);

[[nodiscard]] std::string import_result_response_body(const ImportResult& result);

// Imports every record of `document` whose id the vault does not hold yet, then saves. The document is
// parsed anew at every call. The built-in one is seed_json(); tests hand in others.
[[nodiscard]] std::expected<ImportResult, std::string> import_registry(std::string_view document,
                                                                       KdbxState& state);
[[nodiscard]] std::expected<ImportResult, std::string> kdbx_import_seed(KdbxState& state);

// The document parsed, for the reply of `load_registry`; refuses one that claims to hold values.
[[nodiscard]] std::expected<Registry, std::string> registry_from_document(std::string_view document);
[[nodiscard]] std::expected<Registry, std::string> load_registry();

}  // namespace velkar::kdbx
