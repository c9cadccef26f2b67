// Whole runs in-process over a real tree, with each system call of the
// Linux backend failing at its 1st, 2nd... call, with each errno that means
// something there. What each file must end as is told from the fixture and
// from the object of the call that failed, never from the run's output:
// the rules below say what a failure of each call on each kind of object
// does. After every run no descriptor is left open, no file is held and no
// lease is taken.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/posix/reasons.h"
#include "platform/posix/run_state.h"
#include "platform/posix/stops.h"
#include "platform/posix/system_calls.h"
#include "stamp/scan.h"
#include "testing/harness.h"
#include "testing/preview_check.h"
#include "testing/stop_in_process.h"
#include "testing/summary_text.h"

namespace horvane {
namespace {

namespace sys = win::posix::sys;
using harness::LeaseFree;
using harness::OpenDescriptors;
using sys::Call;

// The fixture, below a fresh directory: "root" is scanned with -d "*".
// Each entry that a run counts, the object on disk it re-times, and what a
// run without a fault makes of it: P processed, S skipped, F failed,
// - not counted.
struct Entry {
  const char* name;
  const char* object;  // below the fresh directory; null for none
  char base;
};
const Entry Entries[] = {
    {"a", "root/a", 'P'},
    {"r", "root/r", 'S'},        // read-only
    {"busy", "root/busy", 'F'},  // another descriptor has it open
    {"fifo", nullptr, 'S'},
    {"link", "outside/t", 'P'},  // a link to a file outside the tree
    {"dlink", nullptr, '-'},     // a link to a directory outside the tree
    {"dlink/x", "outside/d/x", 'P'},
    {"sub/f", "root/sub/f", 'P'},
    {"sub/deeper/g", "root/sub/deeper/g", 'P'},
};

// The entry of each object that a call can be about.
const std::map<std::string, std::string> EntryOf = {
    {"root/a", "a"},
    {"root/r", "r"},
    {"root/busy", "busy"},
    {"root/link", "link"},
    {"outside/t", "link"},
    {"root/dlink", "dlink"},
    {"outside/d", "dlink"},
    {"outside/d/x", "dlink/x"},
    {"root/sub", "sub"},
    {"root/sub/f", "sub/f"},
    {"root/sub/deeper", "sub/deeper"},
    {"root/sub/deeper/g", "sub/deeper/g"},
};

void MakeFixture(const harness::TempDir& dir) {
  for (const char* d : {"root", "root/sub", "root/sub/deeper", "outside", "outside/d"})
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  for (const Entry& e : Entries)
    if (e.object) harness::MakeFile(dir / e.object);
  ASSERT_EQ(chmod((dir / "root/r").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((dir / "root/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("../outside/t", (dir / "root/link").c_str()), 0);
  ASSERT_EQ(symlink("../outside/d", (dir / "root/dlink").c_str()), 0);
}

// The failed call, as the watcher saw it.
struct Failed {
  Call call;
  std::string object;   // below the fresh directory, or a path outside it
  int flags;            // open's flags, F_GETFL of a descriptor, fcntl's argument
  std::string path;     // as passed
  int error;            // as the call reports it
  std::string walking;  // the link whose way was being walked then
  bool returning;       // on the way back to the start, at the run's end
  bool listed;          // after the start's listing began
} failed;
std::string top;  // the fresh directory
// The link whose way is being walked: the one examined last.
std::string walking;
// The way back to the start directory is walked from the root, which
// nothing else in the fixture's run opens.
bool returning;
// Whether a listing has been read yet: the start's is the first.
bool listing;

std::string PathOf(int fd) {
  char buffer[4096];
  if (fd == AT_FDCWD) return getcwd(buffer, sizeof buffer) ? buffer : "";
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, buffer, sizeof buffer - 1);
  return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
}

// "a/b/../c/." as "a/c", relative to the fresh directory where it is below it.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string joined;
  for (const std::string& p : parts) joined += "/" + p;
  return joined.compare(0, top.size() + 1, top + "/") == 0 ? joined.substr(top.size() + 1) : joined;
}

void Watch(Call call, int fd, const char* path, int flags, bool failing) {
  if (call == Call::Openat && (flags & O_PATH) && (flags & O_NOFOLLOW) && path &&
      (std::strcmp(path, "link") == 0 || std::strcmp(path, "dlink") == 0))
    walking = path;
  if (call == Call::Open && path && std::strcmp(path, "/") == 0) returning = true;
  bool listed = listing;
  if (call == Call::Getdents) listing = true;
  if (!failing) return;
  int error = errno;
  std::string object = PathOf(fd);
  std::string passed = path ? path : "";
  // A descriptor of ours opened again through /proc/self/fd by its number.
  std::string at = PathOf(fd);
  if (at.compare(0, 6, "/proc/") == 0 && at.size() > 3 &&
      at.compare(at.size() - 3, 3, "/fd") == 0 && std::isdigit(passed[0]))
    passed = "/proc/self/fd/" + passed;
  if (std::strncmp(passed.c_str(), "/proc/self/fd/", 14) == 0 && std::isdigit(passed[14]))
    object = PathOf(std::atoi(passed.c_str() + 14));
  else if (!passed.empty() && passed[0] == '/')
    object = passed;
  else if (!passed.empty())
    object += "/" + passed;
  bool onDescriptor = passed.empty() && call != Call::Fcntl && call != Call::Flock;
  failed = {call,      Normal(object), onDescriptor ? ::fcntl(fd, F_GETFL) : flags,
            passed,    error,          walking,
            returning, listed};
}

enum class Effect {
  None,
  Fails,
  Gone,
  PassOver,
  Stop,
  CloseFailed,
  Processed,
  Untrusted,
  Untold  // the start taken as a directory that anyone may write
};

using win::posix::OutOfResources;
bool Refused(int e) { return win::posix::OutcomeOfError(e) == win::Outcome::PassOver; }

// What the failure of the call that `failed` describes does to the entry it
// was about (*entry).
Effect Predict(std::string* entry) {
  int error = failed.error;
  auto it = EntryOf.find(failed.object);
  *entry = it == EntryOf.end() ? "" : it->second;
  // The way of a link passes what is not its own: the top, "outside".
  bool onTheWay = (failed.object == top || failed.object == "outside") &&
                  failed.call != Call::Close && failed.call != Call::Faccessat &&
                  failed.call != Call::Fstatat;
  if (onTheWay) *entry = failed.walking;
  bool inTree = failed.object.compare(0, 5, "root/") == 0 || failed.object == "root" ||
                failed.object.compare(0, 8, "outside/") == 0;
  bool isPath = (failed.flags & O_PATH) != 0;
  bool linkObject = failed.object == "root/link" || failed.object == "root/dlink";
  bool directory = failed.object == "root" || *entry == "sub" || *entry == "sub/deeper" ||
                   failed.object == "outside/d";
  // A directory entered: the start ends the run, a subdirectory is passed
  // over where it may not be entered; one that may not be read is entered
  // by a descriptor that cannot list it, and the run ends then.
  auto entering = [&] {
    if (failed.object == "root" || error == EACCES) return Effect::Stop;
    return Refused(error) ? Effect::PassOver : Effect::Stop;
  };
  // A link, or what it leads to, looked at: the listing fails for want of
  // resources; otherwise the link fails to open.
  auto examining = [&] { return OutOfResources(error) ? Effect::Stop : Effect::Fails; };
  // Whether /proc is this process's own: told once, and where it cannot be
  // for want of resources, the link it was asked for cannot be followed and
  // the run ends; otherwise the link is followed by its text instead.
  bool procCheck =
      failed.object.compare(0, 6, "/proc/") == 0 || failed.object.compare(0, 6, "/pipe:") == 0;
  if (procCheck && failed.call != Call::Close)
    return OutOfResources(error) ? Effect::Stop : Effect::Untrusted;
  // What the run does after its summary changes nothing.
  if (failed.returning) return Effect::None;
  // The pattern's directory, looked at part by part on the way in: the run
  // cannot begin.
  if (failed.object == "root" && isPath &&
      (failed.call == Call::Openat || failed.call == Call::Fstat))
    return Effect::Stop;
  switch (failed.call) {
    case Call::Open:
    case Call::Openat:
      // A part of a link's way: the link itself, what its text passes, what
      // it leads to.
      // So is an entry of a directory that anyone may write.
      if (isPath && !(failed.flags & O_DIRECTORY)) {
        bool listed =
            (failed.flags & O_NOFOLLOW) && !onTheWay && failed.object.compare(0, 5, "root/") == 0;
        if (listed && error == ENOENT) return Effect::Gone;
        // A file listed as regular, looked at: it fails, as its own open
        // would in a directory listed the ordinary way.
        if (listed && !linkObject) return Effect::Fails;
        return examining();
      }
      if (!inTree) return Effect::None;  // the way back to the start
      if (directory && (failed.flags & O_DIRECTORY)) return entering();
      if (linkObject && (failed.flags & O_NOFOLLOW)) {
        if (error == ENOENT) return Effect::Gone;
        return examining();
      }
      if (isPath) return examining();
      // A file opened again through /proc as the object its check found:
      // one listed fails as its own open would; one a link leads to may
      // leave the listing unread.
      if (failed.path.compare(0, 14, "/proc/self/fd/") == 0)
        return failed.object.compare(0, 5, "root/") == 0 ? Effect::Fails : examining();
      return Effect::Fails;  // a file's own open
    case Call::Fstat:
      if (isPath && !onTheWay && !linkObject && failed.object.compare(0, 5, "root/") == 0)
        return Effect::Fails;  // a file listed as regular, looked at
      if (isPath) return examining();
      // A link's directory opened again, and not told: as its open failing.
      if (failed.object == "outside/d") return entering();
      // The file a link leads to, opened again and not told.
      if (failed.object == "outside/t") return examining();
      return Effect::Fails;
    case Call::Readlinkat:
      return examining();
    case Call::Fstatat:
      if (failed.path.empty()) {
        // The start, told for who may write it before its listing, and
        // later only to be known.
        if (failed.object == "root") return failed.listed ? Effect::None : Effect::Untold;
        return Refused(error) ? Effect::PassOver : Effect::Stop;
      }
      if (error == ENOENT) return Effect::Gone;
      return examining();
    case Call::Faccessat:
      if (!inTree) return Effect::None;
      if (failed.object == "root") return Effect::Stop;
      return Refused(error) ? Effect::PassOver : Effect::Stop;
    case Call::Getdents:
    case Call::Lseek:
      return Effect::Stop;
    case Call::Close:
      // Only a file's own close is reported; of the files, those the run
      // re-times close through CloseHandle.
      if (isPath || directory) return Effect::None;
      for (const Entry& e : Entries)
        if (e.object && failed.object == e.object)
          return e.base == 'P' ? Effect::CloseFailed : Effect::None;
      return Effect::None;
    case Call::Fcntl:
      if (failed.flags != F_WRLCK) return Effect::None;
      if (error == EAGAIN || error == EBUSY) return Effect::Fails;
      // Where the file system grants no lease, only a flock is seen: the
      // other descriptor of the file in use holds none.
      return *entry == "busy" ? Effect::Processed : Effect::None;
    case Call::Flock:
      return error == EWOULDBLOCK ? Effect::Fails : Effect::None;
    case Call::Futimens:
      return Effect::Fails;
    case Call::Fgetxattr:
      // What the file system keeps of Windows' own, asked of a file's
      // descriptor until a file tells that it keeps nothing: a file whose
      // attributes cannot be told might be read-only.
      return examining();
    case Call::Fsetxattr:  // only where the file system keeps a creation time
      return Effect::Fails;
    case Call::Pipe2:  // only for the check of /proc
      return OutOfResources(error) ? Effect::Stop : Effect::Untrusted;
    case Call::Fstatfs:
      // Who serves the start's mount, asked before its listing: where that
      // cannot be told, anyone may have written there. Later directories
      // are on a device told by then, or ask again.
      return failed.object == "root" ? Effect::Untold : Effect::None;
    case Call::Read:    // only a FUSE mount's mountinfo
    case Call::Capget:  // without an answer, each directory is asked instead
    case Call::Getcwd:
    case Call::Getpwuid:  // the user database, only for a directory its group may write
    case Call::Getgrgid:
    case Call::Getpwent:
    case Call::Count:
      break;
  }
  return Effect::None;
}

struct Run {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// The program's run, in this process, its output caught; the backend's
// state is then reset, unless `keepState`, as the next run's start would.
Run RunInProcess(const std::string& pattern, bool keepState = false,
                 RunMode mode = RunMode::Write) {
  std::fflush(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int savedOut = dup(1), savedErr = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  Run run;
  const char* argv[] = {"horvane", "-d", pattern.c_str(), nullptr};
  try {
    RunHorvane(3, argv, mode);
  } catch (const testing_stop::Stopped& stopped) {
    run.status = stopped.status;
  }
  std::fflush(nullptr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  if (!keepState) win::posix::run.Reset();
  return run;
}

bool AtNoon(const harness::TempDir& dir, const char* object) {
  return harness::WriteTime(dir / object) == harness::Noon &&
         harness::AccessTime(dir / object) == harness::Noon;
}

// One run with the nth call of `call` failing with `error` (and every one
// after it, with `persist`); false once the run no longer reaches it.
bool RunWithFailure(Call call, int nth, int error, bool persist, bool careful) {
  harness::TempDir dir;
  MakeFixture(dir);
  if (careful) {
    EXPECT_EQ(chmod((dir / "root").c_str(), 0777), 0);
  }
  char real[4096];
  if (!realpath(dir.path().c_str(), real)) return false;
  top = real;
  int busy = open((dir / "root/busy").c_str(), O_RDONLY | O_CLOEXEC);
  int before = OpenDescriptors();
  sys::DisarmAll();
  failed = {Call::Count, "", 0, "", 0, "", false, false};
  walking.clear();
  returning = listing = false;
  // A pattern that begins with "/" would be read as an option.
  char back[4096];
  if (!getcwd(back, sizeof back) || chdir(top.c_str()) != 0) return false;
  // The preview first, with the same call failing: it must leave the tree
  // and every descriptor as they were, and agree with the run.
  harness::TreeState tree = harness::Snapshot(top, false);
  if (nth) sys::Arm(call, nth, error, persist);
  Run shown = RunInProcess("root/*", false, RunMode::Preview);
  sys::DisarmAll();
  EXPECT_EQ(OpenDescriptors(), before);
  harness::TreeState unchanged = harness::Snapshot(top, false);
  EXPECT_EQ(harness::Changes(tree, unchanged), "") << "the preview changed the tree";
  failed = {Call::Count, "", 0, "", 0, "", false, false};
  walking.clear();
  returning = listing = false;
  if (nth) sys::Arm(call, nth, error, persist);
  Run run = RunInProcess("root/*");
  harness::TreeState after = harness::Snapshot(top, false);
  harness::ExpectPreviewAgrees(shown.out, shown.err, shown.status, run.out, run.err, run.status,
                               top, "UTC", &unchanged, &after);
  if (chdir(back) != 0) ADD_FAILURE() << "no way back to " << back;
  bool reached = nth && sys::Reached(call);
  sys::DisarmAll();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(FileIsHeld());
  close(busy);

  std::map<std::string, char> expected;
  for (const Entry& e : Entries) expected[e.name] = e.base;
  Effect effect = Effect::None;
  std::string entry;
  if (reached && !persist) effect = Predict(&entry);
  // Root's links, in a directory that anyone may write, or may as far as
  // the run can tell: anyone could have moved them in.
  if (careful || effect == Effect::Untold) {
    expected["link"] = expected["dlink"] = 'S';
    expected["dlink/x"] = '-';
    if (effect == Effect::Untold) effect = Effect::None;
  }
  SCOPED_TRACE("the failed call was about " + failed.object + " (" + entry + "), flags " +
               std::to_string(failed.flags));
  if (effect != Effect::None && effect != Effect::Stop && effect != Effect::Untrusted &&
      entry.empty()) {
    ADD_FAILURE() << "a failure about an object the fixture does not know";
  }
  if (effect == Effect::Fails) expected[entry] = 'F';
  if (effect == Effect::Processed) expected[entry] = 'P';
  // Without a trusted /proc, a file where anyone may write is not opened;
  // a link's file, in a directory that only the running user may write, is
  // opened by the last part of its way instead.
  if (effect == Effect::Untrusted && careful) {
    for (const char* name : {"a", "r", "busy"}) expected[name] = 'F';
  }
  if (effect == Effect::Untrusted) effect = Effect::None;
  // With no lease ever granted, the file in use may be re-timed too.
  if (persist && call == Call::Fcntl && error != EAGAIN && error != EBUSY) expected["busy"] = 'P';
  if (effect == Effect::Fails || effect == Effect::Gone || effect == Effect::PassOver) {
    if (effect == Effect::Gone) expected[entry] = '-';
    // What is below a directory, or a link to one, is not reached.
    for (auto& [name, outcome] : expected)
      if (name.compare(0, entry.size() + 1, entry + "/") == 0) outcome = '-';
  }
  int processed = 0, skipped = 0, fails = 0;
  for (const Entry& e : Entries) {
    char outcome = expected[e.name];
    processed += outcome == 'P';
    skipped += outcome == 'S';
    fails += outcome == 'F';
    if (!e.object) continue;
    SCOPED_TRACE(e.name);
    bool noon = AtNoon(dir, e.object);
    if (e.base != 'P' && outcome != 'P') {
      EXPECT_FALSE(noon) << "a file left alone has new times";
    } else if (persist || effect == Effect::Stop) {
      // Stopped, or failing from some point on: each file is done or untouched.
      EXPECT_TRUE(noon || harness::WriteTime(dir / e.object) == harness::Old);
    } else if (effect == Effect::CloseFailed && e.name == entry) {
      EXPECT_TRUE(noon) << "its times were set before the close failed";
    } else if (effect != Effect::CloseFailed) {
      EXPECT_EQ(noon, outcome == 'P');
    }
    if (std::strcmp(e.name, "busy") != 0) {
      EXPECT_TRUE(LeaseFree(dir / e.object));
    }
  }
  if (persist) {
    // The rules still hold: status 0 only with every file in the summary.
    if (run.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 1);
    }
  } else if (effect == Effect::Stop) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, MsgNotFound);
    EXPECT_EQ(run.out, "");
  } else if (effect == Effect::CloseFailed) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, MsgCloseFailed);
    EXPECT_NE(run.out, "");
  } else {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, testing_text::SummaryFor(processed, skipped, fails));
  }
  return reached;
}

// Each run asks its questions afresh: what an earlier run in the same
// process told of /proc (here, that it may not be trusted, so that a file
// where anyone may write fails) says nothing of the next.
TEST(SystemCalls, EveryRunAsksAfresh) {
  setenv("TZ", "UTC", 1);
  harness::TempDir dir;
  ASSERT_EQ(mkdir((dir / "top").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "top").c_str(), 0777), 0);
  harness::MakeFile(dir / "top/f");
  char back[4096];
  ASSERT_TRUE(getcwd(back, sizeof back) && chdir(dir.path().c_str()) == 0);
  sys::DisarmAll();
  // The one open by a path: /proc/self/fd, as /proc is checked.
  sys::Arm(Call::Open, 1, ENOENT);
  auto first = RunInProcess("top/*", true);
  sys::DisarmAll();
  auto second = RunInProcess("top/*");
  EXPECT_EQ(chdir(back), 0);
  EXPECT_EQ(first.out, testing_text::SummaryFor(0, 0, 1));
  EXPECT_EQ(second.out, testing_text::SummaryFor(1, 0, 0));
}

TEST(SystemCalls, EveryCallFailsAtEveryPoint) {
  setenv("TZ", "UTC", 1);
  sys::WatchCalls(Watch);
  const int errors[] = {0, EACCES, EPERM, ENOENT, EMFILE, EAGAIN, ESTALE};
  int runs = 0;
  // The top of the tree as made, and writable by anyone, which is listed
  // the careful way.
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful ? "the top writable by anyone" : "the top as made");
    {
      SCOPED_TRACE("no fault");
      RunWithFailure(Call::Count, 0, 0, false, careful);
    }
    for (int c = 0; c < static_cast<int>(Call::Count); ++c) {
      Call call = static_cast<Call>(c);
      for (bool persist : {false, true}) {
        for (int error : errors) {
          for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(sys::NameOf(call)) + " failing at " + std::to_string(nth) +
                         (persist ? " and after" : "") + " with " +
                         (error ? std::strerror(error) : "its plainest error"));
            ASSERT_LT(nth, 200) << "the failure is always reached";
            ++runs;
            if (!RunWithFailure(call, nth, error, persist, careful)) break;
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
  sys::WatchCalls(nullptr);
  std::printf("%d runs\n", runs);
  EXPECT_GT(runs, 500);
}

}  // namespace
}  // namespace horvane
