// Runs alongside other processes: one that keeps opening the files, one that
// holds a file open for writing, one that swaps a folder while it is
// listed, swaps made at the very point of a run under wine, and a run
// killed partway. TZ is UTC.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/harness.h"
#include "testing/wine_races.h"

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

// Under wine, each change that a user's other programs may make during a
// run, made at its very point by wine's server: `-d top/*` over
// top/{f1, sub/{g1, g2, only_in_sub, deeper/h1}}, of one date, beside
// outside/{g1, g2, x1, deeper/{h1, h2}} of another. Every folder is listed
// as the one held, and every file is timed as the object opened: nothing
// outside changes, no file takes another's date, a folder that went has
// come to its end, and the counts are those of the tree the run found.
TEST(Concurrency, ChangesUnderWineAtTheirVeryPoint) {
  harness::WineRaces races;
  if (!races.NotReady().empty()) GTEST_SKIP() << races.NotReady();
  const Instant Own{harness::Utc(2024, 5, 17, 17, 42, 10), 0},
      Other{harness::Utc(2020, 1, 1, 10, 0, 0), 0}, Saved{harness::Utc(2023, 3, 3, 8, 0, 0), 0},
      SavedNoon{harness::Utc(2023, 3, 3, 12, 0, 0), 0};
  const std::vector<std::string> inSub = {"g1", "g2", "only_in_sub", "deeper/h1"};
  const std::string swapSub = "mv $B/top/sub $B/top/moved && ln -s $B/outside $B/top/sub";
  const struct {
    const char* what;
    std::vector<std::string> steps;  // $B is the fixture's directory
    std::string top, sub;            // where f1 and sub's files are then, re-timed
    bool f1;                         // f1 is re-timed to its own noon
    int processed, failed;
    bool onlyFiles = true;  // a preview shows a line for its files alone
  } rows[] = {
      {"sub swapped for a link after it is entered, before it is listed",
       {"./ 2 " + swapSub},
       "top",
       "top/moved",
       true,
       5,
       0},
      {"sub swapped before deeper is entered",
       {"./deeper 1 " + swapSub},
       "top",
       "top/moved",
       true,
       5,
       0},
      {"top swapped for a link between its listing and the first open",
       {"./f1 1 mv $B/top $B/top-moved && ln -s $B/outside $B/top"},
       "top-moved",
       "top-moved/sub",
       true,
       5,
       0},
      {"f1 saved by rename before its open",
       {"./f1 1 cp -p $B/saved $B/new && mv $B/new $B/top/f1"},
       "top",
       "top/sub",
       false,
       5,
       0},
      {"f1 replaced by a link to outside/x1",
       {"./f1 1 rm $B/top/f1 && ln -s $B/outside/x1 $B/top/f1"},
       "top",
       "top/sub",
       false,
       4,
       1},
      {"f1 replaced by a hard link to outside/x1",
       {"./f1 1 ln -f $B/outside/x1 $B/top/f1"},
       "top",
       "top/sub",
       false,
       4,
       1},
      {"sub removed after it is entered", {"./ 2 rm -rf $B/top/sub"}, "top", "", true, 1, 0},
      {"sub replaced by a file after it is entered",
       {"./ 2 rm -rf $B/top/sub && echo f > $B/top/sub"},
       "top",
       "",
       true,
       1,
       0},
      // A name that went, in a folder that is still there, counts failed;
      // so does each of its names, where the folder was emptied.
      {"sub emptied while it is listed",
       {"./ 2 true", "* 1 rm -rf $B/top/sub/*"},
       "top",
       "",
       true,
       1,
       3,
       false},
      {"sub moved, and a name of it gone, while it is listed",
       {"./ 2 true", "* 1 mv $B/top/sub $B/top/moved && rm $B/top/moved/g1"},
       "top",
       "",
       true,
       4,
       1},
      {"sub removed while it is listed",
       {"./ 2 true", "* 1 rm -rf $B/top/sub"},
       "top",
       "",
       true,
       1,
       0,
       false},
  };
  const std::vector<std::string> outside = {"outside/g1", "outside/g2", "outside/x1",
                                            "outside/deeper/h1", "outside/deeper/h2"};
  // The tree in a fresh directory, and the row's steps armed over it.
  auto prepare = [&](const TempDir& b, const std::vector<std::string>& rowSteps) {
    for (const char* dir : {"top/sub/deeper", "outside/deeper"})
      ASSERT_EQ(std::system(("mkdir -p " + b / dir).c_str()), 0);
    for (const char* f :
         {"top/f1", "top/sub/g1", "top/sub/g2", "top/sub/only_in_sub", "top/sub/deeper/h1"})
      MakeFile(b / f, Own);
    for (const std::string& f : outside) MakeFile(b / f, Other);
    MakeFile(b / "saved", Saved);
    std::vector<std::string> steps;
    for (std::string step : rowSteps) {
      for (std::size_t at; (at = step.find("$B")) != std::string::npos;)
        step.replace(at, 2, b.path());
      steps.push_back(step + " && touch " + b / "acted");
    }
    races.Plan(steps);
  };
  harness::Launch launch;
  launch.env = races.Env();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The preview meets the same change, and shows a line for each file the
    // run counts; none for a directory that went, where the listing tells
    // nothing of the order in which the change is met.
    {
      TempDir b;
      prepare(b, row.steps);
      Outcome shown = harness::RunPreview({"-d", "top/*"}, b.path(), launch);
      races.Plan({});
      EXPECT_EQ(shown.status, 0) << shown.err;
      std::string summary = Summary(row.processed, 0, row.failed);
      ASSERT_GE(shown.out.size(), summary.size());
      EXPECT_EQ(shown.out.substr(shown.out.size() - summary.size()), summary);
      int files = 0, others = 0;
      std::istringstream lines(shown.out.substr(0, shown.out.size() - summary.size()));
      for (std::string line; std::getline(lines, line);)
        ++(line.rfind("processed\t", 0) == 0 || line.rfind("failed\t", 0) == 0 ? files : others);
      EXPECT_EQ(files, row.processed + row.failed) << shown.out;
      if (row.onlyFiles) {
        EXPECT_EQ(others, 0) << shown.out;
      }
    }
    TempDir b;
    prepare(b, row.steps);
    Outcome o = harness::RunProgramWith({"-d", "top/*"}, b.path(), launch);
    races.Plan({});
    EXPECT_EQ(access((b / "acted").c_str(), F_OK), 0) << "the change was never made";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, Summary(row.processed, 0, row.failed));
    for (const std::string& f : outside) harness::ExpectTimes(b / f, Other);
    if (row.f1) {
      EXPECT_EQ(harness::WriteTime(b / (row.top + "/f1")), Noon);
    } else if (row.failed == 0) {
      EXPECT_EQ(harness::WriteTime(b / "top/f1"), SavedNoon);
    }
    for (const std::string& f : row.sub.empty() ? std::vector<std::string>{} : inSub)
      EXPECT_EQ(harness::WriteTime(b / (row.sub + "/" + f)), Noon) << f;
  }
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
