// The expiry list: which records of the open vault expire within a number of days or have expired.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/kdbx_file/database.h"

namespace velkar::kdbx {

class KdbxState;

struct ExpiringItem {
  std::string name;        // "Title", or empty
  std::string expires_at;  // "velkar.expiresAt" exactly as stored
  std::int64_t days_left;  // expiry date minus today's local date; negative when past
};

// Measures every entry directly under the root group against today's local date (taken once) and keeps those
// with days_left <= within_days, sorted by days_left with the stored order kept among equals. Entries whose
// expiry text is missing or is not a date are passed over. Reads the clock; changes nothing.
[[nodiscard]] std::vector<ExpiringItem> collect_expiring(const kdbx_file::Group& root,
                                                         std::int64_t within_days);

// The compact JSON array of the items: [{"name":…,"expiresAt":…,"daysLeft":…},…].
[[nodiscard]] std::string expiring_response_body(const std::vector<ExpiringItem>& items);

// The command: the list of the open vault, or the not-open error.
[[nodiscard]] std::expected<std::vector<ExpiringItem>, std::string> kdbx_expiring(std::int64_t within_days,
                                                                                  KdbxState& state);

}  // namespace velkar::kdbx
