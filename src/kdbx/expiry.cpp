#include "kdbx/expiry.h"

#include <algorithm>

#include "kdbx/calendar_date.h"
#include "kdbx/field_text.h"
#include "kdbx/vault_state.h"
#include "platform/json/writer.h"

namespace velkar::kdbx {
namespace {

constexpr std::string_view kExpiresAtKey = "velkar.expiresAt";
constexpr std::string_view kTitleKey = "Title";
constexpr std::size_t kDatePartBytes = 10;

bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The leading "YYYY-MM-DD" of a longer text such as 2026-08-09T10:00:00Z; a cut that would split a
// character keeps the whole text, which then does not parse.
std::string_view date_part(std::string_view text) {
  if (text.size() > kDatePartBytes && !is_utf8_continuation(text[kDatePartBytes]))
    return text.substr(0, kDatePartBytes);
  return text;
}

}  // namespace

std::vector<ExpiringItem> collect_expiring(const kdbx_file::Group& root, std::int64_t within_days) {
  const CalendarDay today = local_today();
  std::vector<ExpiringItem> items;
  for (const kdbx_file::Node& child : root.children()) {
    const auto* entry = std::get_if<kdbx_file::Entry>(&child);
    if (entry == nullptr) continue;
    const auto expires_at = field_text(*entry, kExpiresAtKey);
    if (!expires_at) continue;
    const auto expiry = parse_iso_date(date_part(*expires_at));
    if (!expiry) continue;
    const std::int64_t days_left = expiry->days_since_epoch - today.days_since_epoch;
    if (days_left > within_days) continue;
    items.push_back(
        {std::string(field_text(*entry, kTitleKey).value_or("")), std::string(*expires_at), days_left});
  }
  // Stable by days left: equal days keep their stored order. (std::stable_sort would do, but its
  // temporary buffer is deprecated in C++23 and clang's -Werror build refuses it.)
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return items[a].days_left != items[b].days_left ? items[a].days_left < items[b].days_left : a < b;
  });
  std::vector<ExpiringItem> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
  return items;
}

std::string expiring_response_body(const std::vector<ExpiringItem>& items) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const ExpiringItem& item : items) {
    writer.begin_object()
        .member("name", item.name)
        .member("expiresAt", item.expires_at)
        .member("daysLeft", item.days_left)
        .end_object();
  }
  writer.end_array();
  return out;
}

std::expected<std::vector<ExpiringItem>, std::string> kdbx_expiring(std::int64_t within_days,
                                                                    KdbxState& state) {
  return with_open_vault(state,
                         [&](OpenVault& vault) -> std::expected<std::vector<ExpiringItem>, std::string> {
                           return collect_expiring(vault.db.root(), within_days);
                         });
}

}  // namespace velkar::kdbx
