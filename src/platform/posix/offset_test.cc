// The offset that the C library's own breakdown shows, under the zones it
// accepts: rule strings, and zones that count leap seconds.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "platform/calendar.h"
#include "platform/posix/offset.h"
#include "platform/zone.h"

namespace horvane {
namespace {

struct Rule {
  int hour;
};

TimeDecision Decide(const LocalTime& own, const void* rule) {
  TimeDecision d{own, false};
  d.newLocal.wHour = static_cast<std::uint16_t>(static_cast<const Rule*>(rule)->hour);
  d.newLocal.wMinute = d.newLocal.wSecond = d.newLocal.wMilliseconds = 0;
  return d;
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
