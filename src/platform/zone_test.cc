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
#include "platform/posix_backend.h"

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

// The C library's own zones, as the system shows them: noon of each file's
// date is the instant that its breakdown shows as 12:00:00, in a zone whose
// summer time lasts part of one day, and in zones that count leap seconds,
// whose breakdown tm_gmtoff leaves them out of.
TEST(OffsetShownAt, NoonAsTheSystemShowsIt) {
  auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    struct tm tm = {};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
    tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
  };
  const struct {
    const char* tz;
    std::int64_t last, expected;  // Unix seconds
  } rows[] = {
      // Day 100 (J100) is 10 April; summer time from 03:00 to 21:00.
      {"STD0DST-1,J100/3,J100/21", utc(2024, 4, 10, 11, 0, 0), utc(2024, 4, 10, 11, 0, 0)},
      {"STD0DST-1,J100/3,J100/21", utc(2024, 4, 10, 5, 0, 0), utc(2024, 4, 10, 11, 0, 0)},
      {"STD0DST-1,J100/3,J100/21", utc(2024, 4, 11, 5, 0, 0), utc(2024, 4, 11, 12, 0, 0)},
      // 27 leap seconds counted by 2023, 26 before the one at the end of 2016.
      {"right/UTC", utc(2023, 6, 1, 8, 0, 0) + 27, utc(2023, 6, 1, 12, 0, 27)},
      {"right/UTC", utc(2016, 12, 31, 8, 0, 0) + 26, utc(2016, 12, 31, 12, 0, 26)},
      {"right/UTC", utc(2017, 1, 1, 8, 0, 0) + 27, utc(2017, 1, 1, 12, 0, 27)},
      {"right/Europe/Paris", utc(2023, 7, 1, 8, 0, 0) + 27, utc(2023, 7, 1, 10, 0, 27)},
  };
  std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tz) + " " + std::to_string(row.last));
    if (std::string(row.tz).rfind("right/", 0) == 0 &&
        access(("/usr/share/zoneinfo/" + std::string(row.tz)).c_str(), R_OK) != 0) {
      std::cout << "skipped " << row.tz << ": no such zone here\n";
      continue;
    }
    setenv("TZ", row.tz, 1);
    tzset();
    FileStamp moved;
    bool own = true;
    Rule rule{12};
    std::int64_t epoch = UnixEpochInTicks / TicksPerSecond;
    ASSERT_TRUE(
        MoveByZoneRules(StampOf(static_cast<std::uint64_t>(row.last + epoch) * TicksPerSecond),
                        win::posix::OffsetShownAt, Decide, &rule, &moved, &own));
    std::int64_t got = static_cast<std::int64_t>(TicksOf(moved) / TicksPerSecond) - epoch;
    EXPECT_EQ(got, row.expected);
    // The system's own breakdown of the new time.
    time_t t = static_cast<time_t>(got);
    struct tm shown;
    ASSERT_TRUE(localtime_r(&t, &shown));
    EXPECT_EQ(shown.tm_hour * 3600 + shown.tm_min * 60 + shown.tm_sec, 12 * 3600);
  }
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  tzset();
}

// The calendar ends with the year 30827: a time in it is still shown.
TEST(OffsetShownAt, TheCalendarsLastYears) {
  std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    int year;
    bool shown;
  } rows[] = {{1600, false}, {1601, true}, {30827, true}, {30828, false}};
  for (const auto& row : rows) {
    struct tm tm = {};
    tm.tm_year = row.year - 1900, tm.tm_mon = 5, tm.tm_mday = 1;
    std::int64_t since1601 =
        static_cast<std::int64_t>(timegm(&tm)) + UnixEpochInTicks / TicksPerSecond;
    long offset = -1;
    EXPECT_EQ(win::posix::OffsetShownAt(since1601, &offset), row.shown) << row.year;
    if (row.shown) {
      EXPECT_EQ(offset, 0) << row.year;
    }
  }
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  tzset();
}

}  // namespace
}  // namespace horvane
