// The local-date rule over a made-up zone, so that every branch is reached
// whatever the machine's zone data: one hour ahead in winter, two in summer,
// the clocks going forward at 01:00 UTC on day 100 and back at 01:00 UTC on
// day 300 of the epoch.
#include "platform/zone.h"

#include <gtest/gtest.h>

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
  auto noOffset = [](std::int64_t, long*) { return false; };
  EXPECT_FALSE(MoveByZoneRules(StampOf(0), noOffset, Decide, &rule, &moved, &own));
}

// The midnight cache answers as the zone itself does, on the days of a
// change and on days without one, and asks the zone less often than once
// per instant.
TEST(OffsetByMidnights, AgreesWithTheZone) {
  static int lookUps = 0;
  auto counted = [](std::int64_t utc, long* offset) {
    ++lookUps;
    return MadeUpZone(utc, offset);
  };
  MidnightOffsets cache;
  int instants = 0;
  for (std::int64_t day : {10, 99, 100, 101, 299, 300, 301}) {
    for (std::int64_t utc = day * Day; utc < (day + 1) * Day; utc += Hour / 4, ++instants) {
      long cached = 0, direct = 0;
      ASSERT_TRUE(OffsetByMidnights(counted, &cache, utc, &cached));
      MadeUpZone(utc, &direct);
      EXPECT_EQ(cached, direct) << "at " << utc;
    }
  }
  EXPECT_LT(lookUps, instants / 2);
}

}  // namespace
}  // namespace horvane
