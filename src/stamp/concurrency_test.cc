// Runs alongside other processes: one that keeps opening the files, one that
// holds a file open for writing, one that swaps a folder while it is
// listed, and a run killed partway. TZ is UTC.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "testing/harness.h"

namespace horvane {
namespace {

using harness::Instant;
using harness::MakeFile;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Summary;
using harness::TempDir;

// The counts of a summary with nothing skipped, or -1 for any other text.
int ProcessedOf(const std::string& out, int files) {
  for (int processed = 0; processed <= files; ++processed)
    if (out == Summary(processed, 0, files - processed)) return processed;
  return -1;
}

// Files opened elsewhere while their lease is held break it; that must never
// end the run.
TEST(Concurrency, AnotherProcessKeepsOpeningTheFiles) {
  const int files = 300, runs = 20;
  TempDir dir;
  for (int i = 0; i < files; ++i) MakeFile(dir / ("f" + std::to_string(i) + ".txt"));
  harness::BusyOpener opener(dir.path());
  ASSERT_TRUE(opener.running());
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < files; ++i) {
      std::string f = dir / ("f" + std::to_string(i) + ".txt");
      harness::SetTimes(f, Old, Old);
    }
    // Which files the opener holds at the moment each is opened is
    // chance, so no preview could tell the same.
    harness::Launch launch;
    launch.preview = false;
    Outcome o = harness::RunProgramWith({"*.txt"}, dir.path(), launch);
    ASSERT_EQ(o.status, 0) << "run " << run << ": " << o.err;
    // A file fails only while the opener has it open, one file at a time;
    // every other one is done, and the summary says which were.
    int processed = ProcessedOf(o.out, files), atNoon = 0;
    for (int i = 0; i < files; ++i)
      atNoon += harness::WriteTime(dir / ("f" + std::to_string(i) + ".txt")) == Noon;
    EXPECT_EQ(processed, atNoon) << "run " << run << ": " << o.out;
    EXPECT_GE(processed, files / 2) << "run " << run << ": " << o.out;
  }
}

TEST(Concurrency, FileOpenForWritingElsewhereFailsEveryTime) {
  TempDir dir;
  for (const char* name : {"a", "b", "busy", "c"}) MakeFile(dir / name);
  harness::HeldOpen writer(dir / "busy", true);
  ASSERT_TRUE(writer.held());
  for (int run = 0; run < 5; ++run) {
    Outcome o = RunProgram({"*"}, dir.path());
    EXPECT_EQ(o.status, 0) << "run " << run;
    EXPECT_EQ(o.out, Summary(3, 0, 1)) << "run " << run;
    harness::ExpectTimes(dir / "busy", Old);
  }
  for (const char* name : {"a", "b", "c"}) harness::ExpectTimes(dir / name, Noon);
}

// A run killed at any moment leaves each file done or untouched: both its
// times old or both new, and its content as it was.
// The folder being listed is moved aside once its first file is done, and a
// link to a folder outside the tree, holding files of the same names, takes
// its place: the rest of the listing is opened in the folder that was
// entered, where it now is, and nothing outside is touched. On Linux the
// swap is made by another process; under wine, by the Linux side, since a
// Windows process may not rename a folder that a search holds open.
TEST(Concurrency, AFolderSwappedWhileListedLeadsNowhereElse) {
  const int files = harness::OnWindows() ? 2000 : 20000;
  TempDir tree, outside;
  ASSERT_EQ(mkdir((tree / "d").c_str(), 0755), 0);
  for (const TempDir* where : {&tree, &outside}) {
    std::string d = where == &tree ? tree / "d" : outside.path();
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    harness::MakeNumberedFiles(fd, files, Old);
    close(fd);
  }
  harness::TreeState before = harness::Snapshot(outside.path());
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (tree / "d").c_str(), IN_ATTRIB), 0);
  int pid = harness::StartProgram({"-d", "*"}, tree.path());
  struct pollfd first = {watch, POLLIN, 0};
  ASSERT_EQ(poll(&first, 1, 120000), 1) << "no file of the folder was done";
  ASSERT_EQ(rename((tree / "d").c_str(), (tree / "moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (tree / "d").c_str()), 0);
  close(watch);
  int status = harness::WaitForProgram(pid);
  EXPECT_EQ(harness::ChangedTimes(before, harness::Snapshot(outside.path())),
            std::set<std::string>{});
  EXPECT_EQ(status, 0);
  int done = 0;
  for (int i = 0; i < files; ++i) {
    std::string path = tree / ("moved/f" + std::to_string(i));
    done += harness::WriteTime(path) == Noon && harness::AccessTime(path) == Noon;
  }
  EXPECT_EQ(done, files);
}

TEST(Concurrency, KilledRunLeavesEachFileDoneOrUntouched) {
  // Under wine a run takes ten times as long; fewer files keep it short.
  const int files = harness::OnWindows() ? 2000 : 20000;
  TempDir dir;
  int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  harness::MakeNumberedFiles(dirFd, files, Old);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram({"*"}, dir.path()).status, 0);
  auto whole = std::chrono::steady_clock::now() - start;

  // Six kills, at 1/7 to 6/7 of a run's length. A kill that lands before the
  // first file or after the last shows nothing, so each must land mid-run,
  // with some files done and some not; one that misses is tried again
  // later, or at half the delay, as a loaded machine may need.
  for (int k = 1; k <= 6; ++k) {
    bool midRun = false;
    auto delay = whole * k / 7;
    for (int attempt = 0; attempt < 8 && !midRun; ++attempt) {
      harness::SetNumberedTimes(dirFd, files, Old);
      int pid = harness::StartProgram({"*"}, dir.path());
      std::this_thread::sleep_for(delay);
      kill(pid, SIGKILL);
      harness::WaitForProgram(pid);
      int done = 0, torn = 0;
      for (int i = 0; i < files; ++i) {
        std::string name = "f" + std::to_string(i);
        struct stat st;
        ASSERT_EQ(fstatat(dirFd, name.c_str(), &st, 0), 0);
        Instant a{st.st_atim.tv_sec, st.st_atim.tv_nsec}, m{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        done += a == Noon && m == Noon;
        torn += !(a == Noon && m == Noon) && !(a == Old && m == Old);
        EXPECT_EQ(st.st_size, static_cast<off_t>(name.size())) << name;
      }
      EXPECT_EQ(torn, 0) << "killed after " << k << "/7 of a run, " << done << " done";
      midRun = done > 0 && done < files;
      if (done == 0) delay += whole / 14;
      if (done == files) delay /= 2;
    }
    EXPECT_TRUE(midRun) << "no kill at " << k << "/7 of a run landed mid-run";
  }
  close(dirFd);
}

}  // namespace
}  // namespace horvane
