#include "platform/calendar.h"

namespace horvane {
namespace {

constexpr std::int64_t TicksPerDay = 86400 * TicksPerSecond;
constexpr int FirstYear = 1601;
constexpr int LastYear = 30827;

// Days of a 400-year cycle, a whole number of weeks.
constexpr std::int64_t DaysPer400Years = 146097;

// Days are counted here from 1 March of year 0: each year of that count
// ends with February, so the leap day is its last, a cycle's years 4, 100
// and 400 are the ones the leap rules name, and the months March to January
// repeat lengths of 31 and 30 days every 153 days. 1601-01-01 is day 584694.
constexpr std::int64_t DaysTo1601 = 584694;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

bool BreakDownTicks(std::uint64_t ticks, LocalTime* out) {
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::uint64_t days = ticks / TicksPerDay, rest = ticks % TicksPerDay;

  std::uint64_t count = days + DaysTo1601;
  std::uint64_t inCycle = count % DaysPer400Years;
  // With the leap days before it taken away, every year of the cycle has 365.
  std::uint64_t yearOfCycle =
      (inCycle - inCycle / 1460 + inCycle / 36524 - inCycle / (DaysPer400Years - 1)) / 365;
  std::uint64_t dayOfYear = inCycle - (365 * yearOfCycle + yearOfCycle / 4 - yearOfCycle / 100);
  std::uint64_t fromMarch = (5 * dayOfYear + 2) / 153;
  std::uint64_t month = fromMarch < 10 ? fromMarch + 3 : fromMarch - 9;
  std::uint64_t year = count / DaysPer400Years * 400 + yearOfCycle + (month <= 2);
  if (year > static_cast<std::uint64_t>(LastYear)) return false;

  out->wYear = static_cast<std::uint16_t>(year);
  out->wMonth = static_cast<std::uint16_t>(month);
  out->wDay = static_cast<std::uint16_t>(dayOfYear - (153 * fromMarch + 2) / 5 + 1);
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
  std::int64_t year = in.wYear - (in.wMonth <= 2);
  std::int64_t yearOfCycle = year % 400;
  std::int64_t dayOfYear = (153 * ((in.wMonth + 9) % 12) + 2) / 5 + in.wDay - 1;
  std::int64_t days = year / 400 * DaysPer400Years + yearOfCycle * 365 + yearOfCycle / 4 -
                      yearOfCycle / 100 + dayOfYear - DaysTo1601;
  std::int64_t seconds = ((days * 24 + in.wHour) * 60 + in.wMinute) * 60 + in.wSecond;
  *ticks = static_cast<std::uint64_t>(seconds * TicksPerSecond + in.wMilliseconds * 10'000LL);
  return true;
}

}  // namespace horvane
