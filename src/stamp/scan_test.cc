// What the scan does with each kind of entry, on real files, TZ pinned.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/calendar.h"
#include "stamp/scan.h"
#include "testing/harness.h"

namespace horvane {
namespace {

using harness::ExpectTimes;
using harness::Instant;
using harness::MakeFile;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Summary;
using harness::TempDir;
using harness::Utc;

const Instant WholeMinute{Utc(2024, 5, 17, 8, 30, 0), 400000000};
const Instant WholeMinuteCut{Utc(2024, 5, 17, 8, 30, 0), 0};

TEST(Scan, EntriesThatAreNotRewritten) {
  TempDir dir;
  MakeFile(dir / "plain");
  MakeFile(dir / ".hidden");
  MakeFile(dir / "readonly");
  chmod((dir / "readonly").c_str(), 0444);
  mkdir((dir / "subdir").c_str(), 0755);
  MakeFile(dir / "subdir/inner");

  Outcome o = RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // readonly skipped; subdir, "." and ".." not counted.
  EXPECT_EQ(o.out, Summary(2, 1, 0));
  ExpectTimes(dir / "plain", Noon);
  ExpectTimes(dir / ".hidden", Noon);
  ExpectTimes(dir / "readonly", Old);
  ExpectTimes(dir / "subdir/inner", Old);
}

TEST(Scan, AttributesSetThroughWindows) {
  if (!harness::OnWindows()) GTEST_SKIP() << "attributes set through the Windows API";
  TempDir dir;
  const struct {
    const char* name;
    unsigned attributes;
    Instant expected;
  } rows[] = {
      {"system", 0x4, Old}, {"readonly", 0x1, Old}, {"hidden", 0x2, Noon}, {"archive", 0x20, Noon}};
  // FILE_ATTRIBUTE_TEMPORARY is left out: wine keeps only the hidden and
  // system bits of a Linux file (in an extended attribute), so it would not
  // survive to the run.
  for (const auto& row : rows) {
    MakeFile(dir / row.name);
    ASSERT_TRUE(harness::SetWindowsAttributes(dir / row.name, row.attributes)) << row.name;
  }
  Outcome o = RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.out, Summary(2, 2, 0));
  for (const auto& row : rows) ExpectTimes(dir / row.name, row.expected);
}

// A disk that Windows wrote, under ntfs-3g, where every file shows mode
// 0777: its read-only, system and temporary files are skipped and its
// hidden ones processed, as on Windows, and the creation time becomes the
// same instant as the other two.
TEST(Scan, NtfsDiskAsOnWindows) {
  if (harness::OnWindows()) GTEST_SKIP() << "an NTFS disk under Linux";
  const std::uint64_t created = 130000000000000000ull,
                      noonTicks =
                          static_cast<std::uint64_t>(UnixEpochInTicks + Noon.sec * TicksPerSecond);
  const struct {
    const char* name;
    unsigned attributes;
    bool processed;
  } rows[] = {{"plain", 0x20, true},   {"hidden", 0x22, true},      {"readonly", 0x21, false},
              {"system", 0x24, false}, {"temporary", 0x120, false}, {"all", 0x127, false}};
  // The files are made in one mount and the run is made in a fresh one, as
  // with a disk that Windows wrote; what it set is read after a third.
  for (const char* options : {"", "permissions"}) {
    SCOPED_TRACE(options);
    harness::NtfsMount disk(options);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    for (const auto& row : rows) {
      MakeFile(disk / row.name);
      harness::SetNtfsAttributes(disk / row.name, row.attributes);
      harness::SetNtfsCreationTime(disk / row.name, created);
    }
    for (int i = 0; i < 40; ++i) {
      MakeFile(disk / ("many" + std::to_string(i)));
      harness::SetNtfsCreationTime(disk / ("many" + std::to_string(i)), created);
    }
    disk.Remount();
    Outcome o = RunProgram({"*"}, disk.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Summary(42, 4, 0));
    disk.Remount();
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      ExpectTimes(disk / row.name, row.processed ? Noon : Old);
      EXPECT_EQ(harness::NtfsCreationTime(disk / row.name), row.processed ? noonTicks : created);
      EXPECT_EQ(harness::NtfsAttributes(disk / row.name), row.attributes);
    }
    for (int i = 0; i < 40; ++i) {
      SCOPED_TRACE(i);
      ExpectTimes(disk / ("many" + std::to_string(i)), Noon);
      EXPECT_EQ(harness::NtfsCreationTime(disk / ("many" + std::to_string(i))), noonTicks);
    }
  }
}

TEST(Scan, FifosAndLinks) {
  if (harness::OnWindows()) GTEST_SKIP() << "FIFOs and symbolic links exist on POSIX only";
  TempDir dir;
  mkfifo((dir / "fifo").c_str(), 0644);
  MakeFile(dir / "target");
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  Outcome o = RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  // target and link (the same file twice) processed; the FIFO is skipped,
  // never opened; the dangling link failed.
  EXPECT_EQ(o.out, Summary(2, 1, 1));
  ExpectTimes(dir / "target", Noon);
}

TEST(Scan, OnlyDirectoriesOrDotEntriesMatch) {
  TempDir dir;
  mkdir((dir / "sub.d").c_str(), 0755);
  MakeFile(dir / "file");
  // "." and ".." are never counted, nor entered under -d.
  const std::vector<std::string> rows[] = {{"*.d"}, {"."}, {"-d", "."}, {"-d", ".*"}};
  for (const auto& args : rows) {
    Outcome o = RunProgram(args, dir.path());
    EXPECT_EQ(o.status, 0) << args.back();
    EXPECT_EQ(o.out, "\n") << args.back();
  }
  ExpectTimes(dir / "file", Old);
}

// Another process has the file open: it counts as failed, even where the
// skip mode would have kept its own time, because the open comes first.
TEST(Scan, FileInUseFails) {
  TempDir dir;
  MakeFile(dir / "busy", WholeMinute);
  MakeFile(dir / "free", WholeMinute);
  harness::HeldOpen hold(dir / "busy");
  ASSERT_TRUE(hold.held());
  Outcome o = RunProgram({"-s", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(0, 1, 1));
  ExpectTimes(dir / "busy", WholeMinute);
  ExpectTimes(dir / "free", WholeMinuteCut);
}

// Where no lease can be had, a flock held elsewhere still keeps the file out.
TEST(Scan, FlockGuardsWhereLeasesAreUnavailable) {
  if (harness::OnWindows()) GTEST_SKIP() << "leases and flock exist on POSIX only";
  TempDir dir;
  MakeFile(dir / "locked");
  int fd = open((dir / "locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Outcome locked = harness::RunWithFault("FileLease", 1, {"locked"}, dir.path());
  EXPECT_EQ(locked.out, Summary(0, 0, 1));
  ExpectTimes(dir / "locked", Old);
  close(fd);
  Outcome unlocked = harness::RunWithFault("FileLease", 1, {"locked"}, dir.path());
  EXPECT_EQ(unlocked.out, Summary(1, 0, 0));
  ExpectTimes(dir / "locked", Noon);
}

TEST(Scan, FileOfAnotherOwnerFails) {
  if (harness::OnWindows()) GTEST_SKIP() << "file owners are POSIX's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  MakeFile(dir / "theirs");
  chmod((dir / "theirs").c_str(), 0666);  // writable, but not ours to re-time
  Outcome o = harness::RunProgramAsNobody({"*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(0, 0, 1));
  ExpectTimes(dir / "theirs", Old);
}

// Read-only is skipped only where the file can be opened to be looked at:
// one that the runner may not read fails, whether it is named or reached
// through a link, and a readable one is skipped either way.
TEST(Scan, ReadOnlyFilesTheRunnerMayNotRead) {
  if (harness::OnWindows()) GTEST_SKIP() << "file modes are POSIX's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  MakeFile(dir / "locked");
  chmod((dir / "locked").c_str(), 0400);
  MakeFile(dir / "ro");
  chmod((dir / "ro").c_str(), 0444);
  ASSERT_EQ(symlink("locked", (dir / "to-locked").c_str()), 0);
  ASSERT_EQ(symlink("ro", (dir / "to-ro").c_str()), 0);
  const struct {
    const char* key;
    std::string summary;
  } rows[] = {{"locked", Summary(0, 0, 1)},
              {"to-locked", Summary(0, 0, 1)},
              {"ro", Summary(0, 1, 0)},
              {"to-ro", Summary(0, 1, 0)},
              {"*", Summary(0, 2, 2)}};
  for (const auto& row : rows) {
    Outcome o = harness::RunProgramAsNobody({row.key}, dir.path());
    EXPECT_EQ(o.status, 0) << row.key;
    EXPECT_EQ(o.out, row.summary) << row.key;
  }
  ExpectTimes(dir / "locked", Old);
  ExpectTimes(dir / "ro", Old);
}

// What a C library with 32-bit sizes, directory offsets or times would hide:
// a file over 2 GiB, times after 2038 and after 2106, and a tree entered
// from the current directory itself (no directory part).
TEST(Scan, LargeFilesLateTimesAndATreeFromHere) {
  const Instant Late{Utc(2040, 3, 1, 17, 42, 10), 5}, LateNoon{Utc(2040, 3, 1, 12, 0, 0), 0};
  const Instant Later{Utc(2106, 3, 1, 17, 42, 10), 5}, LaterNoon{Utc(2106, 3, 1, 12, 0, 0), 0};
  const struct {
    const char* path;
    Instant was;
    off_t size;  // 0: the content MakeFile writes
    Instant expected;
  } rows[] = {
      {"a", Old, 0, Noon},
      {"b", Old, 0, Noon},
      {"c", Old, 0, Noon},
      {"d1/x", Old, 0, Noon},
      {"d2/x", Old, 0, Noon},
      {"d3/x", Old, 0, Noon},
      {"big", Old, off_t{3} << 30, Noon},  // sparse, 3 GiB
      {"late", Late, 0, LateNoon},
      {"later", Later, 0, LaterNoon},
  };
  TempDir dir;
  for (const char* sub : {"d1", "d2", "d3"}) mkdir((dir / sub).c_str(), 0755);
  for (const auto& row : rows) {
    MakeFile(dir / row.path, row.was);
    if (row.size) {
      ASSERT_EQ(truncate((dir / row.path).c_str(), row.size), 0);
      harness::SetTimes(dir / row.path, row.was, row.was);
    }
  }
  Outcome o = RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Summary(9, 0, 0));
  for (const auto& row : rows) {
    EXPECT_EQ(harness::WriteTime(dir / row.path), row.expected) << row.path;
    EXPECT_EQ(harness::AccessTime(dir / row.path), row.expected) << row.path;
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{3} << 30);
}

// A key without wildcards names one entry, which is looked up by name: the
// directory is never read, so one that may be searched but not read still
// yields it.
TEST(Scan, LiteralKeyIsLookedUpByName) {
  if (harness::OnWindows()) GTEST_SKIP() << "directory permissions are POSIX's";
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  MakeFile(dir / "sub/report.pdf");
  MakeFile(dir / "sub/other.pdf");
  harness::GiveToRunner(dir / "sub");
  harness::GiveToRunner(dir / "sub/report.pdf");
  chmod(dir.path().c_str(), 0755);
  chmod((dir / "sub").c_str(), 0311);  // search, but no read
  const struct {
    const char* pattern;
    int status;
    std::string out;
  } rows[] = {
      {"sub/report.pdf", 0, Summary(1, 0, 0)},
      {"sub/missing.pdf", 1, ""},
      {"sub/*.pdf", 1, ""},  // a wildcard must read the directory
  };
  for (const auto& row : rows) {
    Outcome o = harness::RunProgramUnprivileged({row.pattern}, dir.path());
    EXPECT_EQ(o.status, row.status) << row.pattern;
    EXPECT_EQ(o.out, row.out) << row.pattern;
  }
  chmod((dir / "sub").c_str(), 0755);
  ExpectTimes(dir / "sub/report.pdf", Noon);
  ExpectTimes(dir / "sub/other.pdf", Old);
}

// Noon of each file's local date by the C library's own conversions, for
// files every 7 hours 13 minutes over two years, summer and winter and the
// change days between them, in zones with and without summer time.
TEST(Scan, ManyInstantsAgreeWithTheCLibrary) {
  std::vector<std::string> zones = {"Europe/Berlin", "America/New_York", "Asia/Tokyo"};
  // Half-hour summer time; wine maps it to a zone of other rules.
  if (!harness::OnWindows()) zones.push_back("Australia/Lord_Howe");
  const int files = harness::OnWindows() ? 800 : 2400;
  const std::int64_t start = Utc(2023, 1, 1, 0, 0, 0), step = 7 * 3600 + 13 * 60;
  for (const std::string& zone : zones) {
    TempDir dir;
    for (int i = 0; i < files; ++i)
      MakeFile(dir / ("f" + std::to_string(i)), {start + i * step, 0});
    Outcome o = RunProgram({"*"}, dir.path(), zone);
    EXPECT_EQ(o.out, Summary(files, 0, 0)) << zone;
    std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", zone.c_str(), 1);
    tzset();
    int wrong = 0;
    for (int i = 0; i < files; ++i) {
      time_t t = static_cast<time_t>(start + i * step);
      struct tm tm;
      localtime_r(&t, &tm);
      tm.tm_hour = 12, tm.tm_min = tm.tm_sec = 0, tm.tm_isdst = -1;
      Instant expected{static_cast<std::int64_t>(mktime(&tm)), 0};
      Instant got = harness::WriteTime(dir / ("f" + std::to_string(i)));
      if (!(got == expected) && ++wrong <= 3) ADD_FAILURE() << zone << " f" << i;
    }
    EXPECT_EQ(wrong, 0) << zone;
    if (saved.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved.c_str(), 1);
    tzset();
  }
}

// Per file, only the job's own calls into the system: counted in wine's
// trace of every call, as the difference between runs over 10 and over 20
// files, each on a date of its own and with a name too long for a string
// kept in place: its calls into KERNEL32, and those into ntdll that return
// into the program itself, which is loaded at 0x00400000. No file costs a
// heap allocation.
TEST(Scan, PerFileCallsOnWindows) {
  if (!harness::OnWindows()) GTEST_SKIP() << "counted in wine's trace of Windows calls";
  auto count = [](const std::string& trace, const std::string& what, const char* returnsTo = "") {
    int n = 0;
    for (std::size_t at = trace.find(what); at != std::string::npos;
         at = trace.find(what, at + 1)) {
      std::size_t ret = trace.find(" ret=", at);
      n += ret != std::string::npos &&
           trace.compare(ret + 5, std::strlen(returnsTo), returnsTo) == 0;
    }
    return n;
  };
  int kernel32[2], ntdll[2], allocations[2];
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    int files = 10 * (run + 1);
    for (int i = 0; i < files; ++i)
      MakeFile(dir / ("a-name-too-long-for-any-small-string-" + std::to_string(i)),
               {Utc(2024, 1, 1 + i, 17, 42, 10), 0});
    harness::Launch launch;
    launch.env = {"WINEDEBUG=+relay"};
    Outcome o = harness::RunProgramWith({"*"}, dir.path(), launch);
    ASSERT_EQ(o.status, 0);
    kernel32[run] = count(o.err, "Call KERNEL32.");
    ntdll[run] = count(o.err, "Call ntdll.", "004");
    allocations[run] =
        count(o.err, "Call msvcrt.malloc") + count(o.err, "Call ntdll.RtlAllocateHeap");
  }
  double perFile = (kernel32[1] - kernel32[0] + ntdll[1] - ntdll[0]) / 10.0;
  EXPECT_LE(perFile, 10.0);
  EXPECT_GE(perFile, 8.0) << "name, open, its time and its id, zone twice, times, close";
  EXPECT_EQ(allocations[1], allocations[0]);
}

}  // namespace
}  // namespace horvane
