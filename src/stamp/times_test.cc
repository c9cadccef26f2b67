// One file's time before and after a run, one row a case: the option, the
// zone, the old instant and the new one, to the last 100 ns.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace horvane {
namespace {

using harness::Instant;
using harness::Old;
using harness::Utc;

TEST(Times, OneFileOldToNew) {
  const struct {
    const char* tz;
    std::vector<std::string> options;
    Instant last, expected;
    bool kept = false;       // counted as skipped: the mode keeps its own time
    bool history = false;    // the zone's rules of that year differ from today's
    bool posixOnly = false;  // a zone that only the C library knows
  } rows[] = {
      // Summer time from 03:00 to 21:00 on 10 April only: a file at 12:00
      // summer time stays, one at 06:00 summer time goes to noon.
      {"STD0DST-1,J100/3,J100/21",
       {},
       {Utc(2024, 4, 10, 11, 0, 0), 0},
       {Utc(2024, 4, 10, 11, 0, 0), 0},
       false,
       false,
       true},
      {"STD0DST-1,J100/3,J100/21",
       {},
       {Utc(2024, 4, 10, 5, 0, 0), 0},
       {Utc(2024, 4, 10, 11, 0, 0), 0},
       false,
       false,
       true},
      // A zone that counts leap seconds shows noon 27 s after noon's count.
      {"right/UTC",
       {},
       {Utc(2023, 6, 1, 8, 0, 0), 0},
       {Utc(2023, 6, 1, 12, 0, 27), 0},
       false,
       false,
       true},
      // The hour as typed: a digit or two, either prefix; past 23, noon.
      {"UTC", {"-0"}, Old, {Utc(2024, 5, 17, 0, 0, 0), 0}},
      {"UTC", {"-23"}, Old, {Utc(2024, 5, 17, 23, 0, 0), 0}},
      {"UTC", {"-24"}, Old, {Utc(2024, 5, 17, 12, 0, 0), 0}},
      {"UTC", {"/5"}, Old, {Utc(2024, 5, 17, 5, 0, 0), 0}},
      // A file the skip mode keeps still has its times cut to the second.
      {"UTC", {"-z"}, {Utc(2024, 5, 17, 7, 0, 0), 999999900}, {Utc(2024, 5, 17, 7, 0, 0), 0}, true},
      {"UTC", {"-z"}, {Utc(2024, 5, 17, 8, 30, 0), 4}, {Utc(2024, 5, 17, 12, 0, 0), 0}},
      {"UTC", {"-s"}, {Utc(2024, 5, 17, 8, 30, 0), 4}, {Utc(2024, 5, 17, 8, 30, 0), 0}, true},
      {"UTC", {"-s"}, {Utc(2024, 5, 17, 8, 30, 1), 0}, {Utc(2024, 5, 17, 12, 0, 0), 0}},
      {"UTC", {"-9"}, {Utc(2024, 5, 17, 9, 0, 0), 0}, {Utc(2024, 5, 17, 9, 0, 0), 0}},
      // Instants far from today.
      {"UTC", {}, {Utc(1969, 7, 20, 20, 17, 40), 123456700}, {Utc(1969, 7, 20, 12, 0, 0), 0}},
      {"UTC", {}, {Utc(1902, 1, 1, 10, 0, 0), 500000000}, {Utc(1902, 1, 1, 12, 0, 0), 0}},
      {"UTC", {}, {Utc(2038, 1, 19, 3, 14, 8), 100}, {Utc(2038, 1, 19, 12, 0, 0), 0}},
      {"UTC", {"-0"}, {Utc(2100, 3, 1, 23, 59, 59), 999999900}, {Utc(2100, 3, 1, 0, 0, 0), 0}},
      {"UTC",
       {"-s"},
       {Utc(2040, 2, 29, 23, 59, 0), 999999900},
       {Utc(2040, 2, 29, 23, 59, 0), 0},
       true},
      {"UTC", {"-z"}, {Utc(1960, 12, 31, 23, 0, 0), 100}, {Utc(1960, 12, 31, 23, 0, 0), 0}, true},
      // Summer and winter files, processed in any season.
      {"Europe/Berlin", {}, {Utc(2026, 7, 15, 15, 42, 10), 0}, {Utc(2026, 7, 15, 10, 0, 0), 0}},
      {"Europe/Berlin", {}, {Utc(2026, 1, 10, 8, 0, 1), 0}, {Utc(2026, 1, 10, 11, 0, 0), 0}},
      {"America/New_York", {}, {Utc(2026, 7, 4, 3, 0, 1), 0}, {Utc(2026, 7, 3, 16, 0, 0), 0}},
      // The repeated hour: 02:30 summer time, then 02:30 winter time.
      {"Europe/Berlin",
       {"-s"},
       {Utc(2026, 10, 25, 0, 30, 0), 500000000},
       {Utc(2026, 10, 25, 0, 30, 0), 0},
       true},
      {"Europe/Berlin",
       {"-s"},
       {Utc(2026, 10, 25, 1, 30, 0), 500000000},
       {Utc(2026, 10, 25, 1, 30, 0), 0},
       true},
      {"America/New_York",
       {"-s"},
       {Utc(2026, 11, 1, 6, 15, 0), 0},
       {Utc(2026, 11, 1, 6, 15, 0), 0},
       true},
      // Target hours on the change days themselves.
      {"Europe/Berlin", {"-2"}, {Utc(2026, 10, 25, 16, 0, 1), 0}, {Utc(2026, 10, 25, 1, 0, 0), 0}},
      {"Europe/Berlin", {"-0"}, {Utc(2026, 3, 29, 16, 0, 1), 0}, {Utc(2026, 3, 28, 23, 0, 0), 0}},
      // 02:00 does not exist on that day: it becomes 03:00.
      {"America/New_York", {"-2"}, {Utc(2026, 3, 8, 16, 0, 1), 0}, {Utc(2026, 3, 8, 7, 0, 0), 0}},
      {"Europe/Berlin", {"-2"}, {Utc(2026, 3, 29, 16, 0, 1), 0}, {Utc(2026, 3, 29, 1, 0, 0), 0}},
      // Clocks that jump from 23:00 to midnight: 23:00 moves back, never to the next date.
      {"XST-1XDT,M3.5.0/23,M10.5.0/3",
       {"-23"},
       {Utc(2026, 3, 29, 9, 0, 1), 0},
       {Utc(2026, 3, 29, 21, 0, 0), 0}},
      // Zones whose rules have changed: each file's own year's rules decide
      // its local date and the offset of its new time. 23:30 EST on 20 March
      // 2006, before the 2007 change moved summer time to March: still 20
      // March, noon EST.
      {"America/New_York",
       {},
       {Utc(2006, 3, 21, 4, 30, 0), 0},
       {Utc(2006, 3, 20, 17, 0, 0), 0},
       false,
       true},
      {"America/New_York",
       {},
       {Utc(2006, 3, 20, 22, 0, 0), 0},
       {Utc(2006, 3, 20, 17, 0, 0), 0},
       false,
       true},
      // Bangladesh kept summer time (+07) in the second half of 2009 only.
      {"Asia/Dhaka",
       {},
       {Utc(2009, 7, 31, 17, 30, 0), 0},
       {Utc(2009, 8, 1, 5, 0, 0), 0},
       false,
       true},
      // Samoa kept summer time at -10 in late 2011, before it crossed the date
      // line to +13 (and -11 and +13 put noon at one instant: no test there).
      {"Pacific/Apia",
       {},
       {Utc(2011, 10, 15, 0, 0, 0), 0},
       {Utc(2011, 10, 14, 22, 0, 0), 0},
       false,
       true},
  };
  harness::TempDir dir;
  for (const auto& row : rows) {
    std::string where = std::string(row.tz) + " " + ::testing::PrintToString(row.options) + " " +
                        std::to_string(row.last.sec);
    SCOPED_TRACE(where);
    Instant expected = row.expected;
    if (row.posixOnly && harness::OnWindows()) continue;
    if (std::string(row.tz).rfind("right/", 0) == 0 &&
        access(("/usr/share/zoneinfo/" + std::string(row.tz)).c_str(), R_OK) != 0) {
      std::cout << "skipped " << where << ": no such zone here\n";
      continue;
    }
    if (harness::OnWindows()) {
      // Windows zones come from its own table; a POSIX rule string is not one.
      if (std::string(row.tz).find('/') == std::string::npos && std::string(row.tz) != "UTC")
        continue;
      if (row.history) {
        // The expectation is what the system's own per-year rules say, so
        // that this checks their use, not wine's data.
        harness::ZoneAnswer own = harness::AskWindowsZone(row.tz, row.last.sec);
        if (!own.history) {
          std::cout << "skipped " << where << ": the system keeps no rules of that year\n";
          continue;
        }
        std::int64_t local = row.last.sec + own.offset, noon = local - local % 86400 + 12 * 3600;
        long there = harness::AskWindowsZone(row.tz, noon - own.offset).offset;
        expected = {noon - there, 0};
      }
    }
    harness::MakeFile(dir / "f", row.last);
    harness::MakeFile(dir / "g.other", row.last);
    std::vector<std::string> args = row.options;
    args.push_back("f");
    harness::Outcome o = harness::RunProgram(args, dir.path(), row.tz);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, harness::Summary(row.kept ? 0 : 1, row.kept ? 1 : 0, 0));
    harness::ExpectTimes(dir / "f", expected);
    harness::ExpectTimes(dir / "g.other", row.last);
  }
}

// The first instant a file time can hold, 1601-01-01 00:00 UTC, is a time of
// 0, which Windows' SetFileTime reads as "leave this time as it is": there it
// cannot be written, and the file counts failed rather than processed with
// its times untouched. A tmpfs holds such a time; ext4 holds nothing before
// 1901.
TEST(Times, TheFirstInstantOfTheCalendar) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no tmpfs at /dev/shm";
  harness::TempDir dir("/dev/shm");
  const Instant last = {Utc(1601, 1, 1, 0, 30, 0), 0}, first = {Utc(1601, 1, 1, 0, 0, 0), 0};
  harness::MakeFile(dir / "f", last);
  harness::ExpectTimes(dir / "f", last);
  harness::Launch utc;
  harness::Outcome shown = harness::RunPreview({"-0", "f"}, dir.path(), utc);
  harness::Outcome o = harness::RunProgram({"-0", "f"}, dir.path(), "UTC");
  EXPECT_EQ(o.status, 0);
  if (harness::OnWindows()) {
    EXPECT_EQ(shown.out, "failed\tits times cannot be set: a time the system cannot write\tf\n" +
                             harness::Summary(0, 0, 1));
    EXPECT_EQ(o.out, harness::Summary(0, 0, 1));
    harness::ExpectTimes(dir / "f", last);
  } else {
    EXPECT_EQ(o.out, harness::Summary(1, 0, 0));
    harness::ExpectTimes(dir / "f", first);
  }
}

// A zone read from a file among the very files being processed: the C
// library reads it once, at the start, before any file is held. Read later,
// while the run holds its lease on that file, the read would wait for the
// lease to be broken, 45 s on a default kernel, on the run itself.
TEST(Times, TheZoneFileAmongTheFiles) {
  if (harness::OnWindows()) GTEST_SKIP() << "a zone file is the C library's";
  const std::string zone = "/usr/share/zoneinfo/Asia/Tokyo";
  if (access(zone.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << zone;
  harness::TempDir dir;
  harness::WriteFile(dir / "z", harness::ReadFile(zone));
  harness::SetTimes(dir / "z", Old, Old);
  // The zone file alone, so that it is the first file held.
  auto start = std::chrono::steady_clock::now();
  // The C library reads the zone file, in a preview as in the run, and
  // reading it sets its access time: a preview would be seen to change it.
  harness::Launch launch;
  launch.tz = ":" + dir / "z";
  launch.preview = false;
  harness::Outcome o = harness::RunProgramWith({"z"}, dir.path(), launch);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, harness::Summary(1, 0, 0));
  // Noon in Tokyo, 03:00 UTC.
  EXPECT_EQ(harness::WriteTime(dir / "z").sec % 86400, 3 * 3600);
}

}  // namespace
}  // namespace horvane
