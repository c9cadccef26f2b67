// Names that Windows path rules would read as something else: trailing dots
// and spaces, device names, and a drive letter with no path after it. Each
// file is opened as the name the search reported, on every platform. TZ is
// UTC.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace horvane {
namespace {

using harness::ChangedTimes;
using harness::Instant;
using harness::MakeFile;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Snapshot;
using harness::Summary;
using harness::TempDir;
using harness::TreeState;
using harness::Utc;

// Each file on a date of its own, so that one given another's date shows.
struct Dated {
  std::string path;
  Instant was, noon;
};

std::vector<Dated> DateEach(const std::vector<std::string>& paths) {
  std::vector<Dated> files;
  int i = 0;
  for (const std::string& path : paths) {
    ++i;
    files.push_back({path, {Utc(2020, 3, i, 17, 42, 10), 5}, {Utc(2020, 3, i, 12, 0, 0), 0}});
  }
  return files;
}

void ExpectEachAtItsNoon(const TempDir& dir, const std::vector<Dated>& files) {
  for (const Dated& f : files) harness::ExpectTimes(dir / f.path, f.noon);
}

// Trailing dots and spaces, in files and directories, and device names:
// each file given a time on its own date, never another's.
TEST(Names, NamesWindowsWouldReadOtherwise) {
  const struct {
    std::vector<std::string> dirs, files;
    std::vector<std::string> args;
  } rows[] = {
      {{"dd", "dd."}, {"a", "a.", "b", "b ", "dd/in.txt", "dd./in.txt"}, {"-d", "*"}},
      {{}, {"nul.log", "aux.txt", "con.txt", "prn.txt", "com1.txt", "lpt1.txt"}, {"*"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.files[0]);
    TempDir dir;
    for (const std::string& sub : row.dirs) mkdir((dir / sub).c_str(), 0755);
    std::vector<Dated> files = DateEach(row.files);
    for (const Dated& f : files) MakeFile(dir / f.path, f.was);
    Outcome o = RunProgram(row.args, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Summary(6, 0, 0));
    ExpectEachAtItsNoon(dir, files);
  }
}

// C:*.log, run from a current directory on another drive (Z:, where wine
// keeps the Linux root), searches C:'s own current directory, its root in a
// new process; a namesake in the current directory stays as it was.
TEST(Names, DriveRelativePattern) {
  if (!harness::OnWindows()) GTEST_SKIP() << "drive letters are Windows's";
  const char* prefix = std::getenv("WINEPREFIX");
  if (!prefix || !*prefix) GTEST_SKIP() << "needs WINEPREFIX, to find wine's drive C:";
  std::string name = "horvane-drive-" + std::to_string(getpid()) + ".log";
  std::string onC = std::string(prefix) + "/drive_c/" + name;
  std::vector<Dated> dated = DateEach({"C", "here"});
  MakeFile(onC, dated[0].was);
  TempDir dir;
  MakeFile(dir / name, dated[1].was);
  Outcome o = RunProgram({"C:horvane-drive-" + std::to_string(getpid()) + "*.log"}, dir.path());
  Instant onCNow = harness::WriteTime(onC);
  unlink(onC.c_str());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  EXPECT_EQ(onCNow, dated[0].noon);
  harness::ExpectTimes(dir / name, dated[1].was);
}

// Bytes that no other system allows in a name, and no name in the output.
TEST(Names, UnusualBytes) {
  if (harness::OnWindows()) GTEST_SKIP() << "such names cannot exist on Windows";
  TempDir dir;
  const std::string names[] = {
      "new\nline", "\xff\xfe not UTF-8", std::string(255, 'n'), " leading space",
      "-dash",     "back\\slash"};
  for (const std::string& name : names) MakeFile(dir / name);
  MakeFile(dir / "left.alone");
  chmod((dir / "left.alone").c_str(), 0444);
  TreeState before = Snapshot(dir.path());
  Outcome o = RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Summary(6, 1, 0));  // and no name in it
  EXPECT_EQ(ChangedTimes(before, Snapshot(dir.path())).size(), 6u);
  EXPECT_EQ(harness::WriteTime(dir / "left.alone"), Old);
}

// Names that a file system under wine, Samba or a network share can show
// with a separator or a colon in them: each is a name, never a path. A
// directory "..\outside" is passed over rather than lead to the sibling
// directory, and a file "normal\n.txt" fails rather than re-time the file
// n.txt in the directory normal. Made here on the Linux side; on Linux
// itself they are plain names.
TEST(Names, ReportedNamesAreNeverPaths) {
  TempDir dir;
  for (const char* d : {"top", "outside", "top/normal", "top/..\\outside", "top/z:\\far"})
    mkdir((dir / d).c_str(), 0755);
  std::vector<Dated> files =
      DateEach({"outside/x", "top/normal/n.txt", "top/normal\\n.txt", "top/..\\outside/y"});
  for (const Dated& f : files) MakeFile(dir / f.path, f.was);
  Outcome o = RunProgram({"-d", "*"}, dir / "top");
  EXPECT_EQ(o.status, 0);
  harness::ExpectTimes(dir / files[0].path, files[0].was);  // never reached
  harness::ExpectTimes(dir / files[1].path, files[1].noon);
  if (harness::OnWindows()) {
    EXPECT_EQ(o.out, Summary(1, 0, 1));
    harness::ExpectTimes(dir / files[2].path, files[2].was);
    harness::ExpectTimes(dir / files[3].path, files[3].was);
  } else {
    EXPECT_EQ(o.out, Summary(3, 0, 0));
    harness::ExpectTimes(dir / files[2].path, files[2].noon);
    harness::ExpectTimes(dir / files[3].path, files[3].noon);
  }
  // A directory "normal\deep" that only the key matches is not the
  // directory deep in normal, which the key does not reach.
  TempDir other;
  for (const char* d : {"normal", "normal/deep", "normal\\deep"}) mkdir((other / d).c_str(), 0755);
  std::vector<Dated> inside = DateEach({"normal/deep/inp", "normal\\deep/inp"});
  for (const Dated& f : inside) MakeFile(other / f.path, f.was);
  Outcome p = RunProgram({"-d", "*p"}, other.path());
  EXPECT_EQ(p.status, 0);
  harness::ExpectTimes(other / inside[0].path, inside[0].was);
  harness::ExpectTimes(other / inside[1].path,
                       harness::OnWindows() ? inside[1].was : inside[1].noon);
}

// A name typed as the key keeps the system's rules: on Windows, as for
// dir, its trailing spaces and dots go; on Linux they are part of it.
TEST(Names, TypedKeyKeepsTheSystemRules) {
  TempDir dir;
  std::vector<Dated> files = DateEach({"1.txt"});
  for (const char* key : {"1.txt ", "1.txt."}) {
    SCOPED_TRACE(key);
    MakeFile(dir / files[0].path, files[0].was);
    Outcome o = RunProgram({key}, dir.path());
    EXPECT_EQ(o.status, harness::OnWindows() ? 0 : 1);
    harness::ExpectTimes(dir / files[0].path, harness::OnWindows() ? files[0].noon : files[0].was);
  }
}

// Every key, wildcards or not, is read as the system's own search reads it:
// typed without a verbatim prefix, its trailing spaces and dots go, a
// device's name (nul.txt, COM1 .txt, aux.*) is the device, a colon makes no
// name and one of nothing else finds nothing; behind \\?\ it is taken as
// it is. What the run reaches is what the system lists for that key, here
// under wine, among the files of the folder; where that is none, the run
// ends with status 1.
TEST(Names, EveryKeyReadAsTheSystemReadsIt) {
  if (!harness::OnWindows()) GTEST_SKIP() << "the system's own reading of a key is Windows's";
  const std::vector<std::string> dotted = {"1.txt", "2.txt", "1.txt ", "1.txt.", "x "},
                                 devices = {"nul.txt", "COM1.txt", "COM1 .txt", "aux.log",
                                            "c:d.txt"},
                                 wild = {"a",     "ab",   "a.b",     "ab.cde",
                                         "a.b.c", ".dot", "x y.txt", "longfilename.text"};
  const struct {
    const char* key;
    const std::vector<std::string>& files;
    bool verbatim;  // typed behind \\?\ and the folder's full path
  } rows[] = {
      {"*.txt ", dotted, false},
      {"?.txt ", dotted, false},
      {"1.tx?.", dotted, false},
      {"*. ", dotted, false},
      {"...", dotted, false},
      {"1.txt", dotted, false},
      {"*", dotted, false},
      {" . ", dotted, false},
      {"1.txt.", dotted, true},
      {"1.txt ", dotted, true},
      {"x ", dotted, true},
      {"x", dotted, true},
      {"nul.txt", devices, false},
      {"COM1.txt", devices, false},
      {"COM1 .txt", devices, false},
      {"aux.log", devices, false},
      {"aux.*", devices, false},
      {"COM1.*", devices, false},
      {"*:*", devices, false},
      {"nul.txt", devices, true},
      {"COM1 .txt", devices, true},
      // The wildcards as the system's search matches them, short names too.
      {"*.*", wild, false},
      {"?", wild, false},
      {"??", wild, false},
      {"a?", wild, false},
      {"a*.", wild, false},
      {".*", wild, false},
      {"*.b", wild, false},
      {"a.*", wild, false},
      {"*.?", wild, false},
      {"*.?*", wild, false},
      {"LONGFI~1.TEX", wild, false},
      {"*~*", wild, false},
      {"A.B", wild, false},
      {"*.*", wild, true},
      {"?", wild, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("key \"") + row.key + "\"" + (row.verbatim ? " verbatim" : ""));
    TempDir dir;
    std::set<std::string> files;
    for (const std::string& name : row.files) {
      MakeFile(dir / name);
      files.insert(name);
    }
    std::string key = row.key;
    if (row.verbatim) {
      std::string windowsPath = "Z:" + dir.path();
      std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
      key = "\\\\?\\" + windowsPath + "\\" + key;
    }
    std::set<std::string> listed;
    for (const std::string& name : harness::ListedByWindows(key, dir.path()))
      if (files.count(name)) listed.insert(name);
    TreeState before = Snapshot(dir.path());
    Outcome o = RunProgram({key}, dir.path());
    EXPECT_EQ(ChangedTimes(before, Snapshot(dir.path())), listed);
    EXPECT_EQ(o.status, listed.empty() ? 1 : 0);
    if (!listed.empty()) {
      EXPECT_EQ(o.out, Summary(static_cast<int>(listed.size()), 0, 0));
    }
  }
}

}  // namespace
}  // namespace horvane
