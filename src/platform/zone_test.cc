// The local-date rule over a made-up zone, so that every branch is reached
// whatever the machine's zone data: one hour ahead in winter, two in summer,
// the clocks going forward at 01:00 UTC on day 100 and back at 01:00 UTC on
// day 300 of the epoch.
#include "platform/zone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "platform/calendar.h"

namespace horvane {
namespace {

constexpr std::int64_t Day = 86400, Hour = 3600;
constexpr std::int64_t Forward = 100 * Day + Hour, Back = 300 * Day + Hour;

bool MadeUpZone(std::int64_t utc, long* offset) {
  *offset = utc >= Forward && utc < Back ? 2 * Hour : Hour;
  return true;
}

struct Rule {
  int hour;  // -1 keeps the own time of day
};

TimeDecision Decide(const LocalTime& own, const void* rule) {
  int hour = static_cast<const Rule*>(rule)->hour;
  TimeDecision d{own, hour < 0};
  if (hour >= 0) d.newLocal.wHour = static_cast<std::uint16_t>(hour), d.newLocal.wMinute = 0;
  d.newLocal.wSecond = hour >= 0 ? 0 : own.wSecond;
  d.newLocal.wMilliseconds = 0;
  return d;
}

TEST(MoveByZoneRules, MadeUpZone) {
  const struct {
    const char* what;
    std::int64_t utc;
    int hour;
    std::int64_t expected;
  } rows[] = {
      {"winter noon", 10 * Day + 15 * Hour, 12, 10 * Day + 11 * Hour},
      {"summer noon", 200 * Day + 3 * Hour, 12, 200 * Day + 10 * Hour},
      {"the hour jumped over moves forward", 100 * Day + 12 * Hour, 2, 100 * Day + 1 * Hour},
      // Its own offset is no longer in force at the new time of day.
      {"a file from before the jump, moved past it", 100 * Day + Hour / 2, 3, 100 * Day + Hour},
      {"the first 02:30 of the repeated hour is kept", Back - Hour / 2, -1, Back - Hour / 2},
      {"the second 02:30 is kept too", Back + Hour / 2, -1, Back + Hour / 2},
      {"02:00 on that day takes the file's own offset", Back + 10 * Hour, 2, Back},
      {"midnight before the change", 100 * Day + 12 * Hour, 0, 100 * Day - Hour},
  };
  for (const auto& row : rows) {
    FileStamp moved;
    bool own = false;
    Rule rule{row.hour};
    ASSERT_TRUE(MoveByZoneRules(StampOf(static_cast<std::uint64_t>(row.utc) * TicksPerSecond),
                                MadeUpZone, Decide, &rule, &moved, &own))
        << row.what;
    EXPECT_EQ(TicksOf(moved), static_cast<std::uint64_t>(row.expected) * TicksPerSecond)
        << row.what;
    EXPECT_EQ(own, row.hour < 0) << row.what;
  }
}

TEST(MoveByZoneRules, OutsideTheCalendar) {
  FileStamp moved;
  bool own;
  Rule rule{12};
  EXPECT_FALSE(
      MoveByZoneRules(StampOf(~std::uint64_t{0}), MadeUpZone, Decide, &rule, &moved, &own));
  // The calendar's first instant is still in it.
  auto utc = [](std::int64_t, long* offset) {
    *offset = 0;
    return true;
  };
  Rule midnight{0};
  ASSERT_TRUE(
      MoveByZoneRules(StampOf(5 * Hour * TicksPerSecond), utc, Decide, &midnight, &moved, &own));
  EXPECT_EQ(TicksOf(moved), 0u);
  // East of UTC, midnight of the calendar's first day is before its first
  // instant.
  auto east = [](std::int64_t, long* offset) {
    *offset = Hour;
    return true;
  };
  EXPECT_FALSE(
      MoveByZoneRules(StampOf(5 * Hour * TicksPerSecond), east, Decide, &midnight, &moved, &own));
  // A zone west of UTC, before the calendar's first instant.
  auto west = [](std::int64_t, long* offset) {
    *offset = -Hour;
    return true;
  };
  EXPECT_FALSE(MoveByZoneRules(StampOf(0), west, Decide, &rule, &moved, &own));
  auto noOffset = [](std::int64_t, long*) { return false; };
  EXPECT_FALSE(MoveByZoneRules(StampOf(0), noOffset, Decide, &rule, &moved, &own));
}

// A zone whose offset leaves and comes back within one UTC day: summer
// time from 03:00 to 21:00 on day 100 only.
bool OneSummerDay(std::int64_t utc, long* offset) {
  *offset = utc >= 100 * Day + 3 * Hour && utc < 100 * Day + 21 * Hour ? Hour : 0;
  return true;
}

// The cache answers as the zone itself does at every instant, on a day
// that leaves its offset and comes back, and asks the zone only once for an
// instant asked about again and again.
TEST(OffsetByInstant, AgreesWithTheZone) {
  static int lookUps = 0;
  auto counted = [](std::int64_t utc, long* offset) {
    ++lookUps;
    return OneSummerDay(utc, offset);
  };
  InstantOffsets cache;
  for (std::int64_t utc = 99 * Day; utc < 102 * Day; utc += Hour / 4) {
    long cached = 0, direct = 0;
    ASSERT_TRUE(OffsetByInstant(counted, &cache, utc, &cached));
    OneSummerDay(utc, &direct);
    EXPECT_EQ(cached, direct) << "at " << utc;
  }
  // A lookup that fails is no answer, and is not remembered.
  auto failing = [](std::int64_t, long*) { return false; };
  long none = 0;
  EXPECT_FALSE(OffsetByInstant(failing, &cache, 5 * Day, &none));
  EXPECT_FALSE(OffsetByInstant(failing, &cache, 5 * Day, &none));
  lookUps = 0;
  long offset;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(OffsetByInstant(counted, &cache, 100 * Day, &offset));
  EXPECT_EQ(lookUps, 1);
}

}  // namespace
}  // namespace horvane
