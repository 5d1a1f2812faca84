/*
 * Checks the day count against fixed dates at both ends of the four-digit year range, and the
 * parser against real, impossible and misformatted dates. It also checks that today's date follows
 * the TZ zone. LocalZone saves TZ when built and restores it (or unsets it) and reruns tzset when
 * destroyed, so the zone test leaves the process's zone as it found it.
 */
#include "kdbx/calendar_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velkar::kdbx {
namespace {

TEST(CalendarDate, CountsDaysFromTheEpochAcrossEras) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  };
  // Year 0 and 9999-12-31 cover the ends of the four-digit range the parser allows; 2024-02-29
  // covers a leap day.
  const Case cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1}, {2000, 3, 1, 11017},     {2024, 2, 29, 19782},
      {1900, 3, 1, -25508}, {0, 1, 1, -719528}, {9999, 12, 31, 2932896},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(day_from_civil(c.year, c.month, c.day).days_since_epoch, c.days);
  }
}

TEST(CalendarDate, ParsesOnlyRealZeroPaddedDates) {
  const std::pair<std::string_view, bool> cases[] = {
      {"2026-08-09", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"0000-01-01", true},
      {"2023-02-29", false},
      {"1900-02-29", false},
      {"2026-02-30", false},
      {"2026-04-31", false},
      {"2026-13-01", false},
      {"2026-00-10", false},
      {"2026-01-00", false},
      {"2026-8-09", false},
      {"2026-08-9", false},
      {"26-08-09", false},
      {"2026-08-09 ", false},
      {" 2026-08-09", false},
      {"2026/08/09", false},
      {"+026-08-09", false},
      {"", false},
      {"ertaga", false},
  };
  for (auto [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_iso_date(text).has_value(), valid);
  }
  // Parsing and direct conversion must give the same day, not only a value.
  EXPECT_EQ(parse_iso_date("2026-08-09"), day_from_civil(2026, 8, 9));
}

// Today is the local calendar date. Kiritimati (UTC+14) and Pago Pago (UTC-11) are 25 hours apart, so at
// any moment Kiritimati's date is one or two days ahead; a reading that ignored the zone would be equal.
class LocalZone {
 public:
  LocalZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~LocalZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // tzset after setenv makes localtime_r inside local_today use the new zone.
  static CalendarDay today_in(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    return local_today();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CalendarDate, TodayFollowsTheLocalTimeZone) {
  LocalZone restore;
  const CalendarDay east = LocalZone::today_in("Pacific/Kiritimati");
  const CalendarDay west = LocalZone::today_in("Pacific/Pago_Pago");
  // The gap is 1 or 2 depending on the time of day at which the test runs.
  const std::int64_t ahead = east.days_since_epoch - west.days_since_epoch;
  EXPECT_GE(ahead, 1);
  EXPECT_LE(ahead, 2);
}

}  // namespace
}  // namespace velkar::kdbx
