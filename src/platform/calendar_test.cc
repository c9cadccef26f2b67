/*
 * Checks the conversion between tick counts and calendar fields in both directions. A table pins
 * known instants, a sweep runs through the whole range, and the last test feeds both functions
 * values they must refuse. Fields stop at the millisecond, so a round trip is expected to return
 * the ticks cut to a multiple of 10,000.
 */
#include "platform/calendar.h"

#include <gtest/gtest.h>

#include <tuple>

namespace horvane {
namespace {

// A tuple compares all eight fields at once and lets gtest print their values.
auto Fields(const LocalTime& t) {
  return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond,
                         t.wMilliseconds);
}

constexpr std::int64_t Day = 86400 * TicksPerSecond;

TEST(Calendar, KnownInstants) {
  const struct {
    std::uint64_t ticks;
    LocalTime t;  // year, month, day of week, day, h, m, s, ms
  } rows[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {Day * 59, {1601, 3, 4, 1, 0, 0, 0, 0}},  // 1601 is no leap year
      {UnixEpochInTicks, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {UnixEpochInTicks - 1, {1969, 12, 3, 31, 23, 59, 59, 999}},
      {UnixEpochInTicks + 951782400LL * TicksPerSecond, {2000, 2, 2, 29, 0, 0, 0, 0}},
      {UnixEpochInTicks - 2203891200LL * TicksPerSecond, {1900, 3, 4, 1, 0, 0, 0, 0}},
      {UnixEpochInTicks + 4107542399LL * TicksPerSecond + 9999999,
       {2100, 2, 0, 28, 23, 59, 59, 999}},
      {UnixEpochInTicks + 1715967730LL * TicksPerSecond + 2500001,
       {2024, 5, 5, 17, 17, 42, 10, 250}},
      {UnixEpochInTicks + 910670511667LL * TicksPerSecond, {30827, 12, 5, 31, 23, 1, 7, 0}},
  };
  for (const auto& row : rows) {
    LocalTime t{};
    ASSERT_TRUE(BreakDownTicks(row.ticks, &t)) << row.ticks;
    EXPECT_EQ(Fields(t), Fields(row.t)) << row.ticks;
    std::uint64_t back = 0;
    ASSERT_TRUE(ComposeTicks(row.t, &back));
    // The 2024 row ends in 2500001 ticks, which break down to 250 ms and come back as 2500000.
    EXPECT_EQ(back, row.ticks - row.ticks % 10'000) << row.ticks;
  }
}

TEST(Calendar, RoundTripEveryFewDays) {
  // Steps of a prime number of seconds, so that every time of day comes by.
  const std::uint64_t end = UnixEpochInTicks + 910670515200LL * TicksPerSecond;  // 30828
  // The step moves the day, the second and the millisecond together. Every value is a multiple of
  // 10,000, so nothing is cut off here and the trip must be exact.
  for (std::uint64_t ticks = 0; ticks < end; ticks += 3 * Day + 7919 * TicksPerSecond + 10'000) {
    LocalTime t{};
    ASSERT_TRUE(BreakDownTicks(ticks, &t));
    std::uint64_t back = 0;
    ASSERT_TRUE(ComposeTicks(t, &back));
    ASSERT_EQ(back, ticks - ticks % 10'000);
  }
}

TEST(Calendar, RefusesOutOfRange) {
  LocalTime t{};
  // One above INT64_MAX, refused before any arithmetic. The next value passes that check and is
  // refused for its year.
  EXPECT_FALSE(BreakDownTicks(0x8000000000000000ULL, &t));
  EXPECT_FALSE(BreakDownTicks(UnixEpochInTicks + 910670515200LL * TicksPerSecond, &t));  // 30828
  // Each row has one field out of range. The third column, the day of week, stays 0 and plays no
  // part in the refusal.
  const LocalTime bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0},  {30828, 1, 0, 1, 0, 0, 0, 0}, {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},   {2024, 1, 0, 0, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},
      {1900, 2, 0, 29, 0, 0, 0, 0},   {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 6, 0, 31, 0, 0, 0, 0},   {2024, 9, 0, 31, 0, 0, 0, 0}, {2024, 11, 0, 31, 0, 0, 0, 0},
      {2024, 1, 0, 32, 0, 0, 0, 0},   {2024, 3, 0, 32, 0, 0, 0, 0}, {2024, 5, 0, 32, 0, 0, 0, 0},
      {2024, 7, 0, 32, 0, 0, 0, 0},   {2024, 8, 0, 32, 0, 0, 0, 0}, {2024, 10, 0, 32, 0, 0, 0, 0},
      {2024, 12, 0, 32, 0, 0, 0, 0},  {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 60, 0},
      {2024, 1, 0, 1, 0, 0, 0, 1000}, {2024, 2, 0, 30, 0, 0, 0, 0}, {2000, 2, 0, 30, 0, 0, 0, 0},
  };
  std::uint64_t ticks;
  for (const LocalTime& b : bad)
    EXPECT_FALSE(ComposeTicks(b, &ticks)) << b.wYear << "-" << b.wMonth << "-" << b.wDay;
  // The day of week is ignored.
  LocalTime leap{2000, 2, 6, 29, 0, 0, 0, 0};
  // This day was a Tuesday, 2, so the 6 is wrong on purpose. The date itself exists because 2000
  // divides by 400.
  EXPECT_TRUE(ComposeTicks(leap, &ticks));
}

}  // namespace
}  // namespace horvane
