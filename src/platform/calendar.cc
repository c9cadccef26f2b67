#include "platform/calendar.h"

namespace horvane {
namespace {

constexpr std::int64_t TicksPerDay = 86400 * TicksPerSecond;
constexpr int FirstYear = 1601;
constexpr int LastYear = 30827;

// Days of a 400-year cycle; the cycle starting 1601-01-01 begins on a Monday
// and, like every cycle, spans a whole number of weeks.
constexpr std::int64_t DaysPer400Years = 146097;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days of the year before the first of each month, in a common year and in
// a leap year.
constexpr int DaysBeforeMonth[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1601-01-01 to the first day of year y, counting 1601 as year 0 of
// its cycle so that the leap rules fall on years 4, 100 and 400 of it.
std::int64_t DaysBeforeYear(int y) {
  std::int64_t n = y - FirstYear;
  return n * 365 + n / 4 - n / 100 + n / 400;
}

}  // namespace

bool BreakDownTicks(std::uint64_t ticks, LocalTime* out) {
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::int64_t days = static_cast<std::int64_t>(ticks) / TicksPerDay;
  std::int64_t rest = static_cast<std::int64_t>(ticks) % TicksPerDay;

  int year = FirstYear + static_cast<int>(days / DaysPer400Years) * 400;
  std::int64_t inCycle = days % DaysPer400Years;
  // A year has at most 366 days, so this estimate is never too late.
  year += static_cast<int>(inCycle / 366);
  while (DaysBeforeYear(year + 1) <= days) ++year;
  if (year > LastYear) return false;

  int dayOfYear = static_cast<int>(days - DaysBeforeYear(year));
  const int* before = DaysBeforeMonth[IsLeapYear(year)];
  int month = dayOfYear / 31 + 1;  // never too late: no month is longer
  if (month < 12 && dayOfYear >= before[month]) ++month;
  dayOfYear -= before[month - 1];

  out->wYear = static_cast<std::uint16_t>(year);
  out->wMonth = static_cast<std::uint16_t>(month);
  out->wDay = static_cast<std::uint16_t>(dayOfYear + 1);
  out->wDayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);
  out->wHour = static_cast<std::uint16_t>(rest / (3600 * TicksPerSecond));
  out->wMinute = static_cast<std::uint16_t>(rest / (60 * TicksPerSecond) % 60);
  out->wSecond = static_cast<std::uint16_t>(rest / TicksPerSecond % 60);
  out->wMilliseconds = static_cast<std::uint16_t>(rest / 10'000 % 1000);
  return true;
}

bool ComposeTicks(const LocalTime& in, std::uint64_t* ticks) {
  if (in.wYear < FirstYear || in.wYear > LastYear || in.wMonth < 1 || in.wMonth > 12 ||
      in.wDay < 1 || in.wDay > DaysInMonth(in.wYear, in.wMonth) || in.wHour > 23 ||
      in.wMinute > 59 || in.wSecond > 59 || in.wMilliseconds > 999)
    return false;
  std::int64_t days =
      DaysBeforeYear(in.wYear) + DaysBeforeMonth[IsLeapYear(in.wYear)][in.wMonth - 1] + in.wDay - 1;
  std::int64_t seconds = ((days * 24 + in.wHour) * 60 + in.wMinute) * 60 + in.wSecond;
  *ticks = static_cast<std::uint64_t>(seconds * TicksPerSecond + in.wMilliseconds * 10'000LL);
  return true;
}

}  // namespace horvane
