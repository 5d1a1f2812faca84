/*
 * Tests collect_expiring and expiring_response_body on small root groups built in memory, with
 * expiry dates computed from local_today so the expected days_left values hold whatever day the
 * tests run. date_from_today writes the stored date text, record builds an entry with a title and
 * an expiry value of any field kind, and names_and_days reduces the result to (name, days_left)
 * pairs that compare in one EXPECT_EQ.
 */
#include "kdbx/expiry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "kdbx/calendar_date.h"

namespace velkar::kdbx {
namespace {

using kdbx_file::Entry;
using kdbx_file::FieldValue;
using kdbx_file::Group;

// "YYYY-MM-DD" of the local date `offset` days from today.
std::string date_from_today(std::int64_t offset) {
  // The result matches what collect_expiring parses only if days_since_epoch counts from the same
  // epoch as std::chrono::sys_days.
  const auto day = std::chrono::sys_days{std::chrono::days{local_today().days_since_epoch + offset}};
  const std::chrono::year_month_day ymd{day};
  // "%04d-%02u-%02u" writes ten characters plus the terminator, so 16 bytes leave room even for a
  // longer year.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Taking a FieldValue rather than a string lets cases store plain text, protected bytes or raw
// bytes under the expiry key.
Entry record(std::string title, FieldValue expires_at) {
  Entry entry = kdbx_file::new_entry();
  entry.insert_field("Title", std::move(title));
  entry.insert_field("velkar.expiresAt", std::move(expires_at));
  return entry;
}

std::vector<std::pair<std::string, std::int64_t>> names_and_days(const std::vector<ExpiringItem>& items) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const ExpiringItem& item : items) out.emplace_back(item.name, item.days_left);
  return out;
}

using List = std::vector<std::pair<std::string, std::int64_t>>;

// With a window of 14, "day fifteen" is dropped (15 > 14) and "day fourteen" kept; "in three days"
// must stay ahead of "also three" because equal days keep their insertion order.
TEST(CollectExpiring, MeasuresDaysFromTodayAndSortsStably) {
  Group root;
  auto& children = root.children();
  children.emplace_back(record("in ten days", date_from_today(10)));
  children.emplace_back(record("five overdue", date_from_today(-5)));
  children.emplace_back(record("today", date_from_today(0)));
  children.emplace_back(record("in three days", date_from_today(3)));
  children.emplace_back(record("also three", date_from_today(3)));
  children.emplace_back(record("day fourteen", date_from_today(14)));
  children.emplace_back(record("day fifteen", date_from_today(15)));
  children.emplace_back(record("long ago", std::string("1999-12-31")));

  const auto items = collect_expiring(root, 14);
  // Computed the same way as days_left, so the expected value needs no fixed day count.
  const std::int64_t long_ago =
      day_from_civil(1999, 12, 31).days_since_epoch - local_today().days_since_epoch;
  EXPECT_EQ(names_and_days(items), (List{{"long ago", long_ago},
                                         {"five overdue", -5},
                                         {"today", 0},
                                         {"in three days", 3},
                                         {"also three", 3},
                                         {"in ten days", 10},
                                         {"day fourteen", 14}}));
}

// The stored offsets are -2, -1, 0 and 1; a window of -1 keeps -2 and -1 (2 items), INT64_MIN
// keeps none and INT64_MAX keeps all four, since days_left is only compared with the window, never
// added to it.
TEST(CollectExpiring, WindowBoundsAreInclusiveAndSigned) {
  Group root;
  for (std::int64_t offset : {-2, -1, 0, 1})
    root.children().emplace_back(record(std::to_string(offset), date_from_today(offset)));
  const std::pair<std::int64_t, std::size_t> cases[] = {{-3, 0}, {-1, 2},        {0, 3},
                                                        {1, 4},  {INT64_MIN, 0}, {INT64_MAX, 4}};
  for (auto [within, count] : cases) {
    SCOPED_TRACE(within);
    EXPECT_EQ(collect_expiring(root, within).size(), count);
  }
}

TEST(CollectExpiring, ReadsTheDatePartAndPassesOverWhatIsNoDate) {
  const std::string today = date_from_today(0);
  struct Case {
    const char* why;
    FieldValue text;
    bool listed;
  };
  // Each case holds one record checked against a window of 0, so a listed date must parse to today
  // or earlier.
  Case cases[] = {
      {"time after the date", today + "T10:00:00Z", true},
      {"a protected text counts", secret::SecretBytes(std::string_view(today)), true},
      {"empty", std::string(), false},
      {"no such day", std::string("2026-02-30"), false},
      {"words", std::string("next spring"), false},
      {"one-digit month", std::string("2026-8-09"), false},
      // A character that starts before byte 10 and ends after it: the whole text is read, and fails.
      {"cut inside a character", today.substr(0, 9) + "\xC3\xA9", false},
      {"raw bytes are no text", kdbx_file::RawBytes{{today.begin(), today.end()}}, false},
      {"protected but not UTF-8", secret::SecretBytes(std::string_view("\xFF\xFE")), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    Group root;
    root.children().emplace_back(record("r", std::move(c.text)));
    const auto items = collect_expiring(root, 0);
    ASSERT_EQ(items.size(), c.listed ? 1u : 0u);
  }
  Group root;
  root.children().emplace_back(record("timestamp", today + "T10:00:00Z"));
  EXPECT_EQ(collect_expiring(root, 0).at(0).expires_at, today + "T10:00:00Z");  // reported unshortened
}

// The entry inside the nested group is never visited, the untitled entry reports an empty name,
// and the entry with no expiry field is skipped.
TEST(CollectExpiring, OnlyRootLevelEntriesAndTitleDefaultsToEmpty) {
  Group root;
  Group inner;
  inner.children().emplace_back(record("inside a group", date_from_today(0)));
  root.children().emplace_back(std::move(inner));
  Entry untitled = kdbx_file::new_entry();
  untitled.insert_field("velkar.expiresAt", date_from_today(-1));
  root.children().emplace_back(std::move(untitled));
  root.children().emplace_back(kdbx_file::new_entry());  // no expiry at all

  EXPECT_EQ(names_and_days(collect_expiring(root, 30)), (List{{"", -1}}));
}

TEST(CollectExpiring, JsonFormIsCompactWithSignedDays) {
  // The quotes in the first name are escaped, the non-ASCII name is written as is, and expiresAt
  // is copied unchanged even when it is not a date.
  const std::vector<ExpiringItem> items = {{"a \"b\"", "2026-01-01x", -3}, {"Oʻzbek", "2026-02-02", 4}};
  EXPECT_EQ(expiring_response_body(items), R"([{"name":"a \"b\"","expiresAt":"2026-01-01x","daysLeft":-3},)"
                                           R"({"name":"Oʻzbek","expiresAt":"2026-02-02","daysLeft":4}])");
  // An empty list still yields a valid JSON array.
  EXPECT_EQ(expiring_response_body({}), "[]");
}

}  // namespace
}  // namespace velkar::kdbx
