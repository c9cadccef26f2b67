// Whole runs in-process over the recording fake of the seam, each in a child
// process so that a run that ends itself can be looked at afterwards: every
// search started is ended, at most one file is open at any moment, each file
// is opened in the directory being scanned, and no file gets a time other
// than its own or its decided one, on every way a run can end. A sweep fails
// each seam call at every point a run reaches it.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run.h"
#include "horvane.h"
#include "platform/calendar.h"
#include "platform/seam.h"
#include "stamp/descent.h"
#include "stamp/scan.h"
#include "testing/fake_seam.h"
#include "testing/summary_text.h"

namespace horvane {
namespace {

using win::Fault;

// What the child saw, copied out as it ends.
struct Seen {
  fake::Record record;
  RunTally tally;
  int descentDepth;
  bool faultReached;
};
Seen* shared = nullptr;  // shared with the child
Fault armed = Fault::Count;

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string out, err;
  Seen seen;
};

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// The run as the program would make it, with `fault` failing on its nth call
// (and after it, with `persist`).
Outcome RunInChild(const std::vector<std::string>& tree, const std::vector<const char*>& args,
                   Fault fault = Fault::Count, int nth = 0, bool persist = false, int error = 0) {
  if (!shared) {
    void* p =
        mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    shared = static_cast<Seen*>(p);
  }
  *shared = Seen{};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) std::abort();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    fake::MakeTree(tree);
    armed = fault;
    if (fault != Fault::Count) win::InjectFault(fault, nth, error, persist);
    std::atexit([] {
      *shared = {fake::Recorded(), runTally, descentDepth,
                 armed != Fault::Count && win::FaultReached(armed)};
    });
    std::vector<const char*> argv{"horvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    RunHorvane(static_cast<int>(argv.size() - 1), argv.data());
  }
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0) {
  }
  Outcome r{WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), ReadAll(out), ReadAll(err),
            *shared};
  std::fclose(out);
  std::fclose(err);
  return r;
}

std::string Summary(const RunTally& t) {
  return testing_text::SummaryFor(t.processed, t.skipped, t.failed);
}

// Noon of the file's own date, where a default run puts it (the fake's zone
// is UTC).
FileStamp NoonOf(const std::string& path) {
  LocalTime t;
  std::uint64_t ticks;
  if (!BreakDownTicks(TicksOf(fake::LastWriteOf(path)), &t)) std::abort();
  t.wHour = 12;
  t.wMinute = t.wSecond = t.wMilliseconds = 0;
  if (!ComposeTicks(t, &ticks)) std::abort();
  return StampOf(ticks);
}

bool Same(const FileStamp& a, const FileStamp& b) { return TicksOf(a) == TicksOf(b); }

// The rules that hold however a run ends. `tree` must be the tree the run
// was made on, so that each file's own time can be known.
void ExpectResourcesAndTimes(const std::vector<std::string>& tree, const Outcome& run) {
  const fake::Record& r = run.seen.record;
  EXPECT_EQ(r.searchesOpen, 0);
  EXPECT_EQ(r.searchesEnded, r.searchesStarted);
  EXPECT_LE(r.mostFilesOpen, 1);
  EXPECT_EQ(r.filesOpen, 0);
  EXPECT_EQ(r.opensOutsideTheScannedDirectory, 0);
  fake::MakeTree(tree);
  for (int i = 0; i < r.timesSetCount; ++i) {
    const fake::TimesSet& t = r.timesSet[i];
    FileStamp noon = NoonOf(t.path);
    EXPECT_TRUE(Same(t.creation, noon) && Same(t.lastAccess, noon) && Same(t.lastWrite, noon))
        << t.path;
  }
}

// One of the ways a run may end, with counts that add up to the files that
// the searches reported.
void ExpectDefinedEnd(const Outcome& run) {
  const fake::Record& r = run.seen.record;
  const RunTally& c = run.seen.tally;
  int counted = c.processed + c.skipped + c.failed;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Summary(c));
    EXPECT_EQ(counted, r.filesReported);
    EXPECT_EQ(r.holdsReleased, r.holdsTaken);
    EXPECT_EQ(run.seen.descentDepth, 0);
  } else if (run.status == 1 && run.err == MsgNotFound) {
    EXPECT_EQ(run.out, "");
  } else if (run.status == 1 && run.err == MsgCloseFailed) {
    EXPECT_EQ(run.out, Summary(c));
    EXPECT_EQ(counted, r.filesReported - 1);  // the file that did not close
  } else {
    ADD_FAILURE() << "ended with status " << run.status << ", error \"" << run.err << "\"";
  }
}

const std::vector<std::string> Tree = {
    "a", "r:b", "d1/", "d1/c", "d1/d2/", "d1/d2/e", "d1/d2/f", "d3/", "d3/g", "h",
};

TEST(Resources, EveryWayARunEnds) {
  const struct {
    const char* what;
    std::vector<std::string> tree;
    std::vector<const char*> args;
    Fault fault;
    int nth;
    int status;
    std::vector<std::string> timesSet;
    int error = 0;  // the failing call's errno
  } rows[] = {
      {"flat", {"a", "b", "r:c"}, {"*"}, Fault::Count, 0, 0, {"a", "b"}},
      {"tree",
       Tree,
       {"-d", "*"},
       Fault::Count,
       0,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"}},
      {"a directory part",
       Tree,
       {"-d", "d1/*"},
       Fault::Count,
       0,
       0,
       {"d1/c", "d1/d2/e", "d1/d2/f"}},
      {"a search that cannot be ended",
       Tree,
       {"-d", "*"},
       Fault::FindClose,
       2,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"}},
      {"the parent cannot be held",
       Tree,
       {"-d", "*"},
       Fault::HoldCurrentDirectory,
       2,
       0,
       {"a", "d1/c", "d3/g", "h"}},
      {"a file that will not close, two levels down",
       Tree,
       {"-d", "*"},
       Fault::CloseHandle,
       3,
       1,
       {"a", "d1/c", "d1/d2/e"}},
      {"no way back to the parent",
       Tree,
       {"-d", "*"},
       Fault::ReturnToHeldDirectory,
       1,
       1,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f"}},
      // Links back to the directory itself and to the top are passed over; a
      // link elsewhere is entered, and its files are done a second time.
      {"links",
       {"a", "d/", "d/b", "d/self=d/", "d/top=", "e=d/", "up="},
       {"-d", "*"},
       Fault::Count,
       0,
       0,
       {"a", "d/b", "e/b"}},
      {"a directory that cannot be told",
       Tree,
       {"-d", "*"},
       Fault::IdentifyCurrentDirectory,
       2,
       0,
       {"a", "d3/g", "h"}},
      {"no descriptor to enter a subdirectory",
       Tree,
       {"-d", "*"},
       Fault::SetCurrentDirectory,
       1,
       1,
       {"a"},
       EMFILE},
      {"no memory to hold the parent",
       Tree,
       {"-d", "*"},
       Fault::HoldCurrentDirectory,
       2,
       1,
       {"a", "d1/c"},
       ENOMEM},
      {"nothing matches inside a subdirectory",
       {"x.txt/", "x.txt/y.log", "z.txt"},
       {"-d", "*.txt"},
       Fault::Count,
       0,
       1,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome run = RunInChild(row.tree, row.args, row.fault, row.nth, false, row.error);
    EXPECT_EQ(run.status, row.status);
    ExpectResourcesAndTimes(row.tree, run);
    ExpectDefinedEnd(run);
    std::vector<std::string> timesSet;
    for (int i = 0; i < run.seen.record.timesSetCount; ++i)
      timesSet.push_back(run.seen.record.timesSet[i].path);
    EXPECT_EQ(timesSet, row.timesSet);
    EXPECT_EQ(run.seen.record.mostFilesOpen, row.timesSet.empty() ? 0 : 1);
  }
}

// Every seam call fails on its 1st, 2nd... use, until a run no longer
// reaches the failure; then the same with every use after the first failing
// too. Each run must still end in one of its defined ways.
TEST(Resources, FaultSweep) {
  const struct {
    const char* what;
    std::vector<std::string> tree;
    std::vector<const char*> args;
  } fixtures[] = {
      {"flat", {"a", "r:b", "c", "sub/"}, {"*"}},
      {"a tree under -d", Tree, {"-d", "d1/*"}},
      {"a file that will not close", {"a", "d/", "d/b", "c:d/c", "d/e"}, {"-d", "*"}},
  };
  int runs = 0;
  for (const auto& fixture : fixtures) {
    for (bool persist : {false, true}) {
      for (int f = 0; f < static_cast<int>(Fault::Count); ++f) {
        Fault fault = static_cast<Fault>(f);
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(fixture.what) + ", " + win::NameOfFault(fault) + " failing at " +
                       std::to_string(nth) + (persist ? " and after" : ""));
          ASSERT_LT(nth, 500) << "the fault is always reached";
          Outcome run = RunInChild(fixture.tree, fixture.args, fault, nth, persist);
          ++runs;
          ExpectResourcesAndTimes(fixture.tree, run);
          if (fault == Fault::WriteText && run.seen.faultReached) {
            // Output was lost: the run must not claim success.
            EXPECT_EQ(run.status, 1);
          } else {
            ExpectDefinedEnd(run);
          }
          if (!run.seen.faultReached) break;
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace horvane
