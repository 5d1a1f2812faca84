/*
 * Counts the entries among the root group's direct children, skipping every group and anything
 * nested inside one.
 */
#include "kdbx/vault_state.h"

#include <variant>

namespace velkar::kdbx {

std::uint64_t record_count(const kdbx_file::Database& db) {
  std::uint64_t count = 0;
  for (const auto& node : db.root().children())
    if (std::holds_alternative<kdbx_file::Entry>(node)) ++count;
  return count;
}

}  // namespace velkar::kdbx
