// Option d on real trees, TZ pinned.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed: " + path);
}

TEST(Descent, EightLevelsAndNoDeeper) {
  TempDir dir;
  std::string level = dir.path();
  std::vector<std::string> files;
  for (int i = 0; i <= 9; ++i) {
    if (i > 0) MakeDir(level += "/d" + std::to_string(i));
    files.push_back(level + "/f");
    MakeFile(files.back());
  }
  Outcome o = RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(9, 0, 0));
  for (std::size_t i = 0; i <= 8; ++i) ExpectTimes(files[i], Noon);
  ExpectTimes(files[9], Old);
}

TEST(Descent, WithoutOptionDirectoriesArePassedOver) {
  TempDir dir;
  MakeDir(dir / "sub");
  MakeFile(dir / "top");
  MakeFile(dir / "sub/inner");
  EXPECT_EQ(RunProgram({"*"}, dir.path()).out, Summary(1, 0, 0));
  ExpectTimes(dir / "sub/inner", Old);
}

TEST(Descent, OnlyMatchingSubdirectoriesAreEntered) {
  TempDir dir;
  MakeDir(dir / "notes");
  MakeDir(dir / "old.txt");
  MakeFile(dir / "top.txt");
  MakeFile(dir / "notes/a.txt");
  MakeFile(dir / "old.txt/b.txt");
  Outcome o = RunProgram({"-d", "*.txt"}, dir.path());
  EXPECT_EQ(o.out, Summary(2, 0, 0));
  ExpectTimes(dir / "top.txt", Noon);
  ExpectTimes(dir / "old.txt/b.txt", Noon);
  ExpectTimes(dir / "notes/a.txt", Old);
}

TEST(Descent, NoMatchInsideASubdirectoryEndsTheRun) {
  TempDir dir;
  MakeDir(dir / "sub.txt");
  MakeFile(dir / "sub.txt/only.log");
  Outcome o = RunProgram({"-d", "*.txt"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, MsgNotFound);
}

// As chdir(2) has it: a subdirectory without search permission cannot be
// entered and is passed over; one with search but no read permission is
// entered and cannot be searched, which ends the run.
TEST(Descent, SubdirectoryWithoutRights) {
  if (harness::OnWindows()) GTEST_SKIP() << "access rights are set here as POSIX modes";
  const struct {
    mode_t mode;
    int status;
  } rows[] = {{0, 0}, {0400, 0}, {0600, 0}, {0100, 1}, {0300, 1}};
  for (const auto& row : rows) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    MakeDir(dir / "closed");
    MakeDir(dir / "open");
    for (const char* name : {"a", "b", "open/c", "closed/d"}) {
      MakeFile(dir / name);
      harness::GiveToRunner(dir / name);
    }
    harness::GiveToRunner(dir / "open");
    harness::GiveToRunner(dir / "closed");
    chmod((dir / "closed").c_str(), row.mode);
    Outcome o = harness::RunProgramUnprivileged({"-d", "*"}, dir.path());
    chmod((dir / "closed").c_str(), 0755);
    EXPECT_EQ(o.status, row.status) << std::oct << row.mode;
    EXPECT_EQ(row.status == 0 ? o.out : o.err, row.status == 0 ? Summary(3, 0, 0) : MsgNotFound)
        << std::oct << row.mode;
    ExpectTimes(dir / "closed/d", Old);
  }
}

// A folder that another program holds open and shares with no one cannot
// be entered on Windows: it is passed over, as one that may not be, and
// the run goes on to the files after it and in its siblings. Linux has no
// such holds, and enters it.
TEST(Descent, FolderInUseElsewhereIsPassedOver) {
  TempDir dir;
  for (const char* sub : {"a", "busy", "z"}) MakeDir(dir / sub);
  for (const char* name : {"a/1", "busy/2", "z/3", "4"}) MakeFile(dir / name);
  harness::HeldOpen held(dir / "busy");
  ASSERT_TRUE(held.held());
  Outcome o = RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Summary(harness::OnWindows() ? 3 : 4, 0, 0));
  for (const char* name : {"a/1", "z/3", "4"}) ExpectTimes(dir / name, Noon);
  ExpectTimes(dir / "busy/2", harness::OnWindows() ? Old : Noon);
}

// Many files and subdirectories in readdir order: every file of the parent is
// opened in the parent, before and after each descent.
TEST(Descent, ParentFilesAreOpenedInTheParent) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) MakeFile(dir / ("p" + std::to_string(i)));
  for (int i = 0; i < 8; ++i) {
    MakeDir(dir / ("s" + std::to_string(i)));
    MakeFile(dir / ("s" + std::to_string(i) + "/inner"));
  }
  Outcome o = RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(o.out, Summary(48, 0, 0));
  for (int i = 0; i < 40; ++i) ExpectTimes(dir / ("p" + std::to_string(i)), Noon);
}

// Subdirectories reached through links: their ".." is another directory that
// holds files named like the parent's. Those must stay as they were.
TEST(Descent, LinkedSubdirectoriesReturnToTheExactParent) {
  if (harness::OnWindows()) GTEST_SKIP() << "symbolic links exist on POSIX only";
  TempDir dir;
  MakeDir(dir / "P");
  const int links = 6, files = 30;
  for (int f = 0; f < files; ++f) MakeFile(dir / ("P/f" + std::to_string(f)));
  for (int l = 0; l < links; ++l) {
    std::string t = dir / ("T" + std::to_string(l));
    MakeDir(t);
    MakeDir(t + "/sub");
    MakeFile(t + "/sub/x");
    for (int f = 0; f < files; ++f) MakeFile(t + "/f" + std::to_string(f));
    ASSERT_EQ(symlink(("../T" + std::to_string(l) + "/sub").c_str(),
                      (dir / ("P/link" + std::to_string(l))).c_str()),
              0);
  }
  Outcome o = RunProgram({"-d", "P/*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(files + links, 0, 0));
  for (int f = 0; f < files; ++f) ExpectTimes(dir / ("P/f" + std::to_string(f)), Noon);
  for (int l = 0; l < links; ++l) {
    ExpectTimes(dir / ("T" + std::to_string(l) + "/sub/x"), Noon);
    for (int f = 0; f < files; ++f)
      ExpectTimes(dir / ("T" + std::to_string(l) + "/f" + std::to_string(f)), Old);
  }
}

// A directory that the run has entered already, by a link to itself, to one
// above it or to one elsewhere, or by any other way, is passed over: each
// file is done once, however many links lead to it. Under wine the links
// made here are reparse points with their targets' file index.
TEST(Descent, LinkCycles) {
  const struct {
    const char* what;
    std::vector<std::string> files, dirs;
    std::vector<std::pair<const char*, const char*>> links;  // name, target
    int processed;
  } rows[] = {
      {"back to itself, its parent and the top",
       {"a", "b", "sub/c", "sub/d"},
       {"sub"},
       {{"here", "."}, {"sub/parent", ".."}, {"sub/again", "../sub"}},
       4},
      {"seven links to \".\"",
       {"f"},
       {},
       {{"l1", "."}, {"l2", "."}, {"l3", "."}, {"l4", "."}, {"l5", "."}, {"l6", "."}, {"l7", "."}},
       1},
      {"to a sibling, no cycle", {"x/f"}, {"x"}, {{"y", "x"}}, 1},
      // Reached again with more levels below it: only deeper, each file once,
      // whichever way the listing finds it first.
      {"to a sibling from inside another",
       {"x/f1", "x/f2", "x/y/g"},
       {"b", "x", "x/y"},
       {{"b/l", "../x"}},
       3},
      {"first met at the last level",
       {"z/f", "z/sub/g"},
       {"c", "c/c", "c/c/c", "c/c/c/c", "c/c/c/c/c", "c/c/c/c/c/c", "c/c/c/c/c/c/c", "z", "z/sub"},
       {{"c/c/c/c/c/c/c/l", "../../../../../../../z"}},
       2},
      // Two links to each next level: 1 + 2 + 4 visits before.
      {"links that fan out",
       {"f", "T1/g", "T1/T2/h"},
       {"T1", "T1/T2"},
       {{"l1", "T1"}, {"l2", "T1"}, {"T1/m1", "T2"}, {"T1/m2", "T2"}},
       3},
  };
  // Each on the usual disk and on a tmpfs, whose volume serial wine gives
  // as 0: there each directory is told by its final path.
  struct stat shm;
  bool tmpfs = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
  for (const auto& row : rows) {
    for (bool onTmpfs : {false, true}) {
      if (onTmpfs && !tmpfs) continue;
      SCOPED_TRACE(onTmpfs ? "on tmpfs" : "on the usual disk");
      std::unique_ptr<TempDir> made(onTmpfs ? new TempDir("/dev/shm") : new TempDir);
      const TempDir& dir = *made;
      for (const std::string& d : row.dirs) MakeDir(dir / d);
      for (const std::string& f : row.files) MakeFile(dir / f);
      for (const auto& [name, target] : row.links)
        ASSERT_EQ(symlink(target, (dir / name).c_str()), 0);
      Outcome o = RunProgram({"-d", "*"}, dir.path());
      EXPECT_EQ(o.status, 0) << row.what;
      EXPECT_EQ(o.out, Summary(row.processed, 0, 0)) << row.what;
      for (const std::string& f : row.files) ExpectTimes(dir / f, Noon);
    }
  }
}

// A tree deeper than 260 characters is done whole without a current
// directory that deep, which a default Windows refuses (wine does not, so
// its trace of calls shows it): the process is never moved below where
// the run started.
TEST(Descent, DeepTreeWithoutALongCurrentDirectory) {
  TempDir dir;
  std::string level = dir.path();
  std::vector<std::string> files;
  for (int i = 1; i <= 8; ++i) {
    MakeDir(level += "/" + std::string(40, static_cast<char>('a' + i)));
    files.push_back(level + "/f");
    MakeFile(files.back());
  }
  ASSERT_GT(level.size() - dir.path().size(), 300u);
  harness::Launch launch;
  if (harness::OnWindows()) launch.env = {"WINEDEBUG=+relay"};
  Outcome o = harness::RunProgramWith({"-d", "*"}, dir.path(), launch);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(8, 0, 0));
  for (const std::string& f : files) ExpectTimes(f, Noon);
  if (harness::OnWindows()) {
    std::size_t moves = 0;
    for (std::size_t at = o.err.find("Call KERNEL32.SetCurrentDirectoryW"); at != std::string::npos;
         at = o.err.find("Call KERNEL32.SetCurrentDirectoryW", at + 1))
      ++moves;
    EXPECT_LE(moves, 1u) << "only back to the start";
  }
}

}  // namespace
}  // namespace horvane
