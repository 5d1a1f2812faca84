/*
 * Turns civil dates into a signed count of days from 1970-01-01 and reads strict "YYYY-MM-DD" text
 * into that count. parse_iso_date checks the digits and the month length before handing the fields
 * to day_from_civil. local_today passes the system clock's local date through the same conversion,
 * so parsed dates and today compare as plain integers.
 */
#include "kdbx/calendar_date.h"

#include <ctime>

namespace velkar::kdbx {
namespace {

bool is_leap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects month in 1..12 and indexes kDays with month - 1, so callers must check the month
  // first; only February of a leap year gets 29.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

std::optional<unsigned> digits(std::string_view text) {
  // Accepts only digits and builds the number left to right, so "0208" gives 208; an empty view
  // gives 0. Callers pass at most four characters, so the value cannot overflow.
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

// Howard Hinnant's days_from_civil: exact for every year of the proleptic Gregorian calendar.
CalendarDay day_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept {
  // Counts January and February as the last months of the previous year, so a leap day falls at
  // the very end of its year.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Numbers days from 1 March: 1 March gives 0, and 1 February gives (153*11+2)/5 + 0 = 337.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Subtracting 719468 moves the origin from 0000-03-01 to 1970-01-01.
  return {era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468};
}

std::optional<CalendarDay> parse_iso_date(std::string_view text) noexcept {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  // Rejects 2026-02-30, because February 2026 has 28 days, and also rejects month 0 or 13 and day
  // 0.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return day_from_civil(*year, *month, *day);
}

CalendarDay local_today() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Reads the broken-down time in the zone currently set in TZ, so changing TZ and calling tzset
  // changes the result.
  localtime_r(&now, &local);
  return day_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday));
}

}  // namespace velkar::kdbx
