// Whole runs in-process over the recording fake of the seam, each ended by
// a StopRun that returns to the test, so that it can be looked at: every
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
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/run.h"
#include "horvane.h"
#include "platform/calendar.h"
#include "platform/posix/reasons.h"
#include "platform/seam.h"
#include "stamp/descent.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "testing/fake_runs.h"
#include "testing/fake_seam.h"
#include "testing/stop_in_process.h"
#include "testing/summary_text.h"

namespace horvane {

namespace {

using win::Fault;

// Allocations that may fail are asked for without throwing; this many more
// succeed, then one fails. Negative: none fails. Each run, and the preview
// before it, starts with `nothrowAllocationsArmed` of them.
int nothrowAllocationsLeft = -1;
int nothrowAllocationsArmed = -1;

// What the run left behind as it ended.
struct Seen {
  fake::Record record;
  RunTally tally;
  int descentDepth;
  bool faultReached;
  bool backAtStart;  // the current directory is the top again
};

struct Outcome {
  int status;
  std::string out, err;
  Seen seen;
};

// The run as the program would make it, with `fault` failing on its nth call
// (and after it, with `persist`); with `everyDirectory`, every directory
// reports that one identity.
Outcome RunInProcess(const std::vector<std::string>& tree, const std::vector<const char*>& args,
                     Fault fault = Fault::Count, int nth = 0, bool persist = false, int error = 0,
                     const win::DirectoryIdentity* everyDirectory = nullptr) {
  auto setUp = [&] {
    fake::MakeTree(tree);
    if (everyDirectory)
      fake::IdentifyEveryDirectoryAs(everyDirectory->volume, everyDirectory->index);
    for (int f = 0; f < static_cast<int>(Fault::Count); ++f)
      win::InjectFault(static_cast<Fault>(f), 0);
    if (fault != Fault::Count) win::InjectFault(fault, nth, error, persist);
    nothrowAllocationsLeft = nothrowAllocationsArmed;
  };
  // Its preview first, over the same tree and fault: it must agree.
  setUp();
  int shownStatus = fake::RunInMode(args, RunMode::Preview);
  std::string shownOut = fake::Written(1), shownErr = fake::Written(2);
  fake::Record shownRecord = fake::Recorded();
  setUp();
  int status = fake::RunInMode(args, RunMode::Write);
  EXPECT_NE(status, -1) << "the run went on past its end";
  // The run writes no line of a preview's.
  if (fault != Fault::WriteLine) {
    EXPECT_EQ(fake::PreviewDisagrees(shownStatus, shownOut, shownErr, shownRecord, status,
                                     fake::Written(1), fake::Written(2), fake::Recorded()),
              "")
        << "the preview showed:\n"
        << shownOut;
  }
  return {status,
          fake::Written(1),
          fake::Written(2),
          {fake::Recorded(), runTally, descentDepth,
           fault != Fault::Count && win::FaultReached(fault), fake::CurrentDirectory().empty()}};
}

// What a run must make of a file's own time, told from its arguments
// alone: the time of day the hour option gives, or, where the skip mode
// keeps the file, its own time cut to the second.
struct Rule {
  int hour = 12;
  char skip = 0;  // 'z', 's' or none
  explicit Rule(const std::vector<const char*>& args) {
    for (const char* a : args) {
      if (a[0] != '-') continue;
      if (a[1] == 'z' || a[1] == 's') skip = a[1];
      if (a[1] >= '0' && a[1] <= '9') hour = a[2] ? (a[1] - '0') * 10 + a[2] - '0' : a[1] - '0';
    }
  }
  // The fake's zone is UTC.
  FileStamp Decide(const FileStamp& own, bool* keeps) const {
    LocalTime t;
    std::uint64_t ticks;
    if (!BreakDownTicks(TicksOf(own), &t)) std::abort();
    *keeps = (skip == 'z' && t.wMinute == 0 && t.wSecond == 0) || (skip == 's' && t.wSecond == 0);
    if (!*keeps) t.wHour = static_cast<std::uint16_t>(hour), t.wMinute = t.wSecond = 0;
    t.wMilliseconds = 0;
    if (!ComposeTicks(t, &ticks)) std::abort();
    return StampOf(ticks);
  }
};

bool Same(const FileStamp& a, const FileStamp& b) { return TicksOf(a) == TicksOf(b); }

// The faults after which a subdirectory may be passed over in a run that
// still succeeds: where it may not be entered, or went. Any other failure
// says nothing of what was left out, and a listing cut short leaves out
// its rest: the run must stop.
bool MayLeaveOut(Fault f, int error) {
  bool refused = win::posix::OutcomeOfError(error) == win::Outcome::PassOver;
  return refused && (f == Fault::EnterListedDirectory || f == Fault::HoldCurrentDirectory ||
                     f == Fault::IdentifyCurrentDirectory);
}

// The rules that hold however a run ends, and the summary it must print,
// each file's outcome told from the fixture and from what the seam did to
// that file (refused its open, its times, its close), never from the run's
// own counts. `reachable` is every file the run should report, unless
// `fault`, failing with `error`, was one that may hide some of them.
void ExpectOutcome(const std::vector<std::string>& tree, const std::vector<const char*>& args,
                   const std::set<std::string>& reachable, Fault fault, int error,
                   const Outcome& run) {
  const fake::Record& r = run.seen.record;
  EXPECT_EQ(r.searchesOpen, 0);
  EXPECT_EQ(r.searchesEnded, r.searchesStarted);
  EXPECT_LE(r.mostFilesOpen, 1);
  EXPECT_EQ(r.filesOpen, 0);
  EXPECT_EQ(r.opensOutsideTheScannedDirectory, 0);
  EXPECT_LE(r.deepestListing, 8);
  // Every run starts at the top, so it ends there, whatever its way out,
  // unless the way there could not be read or taken.
  if (fault != Fault::GetCurrentDirectory && fault != Fault::SetCurrentDirectory) {
    EXPECT_TRUE(run.seen.backAtStart);
  }
  fake::MakeTree(tree);
  Rule rule(args);
  int processed = 0, skipped = 0, failed = 0;
  bool closeFailed = false;
  std::set<std::string> reported;
  for (int i = 0; i < r.fileCount; ++i) {
    const fake::FileSeen& f = r.files[i];
    SCOPED_TRACE(f.path);
    EXPECT_EQ(f.reported, 1);
    // Listed where the run only goes deeper, in a directory whose files it
    // has counted by another way: nothing is done to it, and it is not
    // counted, which the summary shows.
    if (!reachable.count(f.path)) {
      EXPECT_EQ(f.opensTried, 0);
      continue;
    }
    reported.insert(f.path);
    EXPECT_FALSE(closeFailed) << "the run went on after a close failed";
    if (f.attributes & (win::AttributeReadOnly | win::AttributeSystem | win::AttributeTemporary)) {
      EXPECT_EQ(f.opensTried, 0);
      ++skipped;
      continue;
    }
    EXPECT_EQ(f.opensTried, 1);
    bool keeps;
    FileStamp decided = rule.Decide(fake::LastWriteOf(f.path), &keeps);
    bool refused = !f.opened || f.movesRefused || f.setsRefused;
    EXPECT_EQ(f.timesSet, refused ? 0 : 1);
    if (f.timesSet) {
      EXPECT_TRUE(Same(f.lastSet[0], decided) && Same(f.lastSet[1], decided) &&
                  Same(f.lastSet[2], decided));
    }
    // A kept file counts as kept once its time is decided, whatever follows.
    if (f.opened && !f.movesRefused && keeps) ++skipped;
    if (refused)
      ++failed;
    else if (f.closesFailed)
      closeFailed = true;
    else if (!keeps)
      ++processed;
  }
  std::string summary = testing_text::SummaryFor(processed, skipped, failed);
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, summary);
    EXPECT_FALSE(closeFailed);
    EXPECT_EQ(r.holdsReleased, r.holdsTaken);
    EXPECT_EQ(run.seen.descentDepth, 0);
    if (!MayLeaveOut(fault, error)) {
      EXPECT_EQ(reported, reachable);
    }
  } else if (run.status == 1 && run.err == MsgNotFound) {
    EXPECT_EQ(run.out, "");
  } else if (run.status == 1 && run.err == MsgCloseFailed) {
    EXPECT_TRUE(closeFailed);
    EXPECT_EQ(run.out, summary);
  } else {
    ADD_FAILURE() << "ended with status " << run.status << ", error \"" << run.err << "\"";
  }
}

const std::vector<std::string> Tree = {
    "a", "r:b", "d1/", "d1/c", "d1/d2/", "d1/d2/e", "d1/d2/f", "d3/", "d3/g", "h",
};
const std::set<std::string> AllOfTree = {"a", "b", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"};

TEST(Resources, EveryWayARunEnds) {
  const struct {
    const char* what;
    std::vector<std::string> tree;
    std::vector<const char*> args;
    std::set<std::string> reachable;
    Fault fault;
    int nth;
    int status;
    std::vector<std::string> timesSet;
    int error = 0;  // the failing call's errno
  } rows[] = {
      {"flat", {"a", "b", "r:c"}, {"*"}, {"a", "b", "c"}, Fault::Count, 0, 0, {"a", "b"}},
      {"tree",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::Count,
       0,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"}},
      {"a directory part",
       Tree,
       {"-d", "d1/*"},
       {"d1/c", "d1/d2/e", "d1/d2/f"},
       Fault::Count,
       0,
       0,
       {"d1/c", "d1/d2/e", "d1/d2/f"}},
      {"a search that cannot be ended",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::FindClose,
       2,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"}},
      // No way back would be known: the run stops rather than leave d1/d2 out.
      {"the parent cannot be held",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::HoldCurrentDirectory,
       2,
       1,
       {"a", "d1/c"}},
      {"a subdirectory that may not be entered",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::EnterListedDirectory,
       1,
       0,
       {"a", "d3/g", "h"},
       EACCES},
      {"a listing cut short", Tree, {"-d", "*"}, AllOfTree, Fault::FindNextFile, 3, 1, {"a"}},
      {"a file that will not close, two levels down",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::CloseHandle,
       3,
       1,
       {"a", "d1/c", "d1/d2/e"}},
      {"no way back to the parent",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::ReturnToHeldDirectory,
       1,
       1,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f"}},
      // Links back to the directory itself and to the top are passed over, and
      // so is a link to a directory already entered: each file is done once.
      {"links",
       {"a", "d/", "d/b", "d/self=d/", "d/top=", "e=d/", "up="},
       {"-d", "*"},
       {"a", "d/b"},
       Fault::Count,
       0,
       0,
       {"a", "d/b"}},
      {"a directory that cannot be told",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::IdentifyCurrentDirectory,
       2,
       1,
       {"a"}},
      {"no descriptor to enter a subdirectory",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::EnterListedDirectory,
       1,
       1,
       {"a"},
       EMFILE},
      // The start is told only so that a way back to it is known: the run
      // goes on without it.
      {"the start that may not be told",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::IdentifyCurrentDirectory,
       1,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"},
       EACCES},
      {"no descriptor to tell the start",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::IdentifyCurrentDirectory,
       1,
       0,
       {"a", "d1/c", "d1/d2/e", "d1/d2/f", "d3/g", "h"},
       EMFILE},
      {"a subdirectory that may not be told",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::IdentifyCurrentDirectory,
       2,
       0,
       {"a", "d3/g", "h"},
       EACCES},
      {"no descriptor to tell a subdirectory",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::IdentifyCurrentDirectory,
       2,
       1,
       {"a"},
       EMFILE},
      {"no memory to hold the parent",
       Tree,
       {"-d", "*"},
       AllOfTree,
       Fault::HoldCurrentDirectory,
       2,
       1,
       {"a", "d1/c"},
       ENOMEM},
      {"nothing matches inside a subdirectory",
       {"x.txt/", "x.txt/y.log", "z.txt"},
       {"-d", "*.txt"},
       {"z.txt"},
       Fault::Count,
       0,
       1,
       {}},
      {"a file found in use", Tree, {"a"}, {"a"}, Fault::FileLease, 1, 0, {}},
      // Reached first at the last level, where what is below it is out of
      // reach, and then nearer the top: only what was out of reach is done,
      // and each file once.
      {"a directory reached again with more levels left",
       {"c/", "c/c/", "c/c/c/", "c/c/c/c/", "c/c/c/c/c/", "c/c/c/c/c/c/", "c/c/c/c/c/c/c/",
        "c/c/c/c/c/c/c/l=z/", "z/", "z/f", "z/sub/", "z/sub/g", "z/sub/deeper/", "z/sub/deeper/h"},
       {"-d", "*"},
       {"c/c/c/c/c/c/c/l/f", "z/sub/g", "z/sub/deeper/h"},
       Fault::Count,
       0,
       0,
       {"c/c/c/c/c/c/c/l/f", "z/sub/deeper/h", "z/sub/g"}},
      // Reached first through a link one level down, then by its own name
      // at the top.
      {"a directory reached again one level nearer the top",
       {"b/", "b/l=x/", "x/", "x/f1", "x/f2", "x/y/", "x/y/g"},
       {"-d", "*"},
       {"b/l/f1", "b/l/f2", "b/l/y/g"},
       Fault::Count,
       0,
       0,
       {"b/l/f1", "b/l/f2", "b/l/y/g"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome run = RunInProcess(row.tree, row.args, row.fault, row.nth, false, row.error);
    EXPECT_EQ(run.status, row.status);
    ExpectOutcome(row.tree, row.args, row.reachable, row.fault, row.error, run);
    std::vector<std::string> timesSet;
    for (int i = 0; i < run.seen.record.timesSetCount; ++i)
      timesSet.push_back(run.seen.record.timesSet[i].path);
    EXPECT_EQ(timesSet, row.timesSet);
    EXPECT_EQ(run.seen.record.mostFilesOpen, row.timesSet.empty() ? 0 : 1);
  }
}

// Where every directory reports one identity with a volume or an index of
// 0, as volumes under wine and some servers do, none is passed over for
// another: each is scanned, and a link back round is followed to the depth
// limit, eight levels below the top.
// A directory that went while it was listed has come to its end: the file
// whose open found it gone and those after it are not counted, and the
// run goes on above it.
TEST(Resources, ADirectoryThatWentEndsItsListing) {
  Outcome run = RunInProcess({"a", "d/", "d/b", "g:d/c", "d/e", "f"}, {"-d", "*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing_text::SummaryFor(3, 0, 0));
  std::vector<std::string> timesSet;
  for (int i = 0; i < run.seen.record.timesSetCount; ++i)
    timesSet.push_back(run.seen.record.timesSet[i].path);
  EXPECT_EQ(timesSet, (std::vector<std::string>{"a", "d/b", "f"}));
  fake::MakeTree({"a", "d/", "d/b", "g:d/c", "d/e", "f"});
  EXPECT_EQ(fake::RunInMode({"-d", "*"}, RunMode::Preview), 0);
  EXPECT_NE(fake::Written(1).find("\npassed over\tits directory went: nothing more in it\td/\n"),
            std::string::npos)
      << fake::Written(1);
}

TEST(Resources, IdentitiesThatTellNothing) {
  const std::vector<std::string> tree = {"a/", "a/f", "a/back=a/", "b/", "b/g", "h"};
  // "back" is listed before "f": the deepest way is done first.
  std::vector<std::string> expected;
  for (int backs = 7; backs >= 0; --backs) {
    std::string way = "a/";
    for (int i = 0; i < backs; ++i) way += "back/";
    expected.push_back(way + "f");
  }
  expected.push_back("b/g");
  expected.push_back("h");
  for (const win::DirectoryIdentity& id : {win::DirectoryIdentity{0, 7}, {3, 0}}) {
    SCOPED_TRACE(std::to_string(id.volume) + " " + std::to_string(id.index));
    Outcome run = RunInProcess(tree, {"-d", "*"}, Fault::Count, 0, false, 0, &id);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> timesSet;
    for (int i = 0; i < run.seen.record.timesSetCount; ++i)
      timesSet.push_back(run.seen.record.timesSet[i].path);
    EXPECT_EQ(timesSet, expected);
  }
}

}  // namespace
}  // namespace horvane

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (horvane::nothrowAllocationsLeft == 0) {
    horvane::nothrowAllocationsLeft = -1;
    return nullptr;
  }
  if (horvane::nothrowAllocationsLeft > 0) --horvane::nothrowAllocationsLeft;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace horvane {
namespace {

// The set of directories entered, where it cannot grow, ends the run: going
// on might enter one of them again, and again, through links that fan out.
TEST(Resources, NoMemoryForTheDirectoriesEntered) {
  std::vector<std::string> wide = {"top"};
  for (int i = 0; i < 40; ++i) {
    wide.push_back("d" + std::to_string(i) + "/");
    wide.push_back("d" + std::to_string(i) + "/f");
  }
  // The set has room for 31 directories besides the start before it grows.
  const struct {
    const char* what;
    int succeeding;  // allocations before the one that fails
    int timesSet;    // files of the directories entered until then
  } rows[] = {{"at the first directory", 0, 0}, {"as the set grows", 1, 31}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nothrowAllocationsArmed = row.succeeding;
    Outcome run = RunInProcess(wide, {"-d", "*"});
    nothrowAllocationsArmed = nothrowAllocationsLeft = -1;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, MsgNotFound);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.seen.record.searchesOpen, 0);
    EXPECT_EQ(run.seen.record.timesSetCount, row.timesSet);
  }
  // The same tree, with memory enough, is done whole.
  Outcome run = RunInProcess(wide, {"-d", "*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing_text::SummaryFor(41, 0, 0));
}

// Nine levels, a file on each: the run goes down eight.
const std::vector<std::string> NineLevels = {
    "top",
    "l1/",
    "l1/f1",
    "l1/l2/",
    "l1/l2/f2",
    "l1/l2/l3/",
    "l1/l2/l3/f3",
    "l1/l2/l3/l4/",
    "l1/l2/l3/l4/f4",
    "l1/l2/l3/l4/l5/",
    "l1/l2/l3/l4/l5/f5",
    "l1/l2/l3/l4/l5/l6/",
    "l1/l2/l3/l4/l5/l6/f6",
    "l1/l2/l3/l4/l5/l6/l7/",
    "l1/l2/l3/l4/l5/l6/l7/f7",
    "l1/l2/l3/l4/l5/l6/l7/l8/",
    "l1/l2/l3/l4/l5/l6/l7/l8/f8",
    "l1/l2/l3/l4/l5/l6/l7/l8/l9/",
    "l1/l2/l3/l4/l5/l6/l7/l8/l9/f9",
};

// Every seam call fails on its 1st, 2nd... use, until a run no longer
// reaches the failure; then the same with every use after the first failing
// too. Each run must still end in one of its defined ways, with the summary
// and the times that the fixture and the fault call for.
TEST(Resources, FaultSweep) {
  const struct {
    const char* what;
    std::vector<std::string> tree;
    std::vector<const char*> args;
    std::set<std::string> reachable;
  } fixtures[] = {
      {"flat", {"a", "r:b", "c", "sub/", "sub/f", "s:d", "t:e"}, {"*"}, {"a", "b", "c", "d", "e"}},
      {"a tree under -d", Tree, {"-d", "d1/*"}, {"d1/c", "d1/d2/e", "d1/d2/f"}},
      {"a file that will not close",
       {"a", "d/", "d/b", "c:d/c", "d/e"},
       {"-d", "*"},
       {"a", "d/b", "d/c", "d/e"}},
      {"-z, on and off the hour",
       {"on@07:00:00", "minute@07:30:00", "second@07:30:05", "c:kept@09:00:00", "late@23:00:00"},
       {"-z", "-9", "*"},
       {"on", "minute", "second", "kept", "late"}},
      {"-s, on and off the minute",
       {"on@07:00:00", "minute@07:30:00", "second@07:30:05", "midnight@00:00:00"},
       {"-0", "-s", "*"},
       {"on", "minute", "second", "midnight"}},
      {"nine levels",
       NineLevels,
       {"-d", "*"},
       {"top", "l1/f1", "l1/l2/f2", "l1/l2/l3/f3", "l1/l2/l3/l4/f4", "l1/l2/l3/l4/l5/f5",
        "l1/l2/l3/l4/l5/l6/f6", "l1/l2/l3/l4/l5/l6/l7/f7", "l1/l2/l3/l4/l5/l6/l7/l8/f8"}},
  };
  int runs = 0;
  for (const auto& fixture : fixtures) {
    {
      SCOPED_TRACE(std::string(fixture.what) + ", no fault");
      ExpectOutcome(fixture.tree, fixture.args, fixture.reachable, Fault::Count, 0,
                    RunInProcess(fixture.tree, fixture.args));
    }
    // As the system fails a call: for a reason of the object's own, for
    // want of a permission, or for want of descriptors.
    for (int error : {0, EACCES, EMFILE}) {
      for (bool persist : {false, true}) {
        for (int f = 0; f < static_cast<int>(Fault::Count); ++f) {
          Fault fault = static_cast<Fault>(f);
          for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(fixture.what) + ", " + win::NameOfFault(fault) +
                         " failing at " + std::to_string(nth) + (persist ? " and after" : "") +
                         (error ? std::string(" with ") + std::strerror(error) : ""));
            ASSERT_LT(nth, 500) << "the fault is always reached";
            Outcome run = RunInProcess(fixture.tree, fixture.args, fault, nth, persist, error);
            ++runs;
            if (fault == Fault::WriteText && run.seen.faultReached) {
              // Output was lost: the run must not claim success.
              EXPECT_EQ(run.status, 1);
            } else {
              ExpectOutcome(fixture.tree, fixture.args, fixture.reachable, fault, error, run);
            }
            if (!run.seen.faultReached) break;
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace horvane

namespace horvane {
namespace {

// The preview says where and why the run would pass a directory over or
// stop, and what of a file fails, in the words of each way: the last line
// before the summary, or before nothing where the run stops.
TEST(Preview, WhyTheRunPassesOverOrStops) {
  const std::vector<std::string> tree = {"a", "d/", "d/b"};
  const std::string tooLong(4096, 'a');
  const struct {
    std::vector<std::string> tree;
    std::vector<const char*> args;
    Fault fault;
    int nth, error;
    const char* line;  // found in the output, as a line
    int status;
  } rows[] = {
      {tree,
       {"-d", "*"},
       Fault::FindFirstFile,
       1,
       EIO,
       "stops\tthe search finds nothing: Input/output error\t",
       1},
      {tree, {"-d", "*"}, Fault::FindFirstFile, 2, 0, "stops\tthe search finds nothing\td/", 1},
      {tree,
       {"*.none"},
       Fault::Count,
       0,
       0,
       "stops\tthe search finds nothing: No such file or directory\t",
       1},
      {tree,
       {"-d", "*"},
       Fault::FindNextFile,
       1,
       EIO,
       "stops\tthe listing is cut short: Input/output error\t",
       1},
      {tree,
       {"-d", "*"},
       Fault::EnterListedDirectory,
       1,
       EMFILE,
       "stops\tcannot be entered: Too many open files\td/",
       1},
      {tree,
       {"-d", "*"},
       Fault::EnterListedDirectory,
       1,
       EACCES,
       "passed over\tcannot be entered: Permission denied\td/",
       0},
      {tree,
       {"-d", "*"},
       Fault::HoldCurrentDirectory,
       1,
       EMFILE,
       "stops\tcannot hold its directory: Too many open files\td/",
       1},
      {tree,
       {"-d", "*"},
       Fault::HoldCurrentDirectory,
       1,
       EACCES,
       "passed over\tcannot hold its directory: Permission denied\td/",
       0},
      {tree,
       {"-d", "*"},
       Fault::ReturnToHeldDirectory,
       1,
       EIO,
       "stops\tcannot return above it: Input/output error\td/",
       1},
      {tree,
       {"-d", "*"},
       Fault::IdentifyCurrentDirectory,
       2,
       EMFILE,
       "stops\tits identity cannot be told: Too many open files\td/",
       1},
      {tree,
       {"-d", "*"},
       Fault::IdentifyCurrentDirectory,
       2,
       EACCES,
       "passed over\tits identity cannot be told: Permission denied\td/",
       0},
      {tree,
       {"-d", "*"},
       Fault::CreateFile,
       1,
       EACCES,
       "failed\tcannot be opened: Permission denied\ta",
       0},
      {tree,
       {"-d", "*"},
       Fault::SetFileTime,
       2,
       EPERM,
       "failed\tits times cannot be set: Operation not permitted\td/b",
       0},
      {tree,
       {"-d", "*"},
       Fault::MoveWithinLocalDate,
       1,
       0,
       "failed\tits time is not a local time of the years 1601 to 30827\ta",
       0},
      {tree, {tooLong.c_str()}, Fault::Count, 0, 0, "stops\tthe pattern is too long\t", 1},
      {tree,
       {"d/*"},
       Fault::SetCurrentDirectory,
       1,
       EACCES,
       "stops\tcannot go to the directory: Permission denied\td/",
       1},
      {{"a/", "a/l=z/", "z/", "z/f"},
       {"-d", "*"},
       Fault::Count,
       0,
       0,
       "revisited\treached before with fewer levels below: only its subdirectories\tz/",
       0},
      {{"d/", "d/f", "l=d/"},
       {"-d", "*"},
       Fault::Count,
       0,
       0,
       "passed over\treached before with as many levels below\tl/",
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    fake::MakeTree(row.tree);
    for (int f = 0; f < static_cast<int>(Fault::Count); ++f)
      win::InjectFault(static_cast<Fault>(f), 0);
    if (row.fault != Fault::Count) win::InjectFault(row.fault, row.nth, row.error);
    EXPECT_EQ(fake::RunInMode(row.args, RunMode::Preview), row.status);
    const std::string& out = fake::Written(1);
    EXPECT_NE(("\n" + out).find("\n" + std::string(row.line) + "\n"), std::string::npos) << out;
    // Nothing follows where the run stops.
    if (row.status) {
      EXPECT_EQ(out.size() - out.rfind(row.line), std::strlen(row.line) + 1) << out;
    }
  }
}

// A file whose close fails after its times were set stops the run: its
// line says so, with the times it was given.
TEST(Preview, AFileThatWouldNotClose) {
  fake::MakeTree({"c:a@07:30:00"});
  EXPECT_EQ(fake::RunInMode({"*"}, RunMode::Preview), 1);
  // The summary so far follows, as the run prints it.
  EXPECT_EQ(fake::Written(1),
            "stops\tthe file would not close, its times set: 2024-05-17 07:30:00.250 -> "
            "12:00:00.000\ta\n" +
                testing_text::SummaryFor(0, 0, 0));
  EXPECT_EQ(fake::Written(2), MsgCloseFailed);
}

}  // namespace
}  // namespace horvane
