// Calendar dates as whole days, for measuring how far away an expiry date is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkar::kdbx {

// A date of the proleptic Gregorian calendar, counted in days from 1970-01-01 (negative before it).
struct CalendarDay {
  std::int64_t days_since_epoch;
  friend bool operator==(CalendarDay, CalendarDay) = default;
};

[[nodiscard]] CalendarDay day_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;

// Reads "YYYY-MM-DD" (four-digit year, two-digit month and day, nothing before or after) and accepts only
// dates that exist: 2026-02-30 and 2026-13-01 give nothing.
[[nodiscard]] std::optional<CalendarDay> parse_iso_date(std::string_view text) noexcept;

// Today's date in the local time zone, from the system clock at the moment of the call.
[[nodiscard]] CalendarDay local_today() noexcept;

}  // namespace velkar::kdbx
