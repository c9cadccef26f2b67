/*
 * Checks ComposeNewTime against a table of local times, target hours and skip modes. At builds
 * each input and expected time on one fixed date, so the rows differ in time of day alone. The
 * loop compares the skip flag and then all eight fields, which also catches a changed date.
 */
#include "stamp/time_rule.h"

#include <gtest/gtest.h>

namespace horvane {
namespace {

// The third value is the day of week and the fourth the day of the month, so 3 stands for
// Wednesday and 15 for the date.
LocalTime At(int h, int m, int s, int ms) {
  // A Wednesday; the rule carries the date and the day of week along.
  return LocalTime{2024,
                   5,
                   3,
                   15,
                   static_cast<std::uint16_t>(h),
                   static_cast<std::uint16_t>(m),
                   static_cast<std::uint16_t>(s),
                   static_cast<std::uint16_t>(ms)};
}

// Z keeps a time only if minute and second are both zero, S if the second is: 10:30:00 moves to
// 9:00 under Z, while 10:37:00.900 stays at 10:37 under S.
TEST(ComposeNewTime, Table) {
  const SkipMode N = SkipMode::None, Z = SkipMode::ZeroMinuteSecond, S = SkipMode::ZeroSecond;
  const struct {
    LocalTime last;
    int hour;
    SkipMode mode;
    LocalTime expected;
    bool skipped;
  } rows[] = {
      {At(17, 42, 10, 250), 12, N, At(12, 0, 0, 0), false},
      {At(12, 0, 0, 0), 12, N, At(12, 0, 0, 0), false},
      {At(23, 59, 59, 999), 0, N, At(0, 0, 0, 0), false},
      {At(10, 0, 0, 300), 9, Z, At(10, 0, 0, 0), true},
      {At(10, 0, 5, 0), 9, Z, At(9, 0, 0, 0), false},
      {At(10, 30, 0, 0), 9, Z, At(9, 0, 0, 0), false},
      {At(10, 37, 0, 900), 9, S, At(10, 37, 0, 0), true},
      {At(10, 37, 15, 0), 9, S, At(9, 0, 0, 0), false},
      {At(7, 0, 0, 0), 21, Z, At(7, 0, 0, 0), true},
      {At(7, 0, 0, 1), 21, S, At(7, 0, 0, 0), true},  // milliseconds do not count
      {At(0, 0, 0, 0), 23, N, At(23, 0, 0, 0), false},
  };
  for (const auto& row : rows) {
    TimeDecision d = ComposeNewTime(row.last, row.hour, row.mode);
    const LocalTime& n = d.newLocal;
    const LocalTime& e = row.expected;
    EXPECT_EQ(d.countsAsSkipped, row.skipped);
    EXPECT_EQ(std::make_tuple(n.wYear, n.wMonth, n.wDayOfWeek, n.wDay, n.wHour, n.wMinute,
                              n.wSecond, n.wMilliseconds),
              std::make_tuple(e.wYear, e.wMonth, e.wDayOfWeek, e.wDay, e.wHour, e.wMinute,
                              e.wSecond, e.wMilliseconds))
        << row.last.wHour << ":" << row.last.wMinute << ":" << row.last.wSecond << " -> "
        << row.hour;
  }
}

}  // namespace
}  // namespace horvane
