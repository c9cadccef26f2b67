// The Linux backend in-process, on real files in a scoped temporary
// directory: every way out of every call leaves no descriptor open, no file
// held and no lease taken, and a link is followed only to the object that
// its check found.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "path_buffer.h"
#include "platform/calendar.h"
#include "platform/posix/directory.h"
#include "platform/posix/entry.h"
#include "platform/posix/proc.h"
#include "platform/posix/run_state.h"
#include "platform/posix/stops.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/ticks.h"
#include "platform/posix/trust.h"
#include "platform/seam.h"
#include "testing/harness.h"
#include "testing/open_hook.h"

namespace horvane::win {
namespace {

using harness::LeaseFree;
using harness::OpenDescriptors;
using harness::TempDir;

// Allocations that may fail are asked for without throwing; this many more
// succeed, then one fails. Negative: none fails.
int nothrowAllocationsLeft = -1;

}  // namespace
}  // namespace horvane::win

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (horvane::win::nothrowAllocationsLeft == 0) {
    horvane::win::nothrowAllocationsLeft = -1;
    return nullptr;
  }
  if (horvane::win::nothrowAllocationsLeft > 0) --horvane::win::nothrowAllocationsLeft;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace horvane::win {
namespace {

void DisarmAll() {
  for (int f = 0; f < static_cast<int>(Fault::Count); ++f) InjectFault(static_cast<Fault>(f), 0);
  open_hook::Disarm();
  posix::sys::DisarmAll();
  // What the check of /proc keeps open for a run.
  posix::run.proc = {};
}

// The backend works in `dir`, and is put back on the process's own
// directory afterwards.
class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c.txt"}) harness::MakeFile(dir / name);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    harness::MakeFile(dir / "sub/d");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  }
  void TearDown() override {
    DisarmAll();
    posix::run.Reset();
  }
  TempDir dir;
};

// Noon of the fixtures' date, as a time to set.
const FileStamp t =
    StampOf(static_cast<std::uint64_t>(UnixEpochInTicks + harness::Noon.sec * TicksPerSecond));

// Opens `name` as the scan does.
FileHandle Open(const char* name) {
  return CreateFileA(name, GenericWrite, 0, nullptr, OpenExisting, AttributeArchive, nullptr);
}

// Whether the link `name` that the search just reported is followed as the
// scan would follow it: a directory entered, and left again; a file opened,
// given the time `stamp` where one is given, and closed.
void ExpectFollowed(const char* name, bool toDirectory, bool followed,
                    const FileStamp* stamp = nullptr) {
  if (toDirectory) {
    HoldHandle held;
    ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
    EXPECT_EQ(EnterListedDirectory(name), followed ? Outcome::Done : Outcome::PassOver);
    if (followed) {
      EXPECT_TRUE(ReturnToHeldDirectory(held));
    } else {
      ReleaseHeldDirectory(held);
    }
    return;
  }
  FileHandle f = Open(name);
  EXPECT_EQ(f != InvalidHandle, followed);
  if (f == InvalidHandle) return;
  if (stamp) {
    EXPECT_TRUE(SetFileTime(f, stamp, stamp, stamp));
  }
  EXPECT_TRUE(CloseHandle(f));
}

TEST_F(Backend, EveryWayOutReleasesWhatItTook) {
  WIN32_FIND_DATAA e;
  // Where leases are not offered (EINVAL), a flock that fails with
  // `flockError`: the file opens, or not.
  auto WithoutLease = [&](int flockError, bool opens) {
    return std::function<bool()>([&, flockError, opens] {
      SearchHandle s = FindFirstFileA("a", &e);
      posix::sys::Arm(posix::sys::Call::Fcntl, 1, EINVAL);
      posix::sys::Arm(posix::sys::Call::Flock, 1, flockError);
      FileHandle f = Open("a");
      bool opened = f != InvalidHandle && SetFileTime(f, &t, &t, &t) && CloseHandle(f);
      return opened == opens && FindClose(s);
    });
  };
  const struct {
    const char* what;
    std::function<bool()> calls;  // true where every call answered as it should
  } rows[] = {
      {"enter a missing directory", [] { return !SetCurrentDirectoryA("missing"); }},
      // Only the process's own directory can be told, and it never moves.
      {"the current directory told",
       [] {
         char moved[64] = "x", own[4096] = "x", real[4096], untouched[1] = {'x'};
         bool none = GetCurrentDirectoryA(sizeof moved, moved) == 0 && moved[0] == '\0' &&
                     GetCurrentDirectoryA(0, untouched) == 0 && untouched[0] == 'x';
         posix::run.Reset();
         InjectFault(Fault::GetCurrentDirectory, 1);
         std::strcpy(moved, "x");
         none = none && GetCurrentDirectoryA(sizeof moved, moved) == 0 && moved[0] == '\0';
         DWORD n = GetCurrentDirectoryA(sizeof own, own);
         return none && getcwd(real, sizeof real) && n == std::strlen(real) &&
                std::strcmp(own, real) == 0;
       }},
      {"enter a file", [] { return !SetCurrentDirectoryA("a"); }},
      {"enter a directory, made to fail",
       [] {
         InjectFault(Fault::SetCurrentDirectory, 1);
         return !SetCurrentDirectoryA("sub");
       }},
      {"a search that matches nothing", [&] { return FindFirstFileA("zz*", &e) == InvalidHandle; }},
      {"a literal key that names nothing",
       [&] { return FindFirstFileA("zz", &e) == InvalidHandle; }},
      {"a search listed to its end",
       [&] {
         SearchHandle s = FindFirstFileA("*", &e);
         int n = 1;
         while (FindNextFileA(s, &e)) ++n;
         // Every entry of the fixture, and neither "." nor "..".
         return s != InvalidHandle && n == 7 && FindClose(s);
       }},
      {"a search ended with a file checked and never opened",
       [&] {
         SearchHandle s = FindFirstFileA("*.txt", &e);
         return s != InvalidHandle && FindClose(s);
       }},
      // The level keeps its directory for the next search, which lists it
      // from its start again.
      {"a search ended, and the same directory listed again",
       [&] {
         bool in = SetCurrentDirectoryA("sub");
         SearchHandle s = FindFirstFileA("*", &e);
         while (FindNextFileA(s, &e)) {
         }
         bool ended = FindClose(s);
         SearchHandle again = FindFirstFileA("d", &e);
         bool listed = again != InvalidHandle && FindClose(again);
         s = FindFirstFileA("*", &e);
         int n = 1;
         while (FindNextFileA(s, &e)) ++n;
         return in && ended && listed && n == 1 && std::strcmp(e.cFileName, "d") == 0 &&
                FindClose(s);
       }},
      {"a second search of a directory being listed, and a move while it is",
       [&] {
         SearchHandle s = FindFirstFileA("*", &e);
         bool refused = FindFirstFileA("a", &e) == InvalidHandle && !SetCurrentDirectoryA("sub");
         return s != InvalidHandle && refused && FindClose(s);
       }},
      {"a way back past a directory still being listed",
       [&] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool in = EnterListedDirectory("sub") == Outcome::Done;
         SearchHandle s = FindFirstFileA("*", &e);
         bool refused = !ReturnToHeldDirectory(held);
         // Still in sub, with its search, until that ends.
         FileHandle f = Open("d");
         bool still = f != InvalidHandle && CloseHandle(f);
         return hold && in && refused && s != InvalidHandle && still && FindClose(s);
       }},
      // The entry just reported gives its checked descriptor to the first
      // open; a second open of that name checks it anew.
      {"the entry just reported, opened twice",
       [&] {
         SearchHandle s = FindFirstFileA("link", &e);
         FileHandle first = Open("link");
         bool closed = first != InvalidHandle && CloseHandle(first);
         FileHandle second = Open("link");
         return s != InvalidHandle && closed && second != InvalidHandle && CloseHandle(second) &&
                FindClose(s);
       }},
      // The same, listed: a name of one byte, and that byte 1, which
      // forgetting the entry must clear whole, leaving no name at all.
      {"the entry just listed, opened twice",
       [&] {
         harness::MakeFile(dir / "\x01");
         SearchHandle s = FindFirstFileA("*", &e);
         bool found = s != InvalidHandle;
         while (found && std::strcmp(e.cFileName, "\x01") != 0) found = FindNextFileA(s, &e);
         FileHandle first = found ? Open("\x01") : InvalidHandle;
         bool closed = first != InvalidHandle && CloseHandle(first);
         FileHandle second = Open("\x01");
         bool again = second != InvalidHandle && CloseHandle(second);
         bool ended = FindClose(s);
         unlink((dir / "\x01").c_str());
         return found && closed && again && ended;
       }},
      // Only an existing file opened to set its times: never one made, and
      // never for another access.
      {"an open the backend does not make",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         bool refused = CreateFileA("a", GenericWrite, 0, nullptr, 1, AttributeArchive, nullptr) ==
                            InvalidHandle &&
                        CreateFileA("a", 0x80000000, 0, nullptr, OpenExisting, AttributeArchive,
                                    nullptr) == InvalidHandle;
         FileHandle f = Open("a");
         return s != InvalidHandle && refused && f != InvalidHandle && CloseHandle(f) &&
                FindClose(s);
       }},
      // Each level has its own search: a listing needs no memory.
      {"a search with no memory left",
       [&] {
         nothrowAllocationsLeft = 0;
         SearchHandle s = FindFirstFileA("*", &e);
         int n = 1;
         while (s != InvalidHandle && FindNextFileA(s, &e)) ++n;
         nothrowAllocationsLeft = -1;
         return s != InvalidHandle && n == 7 && FindClose(s);
       }},
      {"a search whose end is made to fail",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         InjectFault(Fault::FindClose, 1);
         return s != InvalidHandle && !FindClose(s);
       }},
      {"a file that another descriptor has open",
       [&] {
         int other = open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC);
         SearchHandle s = FindFirstFileA("a", &e);
         bool refused = Open("a") == InvalidHandle;
         close(other);
         return refused && FindClose(s);
       }},
      {"a file that another holder has locked, where leases are refused",
       [&] {
         int other = open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC);
         flock(other, LOCK_EX);
         SearchHandle s = FindFirstFileA("a", &e);
         InjectFault(Fault::FileLease, 1, EINVAL);
         bool refused = Open("a") == InvalidHandle;
         close(other);
         return refused && FindClose(s);
       }},
      {"a file whose lease is refused as busy",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         InjectFault(Fault::FileLease, 1, EBUSY);
         return Open("a") == InvalidHandle && FindClose(s);
       }},
      {"a file opened, set and closed, under a flock",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         InjectFault(Fault::FileLease, 1, EINVAL);
         FileHandle f = Open("a");
         return f != InvalidHandle && SetFileTime(f, &t, &t, &t) && CloseHandle(f) && FindClose(s);
       }},
      // NFSv3 without its lock manager: neither a lease nor a flock can be
      // taken, and nothing else can tell the file in use.
      {"a file where neither a lease nor a flock is offered, opened without a hold",
       WithoutLease(ENOLCK, true)},
      {"a file whose flock is refused as held, where leases are not offered",
       WithoutLease(EWOULDBLOCK, false)},
      {"a name that the search did not report",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         FileHandle f = Open("b");
         return f != InvalidHandle && SetFileTime(f, &t, &t, &t) && CloseHandle(f) && FindClose(s);
       }},
      {"a directory the search reported, opened as a file",
       [&] {
         SearchHandle s = FindFirstFileA("sub", &e);
         errno = 0;
         bool refused = Open("sub") == InvalidHandle && errno == EISDIR;
         return refused && FindClose(s);
       }},
      {"objects that are not regular files",
       [] {
         return Open("sub") == InvalidHandle && Open("fifo") == InvalidHandle &&
                Open("dangling") == InvalidHandle && Open("missing") == InvalidHandle;
       }},
      {"an open made to fail",
       [&] {
         SearchHandle s = FindFirstFileA("a", &e);
         InjectFault(Fault::CreateFile, 1);
         return Open("a") == InvalidHandle && FindClose(s);
       }},
      {"times that cannot be set, then the close",
       [&] {
         FileHandle f = Open("a");
         InjectFault(Fault::SetFileTime, 1);
         return f != InvalidHandle && !SetFileTime(f, &t, &t, &t) && CloseHandle(f);
       }},
      {"a close made to fail",
       [&] {
         FileHandle f = Open("a");
         InjectFault(Fault::CloseHandle, 1);
         return f != InvalidHandle && !CloseHandle(f);
       }},
      {"a subdirectory entered and left by its hold",
       [&] {
         SearchHandle s = FindFirstFileA("sub", &e);
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool in = EnterListedDirectory("sub") == Outcome::Done;
         SearchHandle inner = FindFirstFileA("*", &e);
         bool closed = FindClose(inner);
         bool back = ReturnToHeldDirectory(held);
         // Back in the parent: its bare names are its own again.
         FileHandle f = Open("a");
         // The way back is taken once.
         return s != InvalidHandle && hold && in && inner != InvalidHandle && closed && back &&
                f != InvalidHandle && CloseHandle(f) && FindClose(s) &&
                !ReturnToHeldDirectory(held);
       }},
      {"a hold of an entered directory, released after moving on",
       [] {
         bool in = SetCurrentDirectoryA("sub");
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool on = SetCurrentDirectoryA("..");
         ReleaseHeldDirectory(held);
         // The hold went with the way down that SetCurrentDirectoryA replaced.
         return in && hold && on && !ReturnToHeldDirectory(held);
       }},
      {"a hold from before a new current directory",
       [] {
         bool in = SetCurrentDirectoryA("sub");
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool on = SetCurrentDirectoryA("..");
         // Level 0 is another directory now, so the hold leads nowhere.
         return in && hold && on && !ReturnToHeldDirectory(held);
       }},
      {"a hold of a level that a new current directory closed",
       [&] {
         bool in = EnterListedDirectory("sub") == Outcome::Done;
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool on = SetCurrentDirectoryA(dir.path().c_str());
         // The same level in use again, by a hold-free way down.
         bool again = EnterListedDirectory("sub") == Outcome::Done;
         return in && hold && on && again && !ReturnToHeldDirectory(held);
       }},
      {"a hold from before a reset",
       [] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         posix::run.Reset();
         return hold && !ReturnToHeldDirectory(held);
       }},
      {"a hold released without moving on",
       [&] {
         bool in = SetCurrentDirectoryA("sub");
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         ReleaseHeldDirectory(held);
         SearchHandle s = FindFirstFileA("d", &e);
         // A hold released is no way back.
         return in && hold && s != InvalidHandle && FindClose(s) && !ReturnToHeldDirectory(held);
       }},
      {"three levels down and back to the first",
       [&] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool in = EnterListedDirectory("sub") == Outcome::Done &&
                   EnterListedDirectory(".") == Outcome::Done &&
                   EnterListedDirectory(".") == Outcome::Done;
         bool back = ReturnToHeldDirectory(held);
         SearchHandle s = FindFirstFileA("c.txt", &e);
         return hold && in && back && s != InvalidHandle && FindClose(s);
       }},
      // The way down has room for a fixed number of levels, and says so.
      {"as deep as the way down goes, and one level more",
       [&] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool in = true;
         for (int i = 1; i < posix::MaxLevels; ++i)
           in = in && EnterListedDirectory(".") == Outcome::Done;
         bool refused = EnterListedDirectory(".") == Outcome::Stop;
         return hold && in && refused && ReturnToHeldDirectory(held);
       }},
      // A name of two parts is no entry of the listing: nothing is entered.
      {"a name of two parts",
       [] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool passed = EnterListedDirectory("sub/.") == Outcome::PassOver;
         return hold && passed && ReturnToHeldDirectory(held);
       }},
      {"the way back made to fail",
       [] {
         HoldHandle held;
         bool hold = HoldCurrentDirectory(&held) == Outcome::Done;
         bool in = EnterListedDirectory("sub") == Outcome::Done;
         InjectFault(Fault::ReturnToHeldDirectory, 1);
         return hold && in && !ReturnToHeldDirectory(held);
       }},
      // Listed again from its start, or not at all where it cannot be: not
      // from where the first listing's read left off, past its first
      // records' worth of long names. Last, as it adds a directory.
      {"a directory listed again, whose rewind is made to fail",
       [&] {
         mkdir((dir / "long").c_str(), 0755);
         for (int i = 0; i < 200; ++i)
           harness::MakeFile(dir / ("long/" + std::to_string(i) + std::string(200, 'n')));
         bool in = SetCurrentDirectoryA("long");
         SearchHandle s = FindFirstFileA("*", &e);
         bool ended = s != InvalidHandle && FindClose(s);
         posix::sys::Arm(posix::sys::Call::Lseek, 1, EIO);
         return in && ended && FindFirstFileA("*", &e) == InvalidHandle;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    int before = OpenDescriptors();
    EXPECT_TRUE(row.calls());
    DisarmAll();
    // Back where the row began, by a descriptor as costly as the one before.
    EXPECT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(FileIsHeld());
    EXPECT_TRUE(LeaseFree(dir / "a"));
  }
}

// A file's handle is allocated unless one released is kept for it: where it
// cannot be, the open fails and leaves nothing open or held. With a file
// open, no released handle is kept.
TEST_F(Backend, NoMemoryForAFilesHandle) {
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("b", &e);
  ASSERT_NE(s, InvalidHandle);
  FileHandle first = Open("a");
  ASSERT_NE(first, InvalidHandle);
  int before = OpenDescriptors();
  nothrowAllocationsLeft = 0;
  EXPECT_EQ(Open("b"), InvalidHandle);
  nothrowAllocationsLeft = -1;
  EXPECT_EQ(OpenDescriptors(), before - 1) << "the checked descriptor is closed";
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_FALSE(FileIsHeld());
  EXPECT_TRUE(FindClose(s));
  EXPECT_TRUE(LeaseFree(dir / "b"));
}

// Descriptor 0 is one like any other where standard input was closed:
// the program may be started so.
TEST_F(Backend, DescriptorZeroIsClosedToo) {
  int input = dup(0);
  ASSERT_GE(input, 0);
  close(0);
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("a", &e);  // the checked file takes descriptor 0
  bool zero = fcntl(0, F_GETFD) >= 0;
  FileHandle f = Open("a");
  bool closed = f != InvalidHandle && CloseHandle(f) && FindClose(s);
  bool gone = fcntl(0, F_GETFD) < 0;
  dup2(input, 0);
  close(input);
  EXPECT_TRUE(zero);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(gone);
}

// A directory is entered only with search permission, as by chdir(2);
// read permission alone is not enough, nor needed. Root has every
// permission, so a child asks as nobody.
TEST_F(Backend, EnteringNeedsSearchPermission) {
  const struct {
    mode_t mode;
    bool enters;
  } rows[] = {{0700, true}, {0100, true}, {0600, false}, {0, false}};
  chmod(dir.path().c_str(), 0755);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    chmod((dir / "sub").c_str(), row.mode);
    harness::GiveToRunner(dir / "sub");
    pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      _exit(SetCurrentDirectoryA("sub") ? 0 : 1);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_EQ(WEXITSTATUS(ws), row.enters ? 0 : 1);
    chmod((dir / "sub").c_str(), 0755);
  }
}

// A link's target is opened as the object its O_PATH check found: through
// /proc where /proc is the kernel's own, else by the text read from the
// checked link, followed no further, and refused if another object has
// taken that name meanwhile. A /proc that is missing, or that is not the
// kernel's (a plain directory, say), is not trusted.
TEST_F(Backend, LinkFollowedOnlyToTheObjectItsCheckFound) {
  const struct {
    const char* what;
    bool withoutProc, targetReplaced;
    bool opens;
    bool procOfAnotherKind = false;
    bool chained = false;  // the link leads to "a" through another link
    bool procOfAnotherProcess = false;
    bool othersMayWrite = false;  // the directory the target is in
  } rows[] = {
      {"through /proc", false, false, true},
      {"by its way", true, false, true},
      {"by its way, another file in the target's place", true, true, false},
      {"a /proc of another kind, another file in the target's place", false, true, false, true},
      // Without /proc, the last part of the way is opened from the
      // directory the check found it in.
      {"by its way, a link to a link", true, false, true, false, true},
      // There anyone might put a device or a FIFO in its place.
      {"by its way, where others may write", true, false, false, false, false, false, true},
      {"through /proc, where others may write", false, false, true, false, false, false, true},
      {"a /proc of another process, another file in the target's place", false, true, false, false,
       false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    harness::MakeFile(dir / "next-a");
    if (row.withoutProc) open_hook::FailOpensUnder("/proc", ENOENT);
    if (row.procOfAnotherKind) open_hook::MisreportFileSystems();
    if (row.procOfAnotherProcess) open_hook::ShowAnotherProcess();
    // The link lies where only root may write, and leads into a directory
    // that anyone may write.
    const char* target = row.othersMayWrite ? "sub/d" : "a";
    if (row.othersMayWrite) {
      ASSERT_EQ(chmod((dir / "sub").c_str(), 0777), 0);
      ASSERT_EQ(unlink((dir / "link").c_str()), 0);
      ASSERT_EQ(symlink(target, (dir / "link").c_str()), 0);
    }
    // Who may write a directory is told as it is entered.
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    if (row.chained) {
      ASSERT_EQ(symlink("a", (dir / "hop").c_str()), 0);
      ASSERT_EQ(unlink((dir / "link").c_str()), 0);
      ASSERT_EQ(symlink("hop", (dir / "link").c_str()), 0);
    }
    posix::run.proc = {};
    if (row.targetReplaced) {
      open_hook::BeforeOpenOf("a", [&] { rename((dir / "next-a").c_str(), (dir / "a").c_str()); });
    }
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("link", &e);
    ASSERT_NE(s, InvalidHandle);
    FileHandle f = Open("link");
    EXPECT_EQ(f != InvalidHandle, row.opens);
    if (f != InvalidHandle) {
      EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
      EXPECT_TRUE(CloseHandle(f));
    }
    EXPECT_TRUE(FindClose(s));
    EXPECT_EQ(open_hook::Fired(), (row.withoutProc ? 1 : 0) + (row.targetReplaced ? 1 : 0) +
                                      (row.procOfAnotherProcess ? 1 : 0));
    DisarmAll();
    posix::run.proc = {};
    chmod((dir / "sub").c_str(), 0755);
    // Only the file the check found can have new times.
    EXPECT_EQ(!(harness::WriteTime(dir / target) == harness::Old), row.opens);
    EXPECT_EQ(harness::WriteTime(dir / "b"), harness::Old);
    unlink((dir / "next-a").c_str());
    harness::MakeFile(dir / target);
    if (row.chained || row.othersMayWrite) {
      unlink((dir / "hop").c_str());
      unlink((dir / "link").c_str());
      ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
    }
  }
}

// Whether /proc may be trusted is asked once; an answer that running out
// of descriptors or memory kept from being had is asked for again.
TEST_F(Backend, ProcTrustedOnceKnown) {
  using posix::ProcTrust;
  using posix::sys::Call;
  const struct {
    Call call;
    int error;
    ProcTrust first;
  } rows[] = {
      {Call::Open, EMFILE, ProcTrust::Unknown},    {Call::Pipe2, ENFILE, ProcTrust::Unknown},
      {Call::Fstatat, ENOMEM, ProcTrust::Unknown}, {Call::Open, ENOENT, ProcTrust::Untrusted},
      {Call::Fstatfs, EIO, ProcTrust::Untrusted},  {Call::Fstatat, ENOENT, ProcTrust::Untrusted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(posix::sys::NameOf(row.call)) + " " + std::strerror(row.error));
    posix::run.proc = {};
    int before = OpenDescriptors();
    posix::sys::Arm(row.call, 1, row.error);
    EXPECT_EQ(posix::TrustInProc(), row.first);
    posix::sys::DisarmAll();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(posix::TrustInProc(),
              row.first == ProcTrust::Unknown ? ProcTrust::Trusted : ProcTrust::Untrusted);
  }
  posix::run.proc = {};
}

// A directory removed while it is listed has come to its end: the C
// library reads the kernel's ENOENT for it as the end. One removed after it
// was entered and before its listing lists nothing, and is reported as its
// "." alone, whatever the key; an empty one still there lists only what
// matches.
TEST_F(Backend, DirectoryRemovedWhileListed) {
  // Removed before its listing, after its first entry, or not at all; a
  // read armed to fail (the nth, with readError) fails the listing, unless
  // it is the ENOENT of a directory that has gone.
  enum class Removed { First, Midway, Never };
  const struct {
    const char* key;
    Removed removed;
    int readError, nth;
    bool reported;
    Outcome end;
  } rows[] = {
      {"*", Removed::Midway, 0, 0, true, Outcome::Done},
      {"*", Removed::First, 0, 0, true, Outcome::Done},
      {"*.txt", Removed::First, 0, 0, true, Outcome::Done},
      {"*.txt", Removed::Midway, 0, 0, false, Outcome::Done},
      {"*", Removed::First, EIO, 1, false, Outcome::Done},
      {"*", Removed::First, ENOENT, 1, true, Outcome::Done},
      {"*", Removed::Never, ENOENT, 2, false, Outcome::Stop},
      {"*", Removed::Never, EIO, 2, false, Outcome::Stop},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + std::to_string(static_cast<int>(row.removed)) + " " +
                 std::to_string(row.readError));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    ASSERT_EQ(mkdir((dir / "gone").c_str(), 0755), 0);
    ASSERT_TRUE(SetCurrentDirectoryA("gone"));
    if (row.removed == Removed::First) {
      ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
    }
    posix::sys::DisarmAll();
    if (row.readError) posix::sys::Arm(posix::sys::Call::Getdents, row.nth, row.readError);
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA(row.key, &e);
    EXPECT_EQ(s != InvalidHandle, row.reported);
    if (s != InvalidHandle) {
      EXPECT_TRUE(IsDotEntry(e.cFileName));
      if (row.removed == Removed::Midway) rmdir((dir / "gone").c_str());
      while (FindNextFileA(s, &e)) EXPECT_TRUE(IsDotEntry(e.cFileName));
      EXPECT_EQ(ListingEnd(s), row.end);
      EXPECT_TRUE(FindClose(s));
    }
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    rmdir((dir / "gone").c_str());
  }
}

// Where the file system keeps no ACLs, the rows that give one cannot run:
// each is passed over, and named as the test ends.
class AclRows {
 public:
  explicit AclRows(const std::string& dir) : kept_(harness::SetAcl(dir, {})) {}
  bool CanRun(const char* what, const std::vector<harness::AclEntry>& acl) {
    if (acl.empty() || kept_) return true;
    notRun_ += std::string(" ") + what + ";";
    return false;
  }
  const std::string& NotRun() const { return notRun_; }

 private:
  bool kept_;
  std::string notRun_;
};

// A user database of the test's own: her and a third user, each with a
// private group, and a group that she is in.
const char Passwd[] =
    "root:x:0:0::/root:/bin/sh\nher:x:1001:1001::/:/bin/sh\nthird:x:1002:1002::/:/bin/sh\n";
const char Groups[] = "root:x:0:\nher:x:1001:\nthird:x:1002:\nshared:x:1003:her\n";

// The access ACL of a directory open only by a descriptor that names it is
// read through one opened again that can read it; what that read answered
// decides, whatever the close of that descriptor says afterwards.
TEST_F(Backend, AnAclReadThroughADescriptorOpenedAgain) {
  if (!harness::IsRoot()) GTEST_SKIP() << "the user database needs root to replace";
  ASSERT_EQ(mkdir((dir / "w").c_str(), 0775), 0);
  ASSERT_EQ(chmod((dir / "w").c_str(), 0775), 0);
  int fd = open((dir / "w").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  posix::DirectoryTrust trust;
  std::string whyNot;
  bool had = harness::WithUserDatabase(
      Passwd, Groups,
      [&] {
        posix::run.privateGroup = {};
        posix::sys::DisarmAll();
        // The descriptor names the directory only; the one opened again
        // finds no ACL, and then fails to close.
        posix::sys::Arm(posix::sys::Call::Fgetxattr, 1, EBADF);
        posix::sys::Arm(posix::sys::Call::Close, 1, EIO);
        trust = posix::TrustOf(fd, st);
        EXPECT_TRUE(posix::sys::Reached(posix::sys::Call::Close));
      },
      &whyNot);
  close(fd);
  ASSERT_TRUE(had) << whyNot;
  DisarmAll();
  posix::run.privateGroup = {};
  EXPECT_EQ(trust.writers, posix::Writers::RunnerOrRoot);
}

// Who may write a directory, as the kernel grants write: only where the
// running user or root owns it and nobody else may write it (by its mode,
// its group, its ACL, or as an owner who may chmod it) are its files opened
// by name. Elsewhere each is looked at first and opened as that very
// object, and a file that may be a hard link another writer made there is
// skipped.
TEST_F(Backend, TrustAsTheKernelGrantsWrite) {
  if (!harness::IsRoot()) GTEST_SKIP() << "other owners and groups need root to make";
  const uid_t her = 1001, third = 1002;
  const gid_t shared = 1003;
  enum Database {
    Plain,
    HerInGroupRoot,
    HerPrimaryGroupRoot,
    RootAndHerInGroupRoot,
    LongName,
    WithoutRoot,
    RootAloneInGroupRoot
  };
  struct Row {
    const char* what;
    mode_t mode;
    uid_t dirOwner;
    gid_t dirGroup;
    std::vector<harness::AclEntry> acl;
    char outcome;  // P processed, S skipped, F fails
    bool byName;   // opened by its name
    uid_t fileOwner = 0;
    bool twoLinks = false;
    Database database = Plain;
    gid_t effectiveGroup = 0;
    bool inherited = false;  // the ACL is the parent's default, which w inherits
    bool withoutProc = false;
    posix::sys::Call failing = posix::sys::Call::Count;  // at its first call
    int error = 0;
  };
  std::vector<Row> rows = {
      {"root's own", 0755, 0, 0, {}, 'P', true},
      {"root's own private group may write", 0775, 0, 0, {}, 'P', true},
      {"group root, with her as a member", 0775, 0, 0, {}, 'P', false, 0, false, HerInGroupRoot},
      {"group root, her primary group too",
       0775,
       0,
       0,
       {},
       'P',
       false,
       0,
       false,
       HerPrimaryGroupRoot},
      {"group root, with root and her as members",
       0775,
       0,
       0,
       {},
       'P',
       false,
       0,
       false,
       RootAndHerInGroupRoot},
      {"root's own group, root's name too long to compare with members",
       0775,
       0,
       0,
       {},
       'P',
       false,
       0,
       false,
       LongName},
      // A member list that names the user alone keeps the group private.
      {"root's own group, with root alone as a member",
       0775,
       0,
       0,
       {},
       'P',
       true,
       0,
       false,
       RootAloneInGroupRoot},
      {"root's own group, root not in the user database",
       0775,
       0,
       0,
       {},
       'P',
       false,
       0,
       false,
       WithoutRoot},
      {"a group she is in", 0775, 0, shared, {}, 'P', false},
      {"anyone", 0777, 0, 0, {}, 'P', false},
      {"anyone, without /proc", 0777, 0, 0, {}, 'F', false, 0, false, Plain, 0, false, true},
      {"anyone, sticky", 01777, 0, 0, {}, 'P', false},
      {"an ACL lets her write", 0755, 0, 0, {{'u', her, 7}}, 'P', false},
      {"an ACL lets a group she is in write", 0755, 0, 0, {{'g', shared, 7}}, 'P', false},
      {"an ACL lets her write, but its mask does not",
       0755,
       0,
       0,
       {{'u', her, 7}, {'m', 0, 5}},
       'P',
       true},
      {"an ACL inherited from the parent lets her write",
       0755,
       0,
       0,
       {{'u', her, 7}},
       'P',
       false,
       0,
       false,
       Plain,
       0,
       true},
      {"run with her group, which may write",
       0775,
       0,
       shared,
       {},
       'P',
       false,
       0,
       false,
       Plain,
       shared},
      {"run with her group, root's own private group may write",
       0775,
       0,
       0,
       {},
       'P',
       true,
       0,
       false,
       Plain,
       shared},
      {"hers", 0755, her, her, {}, 'P', false, her},
      {"hers, its write bits cleared", 0555, her, her, {}, 'P', false, her},
      // Hard links: where anyone besides the owner may write, none is
      // opened; where only its owner, another user, may, only the owner's.
      {"anyone, sticky, root's file of two links", 01777, 0, 0, {}, 'S', false, 0, true},
      {"anyone, sticky, her file of two links", 01777, 0, 0, {}, 'S', false, her, true},
      {"a group she is in, root's file of two links", 0775, 0, shared, {}, 'S', false, 0, true},
      {"an ACL lets her write, root's file of two links",
       0755,
       0,
       0,
       {{'u', her, 7}},
       'S',
       false,
       0,
       true},
      {"hers, her file of two links", 0755, her, her, {}, 'P', false, her, true},
      {"hers, root's file of two links", 0755, her, her, {}, 'S', false, 0, true},
      {"hers, a third user's file of two links", 0755, her, her, {}, 'S', false, third, true},
      {"hers, write bits cleared, root's file of two links",
       0555,
       her,
       her,
       {},
       'S',
       false,
       0,
       true},
      {"root's own, a third user's file of two links", 0755, 0, 0, {}, 'P', true, third, true},
  };
  // What cannot be told is taken as letting others write: rows of root's
  // own private-group directory, with one call failing at its first.
  const struct {
    const char* what;
    posix::sys::Call failing;
    int error;
    bool byName;
  } faults[] = {
      {"its user unknown", posix::sys::Call::Getpwuid, EIO, false},
      {"its group unknown", posix::sys::Call::Getgrgid, EIO, false},
      {"the users not all known", posix::sys::Call::Getpwent, EIO, false},
      {"its ACL unknown", posix::sys::Call::Fgetxattr, EIO, false},
      {"no ACLs there", posix::sys::Call::Fgetxattr, ENOTSUP, true},
  };
  for (const auto& f : faults) {
    Row row{f.what, 0775, 0, 0, {}, 'P', f.byName};
    row.failing = f.failing;
    row.error = f.error;
    rows.push_back(row);
  }

  std::string groups[] = {Groups,
                          "root:x:0:her\nher:x:1001:\nthird:x:1002:\nshared:x:1003:her\n",
                          Groups,
                          "root:x:0:root,her\nher:x:1001:\nthird:x:1002:\nshared:x:1003:her\n",
                          Groups,
                          Groups,
                          "root:x:0:root\nher:x:1001:\nthird:x:1002:\nshared:x:1003:her\n"};
  std::string passwds[] = {Passwd,
                           Passwd,
                           "root:x:0:0::/root:/bin/sh\nher:x:1001:0::/:/bin/sh\n"
                           "third:x:1002:1002::/:/bin/sh\n",
                           Passwd,
                           std::string(256, 'r') + ":x:0:0::/root:/bin/sh\n",
                           "her:x:1001:1001::/:/bin/sh\nthird:x:1002:1002::/:/bin/sh\n",
                           Passwd};
  AclRows aclRows(dir.path());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (!aclRows.CanRun(row.what, row.acl)) continue;
    std::string whyNot;
    bool had = harness::WithUserDatabase(
        passwds[row.database], groups[row.database],
        [&] {
          posix::run.privateGroup = {};
          ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
          if (row.inherited) {
            ASSERT_TRUE(harness::SetAcl(dir.path(), row.acl, true));
          }
          // As mkdir(1) makes one, whose mode an inherited ACL then masks.
          ASSERT_EQ(mkdir((dir / "w").c_str(), row.inherited ? 0777 : 0700), 0);
          if (!row.inherited) {
            ASSERT_EQ(chmod((dir / "w").c_str(), row.mode), 0);
          }
          if (!row.acl.empty() && !row.inherited) {
            ASSERT_TRUE(harness::SetAcl(dir / "w", row.acl));
          }
          harness::MakeFile(dir / "w/f");
          if (row.twoLinks) {
            ASSERT_EQ(link((dir / "w/f").c_str(), (dir / "f2").c_str()), 0);
          }
          ASSERT_EQ(chown((dir / "w/f").c_str(), row.fileOwner, row.fileOwner), 0);
          ASSERT_EQ(chown((dir / "w").c_str(), row.dirOwner, row.dirGroup), 0);
          ASSERT_EQ(setegid(row.effectiveGroup), 0);
          if (row.withoutProc) open_hook::FailOpensUnder("/proc", ENOENT);
          posix::run.proc = {};
          open_hook::BeforeOpenOf("f", [] {});
          ASSERT_TRUE(SetCurrentDirectoryA("w"));
          if (row.failing != posix::sys::Call::Count) posix::sys::Arm(row.failing, 1, row.error);
          WIN32_FIND_DATAA e;
          SearchHandle s = FindFirstFileA("f", &e);
          ASSERT_NE(s, InvalidHandle);
          EXPECT_EQ((e.dwFileAttributes & AttributeSystem) != 0, row.outcome == 'S');
          FileHandle f = row.outcome == 'S' ? InvalidHandle : Open("f");
          EXPECT_EQ(f != InvalidHandle, row.outcome == 'P');
          if (f != InvalidHandle) {
            EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
            EXPECT_TRUE(CloseHandle(f));
          }
          EXPECT_TRUE(FindClose(s));
          EXPECT_EQ(setegid(0), 0);
          EXPECT_EQ(open_hook::Fired() - (row.withoutProc ? 1 : 0), row.byName ? 1 : 0);
        },
        &whyNot);
    ASSERT_TRUE(had) << whyNot;
    DisarmAll();
    posix::run.privateGroup = {};
    EXPECT_TRUE(row.acl.empty() || harness::SetAcl(dir / "w", {}));
    removexattr(dir.path().c_str(), "system.posix_acl_default");
    EXPECT_EQ(!(harness::WriteTime(dir / "w/f") == harness::Old), row.outcome == 'P');
    unlink((dir / "w/f").c_str());
    unlink((dir / "f2").c_str());
    rmdir((dir / "w").c_str());
  }
  if (!aclRows.NotRun().empty())
    GTEST_SKIP() << "this file system keeps no ACLs; not run:" << aclRows.NotRun();
}

// An access ACL as the kernel gives it: a version, then (tag, permissions,
// id) entries, little-endian on every machine. Only a named user or group
// with write, where the mask lets it, is another writer; one that cannot
// be read is taken as letting others write.
TEST(AccessLists, ReadAsTheKernelKeepsThem) {
  // Run by a user who is not root, so that root's own entry is one of its own.
  const std::uint32_t me = 1005, owner = 1001, other = 1002, nobodysGroup = 4000000;
  const std::uint16_t User = 0x02, Group = 0x08, Mask = 0x10, UserObj = 0x01, Other = 0x20;
  struct E {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const struct {
    const char* what;
    std::uint32_t version;
    std::vector<E> entries;
    std::size_t cut;  // bytes cut off the end
    bool others;
  } rows[] = {
      {"no named entry", 2, {{UserObj, 7, ~0u}, {Other, 5, ~0u}}, 0, false},
      {"another user may write", 2, {{User, 7, other}, {Mask, 7, ~0u}}, 0, true},
      {"another user may write alone", 2, {{User, 2, other}, {Mask, 2, ~0u}}, 0, true},
      {"another user may, but the mask lets nobody write",
       2,
       {{User, 7, other}, {Mask, 5, ~0u}},
       0,
       false},
      {"the mask before the entry", 2, {{Mask, 5, ~0u}, {User, 7, other}}, 0, false},
      {"another user may only read", 2, {{User, 5, other}, {Mask, 7, ~0u}}, 0, false},
      {"the running user may write", 2, {{User, 7, me}, {Mask, 7, ~0u}}, 0, false},
      {"root may write", 2, {{User, 7, 0}, {Mask, 7, ~0u}}, 0, false},
      {"the owner, named, may write", 2, {{User, 7, owner}, {Mask, 7, ~0u}}, 0, false},
      {"a group of nobody's may write", 2, {{Group, 7, nobodysGroup}, {Mask, 7, ~0u}}, 0, true},
      {"a group may, but the mask lets nobody write",
       2,
       {{Group, 7, nobodysGroup}, {Mask, 4, ~0u}},
       0,
       false},
      {"no mask", 2, {{User, 7, other}}, 0, true},
      {"an unknown version", 1, {{UserObj, 7, ~0u}}, 0, true},
      {"cut inside an entry", 2, {{UserObj, 7, ~0u}}, 1, true},
      {"cut inside the version", 2, {}, 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<unsigned char> value;
    auto put = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) value.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(row.version, 4);
    for (const E& e : row.entries) {
      put(e.tag, 2);
      put(e.perm, 2);
      put(e.id, 4);
    }
    // Exactly as long as the value, so that the sanitizers see a read past it.
    std::size_t size = value.size() - row.cut;
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size ? size : 1]);
    std::memcpy(exact.get(), value.data(), size);
    EXPECT_EQ(posix::AclLetsOthersWrite(exact.get(), size, owner, me), row.others);
  }
}

// A directory that the search reported is entered as that directory: one
// replaced by a link meanwhile is passed over, not followed.
TEST_F(Backend, DirectoryReplacedByALinkIsNotEntered) {
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("sub", &e);
  ASSERT_NE(s, InvalidHandle);
  EXPECT_EQ(e.dwFileAttributes, AttributeDirectory);
  ASSERT_EQ(rename((dir / "sub").c_str(), (dir / "gone").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", (dir / "sub").c_str()), 0);
  EXPECT_EQ(EnterListedDirectory("sub"), Outcome::PassOver);
  EXPECT_TRUE(FindClose(s));
}

// A link is followed only where its owner is the user running the program
// or owns what it leads to; a refused link is skipped, as a system file is,
// and the directory it leads to is not entered. Links owned by another
// user can only be made by root.
TEST_F(Backend, LinksFollowedOnlyWhereTheirOwnerMay) {
  if (!harness::IsRoot()) GTEST_SKIP() << "links of another owner need root to make";
  const uid_t nobody = 65534;
  const uid_t none = 1;  // no link on the way
  const struct {
    const char* target;
    uid_t linkOwner, targetOwner;
    bool followed;
    uid_t hopOwner = none;  // the owner of a link "hop" to "." that the text passes
  } rows[] = {
      // The running user's own links, to its own files and to another's.
      {"a", 0, 0, true},
      {"a", 0, nobody, true},
      {"sub", 0, nobody, true},
      {"a", nobody, 0, false},
      {"a", nobody, nobody, true},
      {"sub", nobody, 0, false},
      {"sub", nobody, nobody, true},
      // The running user's own link through another's link: only where that
      // other owns what it leads to.
      {"a", 0, 0, false, nobody},
      {"sub", 0, 0, false, nobody},
      {"a", 0, nobody, true, nobody},
      {"a", 0, 0, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " owned by " + std::to_string(row.targetOwner) +
                 ", the link by " + std::to_string(row.linkOwner) +
                 (row.hopOwner == none ? "" : ", through one of " + std::to_string(row.hopOwner)));
    std::string text = row.target;
    if (row.hopOwner != none) {
      ASSERT_EQ(symlink(".", (dir / "hop").c_str()), 0);
      ASSERT_EQ(lchown((dir / "hop").c_str(), row.hopOwner, row.hopOwner), 0);
      text = "hop/" + text;
    }
    ASSERT_EQ(symlink(text.c_str(), (dir / "l").c_str()), 0);
    ASSERT_EQ(lchown((dir / "l").c_str(), row.linkOwner, row.linkOwner), 0);
    ASSERT_EQ(chown((dir / row.target).c_str(), row.targetOwner, row.targetOwner), 0);
    bool isDir = std::string(row.target) == "sub";
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("l", &e);
    ASSERT_NE(s, InvalidHandle);
    DWORD expected = !row.followed ? AttributeSystem : isDir ? AttributeDirectory : AttributeNormal;
    EXPECT_EQ(e.dwFileAttributes, expected);
    ExpectFollowed("l", isDir, row.followed);
    EXPECT_TRUE(FindClose(s));
    unlink((dir / "l").c_str());
    unlink((dir / "hop").c_str());
    ASSERT_EQ(chown((dir / row.target).c_str(), 0, 0), 0);
  }
}

// A link's text is read as the kernel reads it: slashes in a row are one,
// a part followed by a slash must be a directory, and a text or a part too
// long for the kernel leads nowhere. A splice of a link's text into what
// follows it that would not fit a path buffer fails cleanly, where the
// kernel, which keeps no such buffer, would follow it.
TEST_F(Backend, LinkTextsReadAsTheKernelReadsThem) {
  // Links to "." by texts of two and three bytes: with the 4,092 bytes
  // after them, the splice is 4,095 bytes, or 4,096.
  ASSERT_EQ(symlink("./", (dir / "h2").c_str()), 0);
  ASSERT_EQ(symlink("./.", (dir / "h3").c_str()), 0);
  harness::MakeFile(dir / ".\x01");
  // A link whose text of 4,095 bytes names "a" from the root.
  std::string absolute = dir / "a";
  ASSERT_EQ(symlink((std::string(4095 - absolute.size(), '/') + absolute).c_str(),
                    (dir / "long").c_str()),
            0);
  // Padding that leads back to the directory it starts in, ending in "a".
  auto padded = [](const std::string& head, std::size_t length) {
    std::string text = head;
    while (text.size() + 2 < length) text += "./";
    if (text.size() + 1 < length) text += "/";
    return text + "a";
  };
  const struct {
    const char* what;
    std::string text;
    const char* object;  // what it re-times, or null where it fails
    bool kernelOpens;    // where open(2) of the link succeeds
  } rows[] = {
      {"two slashes after a part", "sub//d", "sub/d", true},
      {"slashes in a row everywhere", ".//sub///d", "sub/d", true},
      {"a file followed by a slash", "a/", nullptr, false},
      {"a text of 4,095 bytes", padded("", 4095), "a", true},
      {"a splice of 4,095 bytes", padded("h2/", 4095), "a", true},
      {"a splice of 4,096 bytes", padded("h3/", 4095), nullptr, true},
      {"a part of 1,024 bytes", std::string(1024, 'x'), nullptr, false},
      // A dot and a byte below any other's, which only "." itself is not.
      {"a name of a dot and a byte", ".\x01", ".\x01", true},
      // The last part a link, whose own text of 4,095 bytes is all there is.
      {"the last part a link of 4,095 bytes", "sub/../long", "a", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(symlink(row.text.c_str(), (dir / "l").c_str()), 0) << row.text.size();
    int kernel = open((dir / "l").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(kernel >= 0, row.kernelOpens);
    if (kernel >= 0) close(kernel);
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("l", &e);
    ASSERT_NE(s, InvalidHandle);
    FileHandle f = Open("l");
    EXPECT_EQ(f != InvalidHandle, row.object != nullptr);
    if (f != InvalidHandle) {
      EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
      EXPECT_TRUE(CloseHandle(f));
    }
    EXPECT_TRUE(FindClose(s));
    for (const char* object : {"a", "sub/d", ".\x01"})
      EXPECT_EQ(!(harness::WriteTime(dir / object) == harness::Old),
                row.object && std::strcmp(row.object, object) == 0)
          << object;
    harness::MakeFile(dir / "a");
    harness::MakeFile(dir / "sub/d");
    harness::MakeFile(dir / ".\x01");
    unlink((dir / "l").c_str());
  }
}

// Who may write a directory is told once for it, however many searches
// list it: a directory its group may write has its ACL read once.
TEST_F(Backend, ADirectorysTrustIsToldOnce) {
  ASSERT_EQ(mkdir((dir / "g").c_str(), 0775), 0);
  ASSERT_EQ(chmod((dir / "g").c_str(), 0775), 0);
  harness::MakeFile(dir / "g/f");
  ASSERT_TRUE(SetCurrentDirectoryA((dir / "g").c_str()));
  long long read[2];
  for (long long& calls : read) {
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("*", &e);
    ASSERT_NE(s, InvalidHandle);
    while (FindNextFileA(s, &e)) {
    }
    EXPECT_TRUE(FindClose(s));
    calls = posix::sys::CallsMade(posix::sys::Call::Fgetxattr);
  }
  // The first listing reads the ACL (and the device's Windows attributes,
  // once a device); the second reads nothing.
  EXPECT_GE(read[0], 1);
  EXPECT_EQ(read[1], read[0]);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
}

// A directory that cannot be told is listed as one that anyone may write:
// a file of two names there may be a hard link someone else made, and is
// skipped, where in the same directory told it is processed.
TEST_F(Backend, ADirectoryThatCannotBeToldIsListedTheCarefulWay) {
  ASSERT_EQ(mkdir((dir / "own").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "own").c_str(), 0755), 0);
  harness::MakeFile(dir / "own/f");
  ASSERT_EQ(link((dir / "own/f").c_str(), (dir / "own/f2").c_str()), 0);
  for (bool told : {true, false}) {
    SCOPED_TRACE(told ? "told" : "its stat fails");
    ASSERT_TRUE(SetCurrentDirectoryA((dir / "own").c_str()));
    // The first stat of a listing is of the directory itself.
    if (!told) posix::sys::Arm(posix::sys::Call::Fstatat, 1, EIO);
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("f*", &e);
    ASSERT_NE(s, InvalidHandle);
    EXPECT_EQ((e.dwFileAttributes & (AttributeReadOnly | AttributeSystem)) != 0, !told);
    EXPECT_TRUE(FindClose(s));
    DisarmAll();
  }
}

// The file that a link leads to is taken under the rules of the directory
// it is in, not of the one the link is listed in: where others may write
// there, it is opened only as the very object looked at, and a file that
// may be a hard link another writer made there is skipped.
TEST_F(Backend, ALinksFileUnderTheRulesOfItsOwnDirectory) {
  if (!harness::IsRoot()) GTEST_SKIP() << "other owners need root to make";
  const uid_t her = 1001;
  const struct {
    const char* what;
    mode_t mode;
    uid_t dirOwner, fileOwner;
    bool twoLinks, withoutProc;
    char outcome;  // P processed, S skipped, F fails
    std::vector<harness::AclEntry> acl = {};
    bool unreadable = false;  // the directory cannot be opened to read its ACL
    bool untold = false;      // nor even told, and the file is read-only
  } rows[] = {
      {"root's own directory", 0755, 0, 0, false, false, 'P'},
      {"root's own directory, a file of two links", 0755, 0, 0, true, false, 'P'},
      {"root's own directory, without /proc", 0755, 0, 0, false, true, 'P'},
      {"root's own private group may write, a file of two links", 0775, 0, 0, true, false, 'P'},
      {"root's own private group may write, its ACL not to be read",
       0775,
       0,
       0,
       true,
       false,
       'S',
       {},
       true},
      {"the directory it is in cannot be told, a read-only file",
       0755,
       0,
       0,
       false,
       false,
       'F',
       {},
       false,
       true},
      {"an ACL lets her write, a file of two links", 0755, 0, 0, true, false, 'S', {{'u', her, 7}}},
      {"her directory, her file", 0755, her, her, false, false, 'P'},
      {"her directory, her hard link of root's file", 0755, her, 0, true, false, 'S'},
      {"anyone may write, root's file of two links", 01777, 0, 0, true, false, 'S'},
      {"anyone may write, root's file", 01777, 0, 0, false, false, 'P'},
      {"anyone may write, without /proc", 01777, 0, 0, false, true, 'F'},
  };
  AclRows aclRows(dir.path());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (!aclRows.CanRun(row.what, row.acl)) continue;
    ASSERT_EQ(mkdir((dir / "there").c_str(), row.mode), 0);
    ASSERT_EQ(chmod((dir / "there").c_str(), row.mode), 0);
    ASSERT_TRUE(row.acl.empty() || harness::SetAcl(dir / "there", row.acl));
    harness::MakeFile(dir / "there/f");
    if (row.untold) {
      ASSERT_EQ(chmod((dir / "there/f").c_str(), 0444), 0);
    }
    if (row.twoLinks) {
      ASSERT_EQ(link((dir / "there/f").c_str(), (dir / "f2").c_str()), 0);
    }
    ASSERT_EQ(chown((dir / "there/f").c_str(), row.fileOwner, row.fileOwner), 0);
    ASSERT_EQ(chown((dir / "there").c_str(), row.dirOwner, row.dirOwner), 0);
    ASSERT_EQ(symlink("there/f", (dir / "l").c_str()), 0);
    std::string whyNot;
    bool had = harness::WithUserDatabase(
        Passwd, Groups,
        [&] {
          posix::run.privateGroup = {};
          if (row.withoutProc) open_hook::FailOpensUnder("/proc", ENOENT);
          if (row.unreadable) open_hook::FailOpensUnder(".", EACCES);
          // The link, each part of its way, what it leads to, then its directory.
          if (row.untold) posix::sys::Arm(posix::sys::Call::Fstat, 5, EIO);
          posix::run.proc = {};
          WIN32_FIND_DATAA e;
          SearchHandle s = FindFirstFileA("l", &e);
          ASSERT_NE(s, InvalidHandle);
          // Skipped, or not: read-only is skipped too.
          EXPECT_EQ((e.dwFileAttributes & (AttributeReadOnly | AttributeSystem)) != 0,
                    row.outcome == 'S');
          FileHandle f = row.outcome == 'S' ? InvalidHandle : Open("l");
          EXPECT_EQ(f != InvalidHandle, row.outcome == 'P');
          if (f != InvalidHandle) {
            EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
            EXPECT_TRUE(CloseHandle(f));
          }
          EXPECT_TRUE(FindClose(s));
        },
        &whyNot);
    ASSERT_TRUE(had) << whyNot;
    DisarmAll();
    posix::run.privateGroup = {};
    EXPECT_EQ(!(harness::WriteTime(dir / "there/f") == harness::Old), row.outcome == 'P');
    unlink((dir / "l").c_str());
    unlink((dir / "f2").c_str());
    unlink((dir / "there/f").c_str());
    rmdir((dir / "there").c_str());
  }
  if (!aclRows.NotRun().empty())
    GTEST_SKIP() << "this file system keeps no ACLs; not run:" << aclRows.NotRun();
}

// A link is only as trusted as the directory it lies in: its owner says who
// made it, not who put it there, and whoever may write a directory can move
// a link of anyone's into it, or hard-link one there. Where others may
// write, a link of two names is skipped; where only its owner, another
// user, may, a link of someone else's; where more than its owner may, one
// of root's or of the running user's; and every link from there on leads
// only to what its own owner owns. Where only the running user and root
// may write, their links lead anywhere. Each row as a listed link and, to
// a directory, as the pattern's directory part.
TEST_F(Backend, ALinkOnlyAsTrustedAsTheDirectoryItLiesIn) {
  if (!harness::IsRoot()) GTEST_SKIP() << "other owners need root to make";
  const uid_t her = 1001, third = 1002;
  const gid_t group = 1003;  // not root's private group
  const struct {
    const char* what;
    mode_t mode;  // of "d", where the link lies
    uid_t dirOwner;
    gid_t dirGroup;
    uid_t linkOwner, targetOwner;
    bool twoNames;  // the link hard-linked to a second name elsewhere
    bool via;       // the link leads through "w/hop", a link of `hopOwner`'s
    uid_t hopOwner, wOwner;
    mode_t wMode;  // of "w", where the hop lies
    bool followed;
  } rows[] = {
      {"root's link moved into her directory", 0755, her, her, 0, 0, false, false, 0, 0, 0, false},
      {"root's link hard-linked into her directory", 0755, her, her, 0, 0, true, false, 0, 0, 0,
       false},
      {"root's link hard-linked into root's 1777", 01777, 0, 0, 0, 0, true, false, 0, 0, 0, false},
      {"root's link in root's 1777", 01777, 0, 0, 0, 0, false, false, 0, 0, 0, false},
      {"root's link in a group directory", 0775, 0, group, 0, 0, false, false, 0, 0, 0, false},
      // Root's private group, which no other user has, is no other writer.
      {"root's link where root's private group may write", 0775, 0, 0, 0, 0, false, false, 0, 0, 0,
       true},
      {"a third user's link moved into her directory", 0755, her, her, third, third, false, false,
       0, 0, 0, false},
      {"her link of two names, in her directory", 0755, her, her, her, her, true, false, 0, 0, 0,
       false},
      {"her link to her own, in her directory", 0755, her, her, her, her, false, false, 0, 0, 0,
       true},
      {"her link to her own, in root's 1777", 01777, 0, 0, her, her, false, false, 0, 0, 0, true},
      {"her link to root's, in her directory", 0755, her, her, her, 0, false, false, 0, 0, 0,
       false},
      {"root's link in root's own directory", 0755, 0, 0, 0, 0, false, false, 0, 0, 0, true},
      {"root's link to hers, in root's own directory", 0755, 0, 0, 0, her, false, false, 0, 0, 0,
       true},
      // Links on the way, each under the rules of the directory it lies in.
      {"her link through root's in root's own, to her own", 0755, her, her, her, her, false, true,
       0, 0, 0755, false},
      {"root's link through hers in hers, to her own", 0755, 0, 0, 0, her, false, true, her, her,
       0755, true},
      {"root's link through root's moved into hers", 0755, 0, 0, 0, 0, false, true, 0, her, 0755,
       false},
      {"root's link through root's in root's 1777", 0755, 0, 0, 0, 0, false, true, 0, 0, 01777,
       false},
      {"root's link through root's in root's own", 0755, 0, 0, 0, 0, false, true, 0, 0, 0755, true},
  };
  std::string whyNot;
  bool had = harness::WithUserDatabase(
      Passwd, Groups,
      [&] {
        posix::run.privateGroup = {};
        for (bool toDirectory : {false, true}) {
          for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) +
                         (toDirectory ? ", to a directory" : ", to a file"));
            // The target "t/f" or "t/s", and its directory, of the target's owner.
            ASSERT_EQ(mkdir((dir / "t").c_str(), 0755), 0);
            harness::MakeFile(dir / "t/f");
            ASSERT_EQ(mkdir((dir / "t/s").c_str(), 0755), 0);
            for (const char* made : {"t", "t/f", "t/s"})
              ASSERT_EQ(chown((dir / made).c_str(), row.targetOwner, row.targetOwner), 0);
            std::string target = dir / (toDirectory ? "t/s" : "t/f");
            std::string text = target;
            if (row.via) {
              ASSERT_EQ(mkdir((dir / "w").c_str(), row.wMode), 0);
              ASSERT_EQ(chmod((dir / "w").c_str(), row.wMode), 0);
              ASSERT_EQ(symlink(target.c_str(), (dir / "w/hop").c_str()), 0);
              ASSERT_EQ(lchown((dir / "w/hop").c_str(), row.hopOwner, row.hopOwner), 0);
              ASSERT_EQ(chown((dir / "w").c_str(), row.wOwner, row.wOwner), 0);
              text = dir / "w/hop";
            }
            ASSERT_EQ(mkdir((dir / "d").c_str(), row.mode), 0);
            ASSERT_EQ(chmod((dir / "d").c_str(), row.mode), 0);
            ASSERT_EQ(symlink(text.c_str(), (dir / "d/l").c_str()), 0);
            ASSERT_EQ(lchown((dir / "d/l").c_str(), row.linkOwner, row.linkOwner), 0);
            if (row.twoNames) {
              ASSERT_EQ(link((dir / "d/l").c_str(), (dir / "l2").c_str()), 0);
            }
            ASSERT_EQ(chown((dir / "d").c_str(), row.dirOwner, row.dirGroup), 0);

            ASSERT_TRUE(SetCurrentDirectoryA((dir / "d").c_str()));
            WIN32_FIND_DATAA e;
            SearchHandle s = FindFirstFileA("*", &e);
            ASSERT_NE(s, InvalidHandle);
            ASSERT_STREQ(e.cFileName, "l");
            DWORD found = toDirectory ? AttributeDirectory : AttributeNormal;
            EXPECT_EQ(e.dwFileAttributes, row.followed ? found : AttributeSystem);
            ExpectFollowed("l", toDirectory, row.followed, &t);
            EXPECT_TRUE(FindClose(s));
            EXPECT_EQ(!(harness::WriteTime(dir / "t/f") == harness::Old),
                      row.followed && !toDirectory);
            if (toDirectory) {
              // The same link as the pattern's directory part.
              ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
              EXPECT_EQ(SetCurrentDirectoryA("d/l/"), row.followed);
              DirectoryIdentity id;
              ASSERT_EQ(IdentifyCurrentDirectory(&id), Outcome::Done);
              struct stat st;
              ASSERT_EQ(stat(row.followed ? target.c_str() : dir.path().c_str(), &st), 0);
              EXPECT_EQ(id.index, static_cast<std::uint64_t>(st.st_ino));
            }
            ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
            for (const char* made : {"d/l", "l2", "w/hop", "t/f"}) unlink((dir / made).c_str());
            for (const char* made : {"d", "w", "t/s", "t"}) rmdir((dir / made).c_str());
          }
        }
      },
      &whyNot);
  ASSERT_TRUE(had) << whyNot;
  posix::run.privateGroup = {};
}

// A link whose way ends at the root leads to the root, which is entered as
// that very directory also without /proc, from its own ".", whatever part
// of the way came before.
TEST_F(Backend, ALinkToTheRoot) {
  struct stat root;
  ASSERT_EQ(stat("/", &root), 0);
  ASSERT_EQ(symlink("/", (dir / "sub/up").c_str()), 0);
  for (const char* text : {"/", "//", "/..", "/./", "sub/../../../../../../../../../..", "sub/up"})
    for (bool withoutProc : {false, true}) {
      SCOPED_TRACE(std::string(text) + (withoutProc ? ", without /proc" : ""));
      ASSERT_EQ(symlink(text, (dir / "r").c_str()), 0);
      if (withoutProc) open_hook::FailOpensUnder("/proc", ENOENT);
      posix::run.proc = {};
      WIN32_FIND_DATAA e;
      SearchHandle s = FindFirstFileA("r", &e);
      ASSERT_NE(s, InvalidHandle);
      EXPECT_EQ(e.dwFileAttributes, AttributeDirectory);
      HoldHandle held;
      ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
      EXPECT_EQ(EnterListedDirectory("r"), Outcome::Done);
      DirectoryIdentity id;
      EXPECT_EQ(IdentifyCurrentDirectory(&id), Outcome::Done);
      EXPECT_EQ(id.index, static_cast<std::uint64_t>(root.st_ino));
      EXPECT_TRUE(ReturnToHeldDirectory(held));
      EXPECT_TRUE(FindClose(s));
      DisarmAll();
      unlink((dir / "r").c_str());
    }
}

// The directory part of a pattern is walked as a link of the running
// user's would be: a link on the way that another user planted is followed
// only to what that user owns, and one of the running user's or root's
// wherever it leads.
TEST_F(Backend, PatternsDirectoryWalkedAsALinkOfTheRunners) {
  if (!harness::IsRoot()) GTEST_SKIP() << "links of another owner need root to make";
  const uid_t her = 1001;
  ASSERT_EQ(mkdir((dir / "hers").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "hers").c_str(), her, her), 0);
  ASSERT_EQ(mkdir((dir / "mid").c_str(), 0755), 0);
  const struct {
    const char* what;
    const char* link;  // made below dir
    const char* text;
    uid_t owner;
    const char* path;  // given to SetCurrentDirectoryA
    bool entered;
  } rows[] = {
      {"her link to root's directory, as the first part", "l", "sub", her, "l/", false},
      {"her link to root's directory, as a middle part", "mid/l", "../sub", her, "mid/l/.", false},
      {"her link to root's directory, last, without a slash", "l", "sub", her, "l", false},
      {"her link to her own directory", "l", "hers", her, "l/", true},
      {"root's own link to root's directory", "l", "sub", 0, "l/", true},
      {"root's own link to her directory", "l", "hers", 0, "mid/../l/", true},
      {"two slashes after a part", "l", "sub", 0, "mid//..//l//", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    ASSERT_EQ(symlink(row.text, (dir / row.link).c_str()), 0);
    ASSERT_EQ(lchown((dir / row.link).c_str(), row.owner, row.owner), 0);
    EXPECT_EQ(SetCurrentDirectoryA(row.path), row.entered);
    DirectoryIdentity id;
    ASSERT_EQ(IdentifyCurrentDirectory(&id), Outcome::Done);
    struct stat st;
    ASSERT_EQ(
        stat((dir / (row.entered ? row.text[0] == '.' ? "sub" : row.text : ".")).c_str(), &st), 0);
    EXPECT_EQ(id.index, static_cast<std::uint64_t>(st.st_ino)) << "entered the wrong directory";
    unlink((dir / row.link).c_str());
  }
}

// Entries that cannot be told, and listings that fail: only an entry that
// went is left out; any other entry that cannot be told fails to open, and
// a listing that fails, or an entry that cannot be told for want of
// descriptors, says so rather than end as if complete.
TEST_F(Backend, WhatCannotBeToldIsNeverLeftOutQuietly) {
  const struct {
    const char* what;
    std::function<void()> arm;
    const char* key;
    bool reported;  // the first entry the search gives is `key` itself
    bool opens;
    bool complete;  // the listing ends as complete
  } rows[] = {
      {"a dangling link, as a literal key", [] {}, "dangling", true, false, true},
      {"a dangling link, listed", [] {}, "dangl*", true, false, true},
      {"no entry types, a damaged entry",
       [] {
         open_hook::HideEntryTypes();
         open_hook::FailStatOf("b", EUCLEAN);
       },
       "b*", true, false, true},
      {"no entry types, an entry gone",
       [] {
         open_hook::HideEntryTypes();
         open_hook::FailStatOf("b", ENOENT);
       },
       "b*", false, false, true},
      {"no entry types, a link", [] { open_hook::HideEntryTypes(); }, "link*", true, true, true},
      {"no entry types, no memory to tell an entry",
       [] {
         open_hook::HideEntryTypes();
         // The first looks at the directory itself.
         posix::sys::Arm(posix::sys::Call::Fstatat, 2, ENOMEM);
       },
       "b*", false, false, false},
      {"no descriptor to look at a link", [] { open_hook::FailOpensUnder("link", EMFILE); },
       "link*", false, false, false},
      {"a listing that fails", [] { open_hook::FailListingAfter(0, EIO); }, "*", false, false,
       false},
      {"no memory to read a link's text",
       [] { posix::sys::Arm(posix::sys::Call::Readlinkat, 1, ENOMEM); }, "link*", false, false,
       false},
      {"a link's text that cannot be read",
       [] { posix::sys::Arm(posix::sys::Call::Readlinkat, 1, EIO); }, "link*", true, false, true},
      // The second text read is of the link on the way, "link".
      {"no memory to read a text on a link's way",
       [&] {
         ASSERT_EQ(symlink("link", (dir / "chain").c_str()), 0);
         posix::sys::Arm(posix::sys::Call::Readlinkat, 2, ENOMEM);
       },
       "chain*", false, false, false},
      {"a text on a link's way that cannot be read",
       [&] {
         ASSERT_EQ(symlink("link", (dir / "chain").c_str()), 0);
         posix::sys::Arm(posix::sys::Call::Readlinkat, 2, EIO);
       },
       "chain*", true, false, true},
      {"a link on a link's way", [&] { ASSERT_EQ(symlink("link", (dir / "chain").c_str()), 0); },
       "chain*", true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    row.arm();
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA(row.key, &e);
    bool reported = s != InvalidHandle;
    EXPECT_EQ(reported, row.reported);
    if (reported) {
      EXPECT_EQ(e.dwFileAttributes & AttributeSystem, 0u) << "a file that fails is not skipped";
      FileHandle f = Open(e.cFileName);
      EXPECT_EQ(f != InvalidHandle, row.opens);
      if (f != InvalidHandle) {
        EXPECT_TRUE(CloseHandle(f));
      }
      while (FindNextFileA(s, &e)) {
      }
      EXPECT_EQ(ListingEnd(s), row.complete ? Outcome::Done : Outcome::Stop);
      EXPECT_TRUE(FindClose(s));
    }
    DisarmAll();
    unlink((dir / "chain").c_str());
  }
}

// Each kind of key reports what fnmatch(3) would match: "*" and a literal
// ending are told without it, a literal name is looked up. "." and ".."
// are passed over, and a key that matches nothing else reports "." alone.
TEST_F(Backend, KeysMatchAsFnmatchWould) {
  ASSERT_EQ(mkdir((dir / "k").c_str(), 0755), 0);
  for (const char* name : {".txt", "c.txt", "a.txtx", "txt"})
    harness::MakeFile(dir / ("k/" + std::string(name)));
  const struct {
    const char* key;
    std::set<std::string> names;
  } rows[] = {
      {"*", {".txt", "c.txt", "a.txtx", "txt"}},
      {".*", {".txt"}},
      {"..*", {"."}},
      {".", {"."}},
      {"..", {".."}},
      {"*.txt", {".txt", "c.txt"}},
      {"*txt", {".txt", "c.txt", "txt"}},
      {"?.txt", {"c.txt"}},
      {"c.txt", {"c.txt"}},
      {"*x", {"a.txtx"}},
      {"*t*", {".txt", "c.txt", "a.txtx", "txt"}},
      {"*.TXT", {}},
  };
  ASSERT_TRUE(SetCurrentDirectoryA("k"));
  // A key that no path buffer could hold matches nothing.
  WIN32_FIND_DATAA none;
  EXPECT_EQ(FindFirstFileA(std::string(PathBufferSize, '*').c_str(), &none), InvalidHandle);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    std::set<std::string> names;
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA(row.key, &e);
    if (s != InvalidHandle) {
      do names.insert(e.cFileName);
      while (FindNextFileA(s, &e));
      EXPECT_EQ(ListingEnd(s), Outcome::Done);
      EXPECT_TRUE(FindClose(s));
    }
    EXPECT_EQ(names, row.names);
  }
}

// Without /proc, a link's target is opened again from the directory its
// check found it in: another user who re-points a link on the way
// meanwhile (here to a FIFO) changes nothing, and where she may write that
// directory itself, the file is not opened at all.
TEST_F(Backend, LinkWayRepointedWithoutProc) {
  if (!harness::IsRoot()) GTEST_SKIP() << "links of another owner need root to make";
  const uid_t nobody = 65534;
  for (bool herDirectory : {false, true}) {
    SCOPED_TRACE(herDirectory ? "the target in her directory" : "the target in root's");
    for (const char* d : {"there", "decoy"}) ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    harness::MakeFile(dir / "there/t");
    ASSERT_EQ(mkfifo((dir / "decoy/t").c_str(), 0644), 0);
    ASSERT_EQ(chown((dir / "there/t").c_str(), nobody, nobody), 0);
    if (herDirectory) {
      ASSERT_EQ(chown((dir / "there").c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(symlink("there", (dir / "mid").c_str()), 0);
    ASSERT_EQ(lchown((dir / "mid").c_str(), nobody, nobody), 0);
    ASSERT_EQ(symlink("mid/t", (dir / "l").c_str()), 0);  // root's own
    open_hook::FailOpensUnder("/proc", ENOENT);
    posix::run.proc = {};
    open_hook::BeforeOpenOf("t", [&] {
      unlink((dir / "mid").c_str());
      bool repointed = symlink("decoy", (dir / "mid").c_str()) == 0 &&
                       lchown((dir / "mid").c_str(), nobody, nobody) == 0;
      EXPECT_TRUE(repointed);
    });
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("l", &e);
    ASSERT_NE(s, InvalidHandle);
    EXPECT_EQ(e.dwFileAttributes & AttributeSystem, 0u) << "her link leads to her own file";
    FileHandle f = Open("l");
    EXPECT_EQ(f != InvalidHandle, !herDirectory);
    if (f != InvalidHandle) {
      EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
      EXPECT_TRUE(CloseHandle(f));
    }
    EXPECT_TRUE(FindClose(s));
    // The /proc check, and the re-pointing only where the target was opened.
    EXPECT_EQ(open_hook::Fired(), herDirectory ? 1 : 2);
    DisarmAll();
    posix::run.proc = {};
    EXPECT_EQ(!(harness::WriteTime(dir / "there/t") == harness::Old), !herDirectory);
    for (const char* p : {"l", "mid", "there/t", "decoy/t"}) unlink((dir / p).c_str());
    for (const char* d : {"there", "decoy"}) rmdir((dir / d).c_str());
  }
}

// A link's way may pass as many links as the kernel would follow, and no
// more.
TEST_F(Backend, LinksOnTheWayAsManyAsTheKernelFollows) {
  for (int links : {40, 41}) {
    SCOPED_TRACE(links);
    std::string previous = "a";
    for (int i = links - 1; i >= 0; --i) {
      std::string name = "chain" + std::to_string(i);
      ASSERT_EQ(symlink(previous.c_str(), (dir / name).c_str()), 0);
      previous = name;
    }
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("chain0", &e);
    ASSERT_NE(s, InvalidHandle);
    FileHandle f = Open("chain0");
    EXPECT_EQ(f != InvalidHandle, links == 40);
    if (f != InvalidHandle) {
      EXPECT_TRUE(CloseHandle(f));
    }
    EXPECT_TRUE(FindClose(s));
    for (int i = 0; i < links; ++i) unlink((dir / ("chain" + std::to_string(i))).c_str());
  }
}

// A level of the way down is told afresh for each directory entered: one
// that anyone may write, left, does not make the next one there careful.
TEST_F(Backend, EachDirectoryEnteredIsToldAfresh) {
  for (const char* d : {"open", "closed"}) {
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    harness::MakeFile(dir / (std::string(d) + "/f"));
  }
  ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
  for (const char* d : {"open", "closed"}) {
    SCOPED_TRACE(d);
    open_hook::BeforeOpenOf("f", [] {});
    HoldHandle held;
    ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
    ASSERT_EQ(EnterListedDirectory(d), Outcome::Done);
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("f", &e);
    ASSERT_NE(s, InvalidHandle);
    FileHandle f = Open("f");
    ASSERT_NE(f, InvalidHandle);
    EXPECT_TRUE(CloseHandle(f));
    EXPECT_TRUE(FindClose(s));
    EXPECT_TRUE(ReturnToHeldDirectory(held));
    // Opened by its name only where only the running user may write.
    EXPECT_EQ(open_hook::Fired(), std::string(d) == "closed" ? 1 : 0);
    DisarmAll();
  }
}

// A key without wildcards whose entry cannot be told for want of memory
// keeps nothing open: not the directory of the way that a link's walk had
// reached.
TEST_F(Backend, ALiteralKeyThatCannotBeToldKeepsNothing) {
  ASSERT_EQ(mkdir((dir / "sub/x").c_str(), 0755), 0);
  harness::MakeFile(dir / "sub/x/f");
  ASSERT_EQ(symlink("sub/x/f", (dir / "deep").c_str()), 0);
  int before = OpenDescriptors();
  // The link itself, then sub, x and f on its way.
  posix::sys::Arm(posix::sys::Call::Fstat, 4, ENOMEM);
  WIN32_FIND_DATAA e;
  EXPECT_EQ(FindFirstFileA("deep", &e), InvalidHandle);
  EXPECT_TRUE(posix::sys::Reached(posix::sys::Call::Fstat));
  if (before >= 0) {
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// Ticks to the kernel's timespec and back, on both sides of 1970: a part of a
// second before it belongs to the second before.
TEST(Ticks, TimespecBothWays) {
  const struct {
    std::int64_t sinceUnix;  // ticks of 100 ns
    time_t sec;
    long nsec;
  } rows[] = {{0, 0, 0},
              {1, 0, 100},
              {-1, -1, 999999900},
              {-10000000, -1, 0},
              {-10000001, -2, 999999900},
              {25000000, 2, 500000000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sinceUnix);
    struct timespec ts = posix::TimespecOfTicks(
        static_cast<std::uint64_t>(row.sinceUnix + static_cast<std::int64_t>(UnixEpochInTicks)));
    EXPECT_EQ(ts.tv_sec, row.sec);
    EXPECT_EQ(ts.tv_nsec, row.nsec);
    EXPECT_EQ(static_cast<std::int64_t>(posix::TicksOfTimespec(ts)) -
                  static_cast<std::int64_t>(UnixEpochInTicks),
              row.sinceUnix);
  }
}

// Whether the kernel lets this process search every directory, as
// /proc/self/status shows its effective capabilities; false where that
// cannot be read.
bool SearchesEveryDirectory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
    return (caps >> 1 & 1) || (caps >> 2 & 1);  // CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
  }
  return false;
}

// A directory entered, listed and left costs the least the job needs: its
// open, one stat for its identity and its owner, the reads of its listing
// until the one that answers 0, and its close. Its search permission is
// asked only of a process that the kernel does not let search everything.
TEST_F(Backend, ADirectoryInFiveCalls) {
  ASSERT_EQ(mkdir((dir / "lean").c_str(), 0755), 0);
  posix::sys::DisarmAll();
  HoldHandle held;
  ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
  ASSERT_EQ(EnterListedDirectory("lean"), Outcome::Done);
  DirectoryIdentity id;
  ASSERT_EQ(IdentifyCurrentDirectory(&id), Outcome::Done);
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("*", &e);
  ASSERT_NE(s, InvalidHandle);
  while (FindNextFileA(s, &e)) {
  }
  EXPECT_EQ(ListingEnd(s), Outcome::Done);
  EXPECT_TRUE(FindClose(s));
  EXPECT_TRUE(ReturnToHeldDirectory(held));
  using posix::sys::Call;
  using posix::sys::CallsMade;
  EXPECT_EQ(CallsMade(Call::Openat), 1);
  EXPECT_EQ(CallsMade(Call::Fstatat) + CallsMade(Call::Fstat), 1);
  EXPECT_EQ(CallsMade(Call::Getdents), 2);
  EXPECT_EQ(CallsMade(Call::Close), 1);
  EXPECT_EQ(CallsMade(Call::Faccessat), SearchesEveryDirectory() ? 0 : 1);
  EXPECT_EQ(CallsMade(Call::Lseek) + CallsMade(Call::Fcntl), 0);
}

// Either capability lets root search every directory, so that either one
// alone spares the question; without both, each directory is asked. Each
// row runs in a child that keeps only its own capabilities in effect.
TEST_F(Backend, EitherCapabilitySparesTheSearchQuestion) {
  if (!SearchesEveryDirectory()) GTEST_SKIP() << "needs CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH";
  ASSERT_EQ(mkdir((dir / "lean").c_str(), 0755), 0);
  const struct {
    std::uint32_t kept;
    int asked;
    bool refused = false;  // the kernel answers that search is not granted
  } rows[] = {{1u << CAP_DAC_OVERRIDE, 0}, {1u << CAP_DAC_READ_SEARCH, 0}, {0, 1}, {0, 1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
      struct __user_cap_data_struct data[2] = {};
      if (syscall(SYS_capget, &header, data) != 0) _exit(100);
      data[0].effective = row.kept;
      data[1].effective = 0;
      if (syscall(SYS_capset, &header, data) != 0) _exit(101);
      posix::run.searching = posix::Searching::NotAsked;
      posix::sys::DisarmAll();
      if (row.refused) posix::sys::Arm(posix::sys::Call::Faccessat, 1, EACCES);
      HoldHandle held;
      if (HoldCurrentDirectory(&held) != Outcome::Done) _exit(102);
      Outcome entered = EnterListedDirectory("lean");
      if (entered != (row.refused ? Outcome::PassOver : Outcome::Done)) _exit(103);
      if (entered == Outcome::Done ? !ReturnToHeldDirectory(held)
                                   : (ReleaseHeldDirectory(held), false))
        _exit(104);
      _exit(static_cast<int>(posix::sys::CallsMade(posix::sys::Call::Faccessat)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.asked);
  }
}

// A directory that cannot be opened is passed over whatever the process's
// capabilities: in a user namespace, root's reach no directory of an owner
// that the namespace does not map, so one of mode 000 or 0700 of such an
// owner is passed over as one without search permission is. Root's own of
// mode 000, and an unmapped owner's that others may search, are entered.
TEST_F(Backend, DirectoriesThatACapabilityDoesNotReach) {
  if (!harness::IsRoot()) GTEST_SKIP() << "other owners need root to make";
  const uid_t unmapped = 1234;
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    Outcome entered;
  } rows[] = {
      {"none", 0, unmapped, Outcome::PassOver},
      {"owners", 0700, unmapped, Outcome::PassOver},
      {"searchable", 0755, unmapped, Outcome::Done},
      {"roots", 0, 0, Outcome::Done},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(mkdir((dir / row.name).c_str(), row.mode), 0);
    ASSERT_EQ(chmod((dir / row.name).c_str(), row.mode), 0);
    ASSERT_EQ(chown((dir / row.name).c_str(), row.owner, row.owner), 0);
  }
  chmod(dir.path().c_str(), 0755);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!harness::InUserNamespaceOfRootAlone()) _exit(100);
    posix::run.searching = posix::Searching::NotAsked;
    int wrong = 0;
    for (const auto& row : rows) {
      HoldHandle held;
      if (HoldCurrentDirectory(&held) != Outcome::Done) _exit(101);
      Outcome entered = EnterListedDirectory(row.name);
      if (entered == Outcome::Done ? !ReturnToHeldDirectory(held)
                                   : (ReleaseHeldDirectory(held), false))
        _exit(102);
      wrong = wrong * 2 + (entered != row.entered);
    }
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "the kernel allows no user namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the rows wrongly entered or passed over, one bit a row";
}

// On a FUSE mount, owners and modes are its server's word. Where another
// user serves it, every directory there is taken as hers and every link
// there as hers, whatever they report: her links that say they are root's
// lead nowhere of root's, listed or as the pattern's directory part, while
// the mount's own files are processed. Served by root, the same links are
// root's own; without /proc to read the mount's server from, it counts as
// another user's. Who serves a device is asked once.
TEST_F(Backend, AMountThatAnotherUserServes) {
  const uid_t her = 1001;
  const std::string tree =
      "f\t644\t0\t0\tf\n"
      "f\t644\t1001\t1001\thers\n"
      "n\thers\t2\n"
      "d\t777\t0\t0\topen\n"
      "l\t1002\t1002\topen/thirds\t" +
      dir / "thirds" +
      "\n"
      "d\t755\t0\t0\td2\n"
      "l\t0\t0\trootlink\t" +
      dir / "a" +
      "\n"
      "l\t0\t0\tdl\t" +
      dir / "sub" + "\n";
  const uid_t nobody = static_cast<uid_t>(-1);
  const struct {
    const char* what;
    uid_t server;
    bool withoutProc;
    bool followed;
    posix::Writers writers;  // of the mount's root, which says it is root's 0755
    uid_t owner;
  } rows[] = {
      {"served by her", her, false, false, posix::Writers::OnlyOwner, her},
      {"served by root", 0, false, true, posix::Writers::RunnerOrRoot, 0},
      {"served by root, without /proc to tell", 0, true, false, posix::Writers::Others, nobody},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    harness::FuseMount mount(tree, row.server);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    posix::run.Reset();
    if (row.withoutProc) open_hook::FailOpensUnder("/proc", ENOENT);
    {
      int fd = open(mount.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      posix::DirectoryTrust trust = posix::TrustOf(fd, st);
      close(fd);
      EXPECT_EQ(trust.writers, row.writers);
      EXPECT_EQ(trust.owner, row.owner);
      EXPECT_EQ(trust.served, row.server != 0 || row.withoutProc);
      posix::run.proc = {};
    }
    ASSERT_TRUE(SetCurrentDirectoryA(mount.path().c_str()));
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("rootlink", &e);
    ASSERT_NE(s, InvalidHandle);
    EXPECT_EQ(e.dwFileAttributes, row.followed ? AttributeNormal : AttributeSystem);
    ExpectFollowed("rootlink", false, row.followed && !row.withoutProc);
    EXPECT_TRUE(FindClose(s));
    s = FindFirstFileA("dl", &e);
    ASSERT_NE(s, InvalidHandle);
    ExpectFollowed("dl", true, row.followed);
    EXPECT_TRUE(FindClose(s));
    FileHandle f;
    HoldHandle held;
    // The mount's own file, looked at the careful way where she serves it.
    s = FindFirstFileA("f", &e);
    ASSERT_NE(s, InvalidHandle);
    f = Open("f");
    EXPECT_EQ(f != InvalidHandle, !row.withoutProc);
    if (f != InvalidHandle) {
      EXPECT_TRUE(SetFileTime(f, &t, &t, &t));
      EXPECT_TRUE(CloseHandle(f));
    }
    EXPECT_TRUE(FindClose(s));
    // A file of two links that the mount reports as its server's: hers to
    // link where she serves it, and where root does; where nobody is known
    // to serve it, one that anyone might have linked in.
    s = FindFirstFileA("hers", &e);
    ASSERT_NE(s, InvalidHandle);
    EXPECT_EQ(e.dwFileAttributes, row.withoutProc ? AttributeSystem : AttributeNormal);
    EXPECT_TRUE(FindClose(s));
    // A link that says it is a third user's, to his file, where the mount
    // says anyone may write: his only where root serves it.
    harness::MakeFile(dir / "thirds");
    ASSERT_EQ(chown((dir / "thirds").c_str(), 1002, 1002), 0);
    ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
    ASSERT_EQ(EnterListedDirectory("open"), Outcome::Done);
    s = FindFirstFileA("thirds", &e);
    ASSERT_NE(s, InvalidHandle);
    EXPECT_EQ(e.dwFileAttributes,
              row.followed && !row.withoutProc ? AttributeNormal : AttributeSystem);
    EXPECT_TRUE(FindClose(s));
    EXPECT_TRUE(ReturnToHeldDirectory(held));
    // Another directory of the device asks nothing more of the mount.
    posix::sys::DisarmAll();
    ASSERT_EQ(HoldCurrentDirectory(&held), Outcome::Done);
    ASSERT_EQ(EnterListedDirectory("d2"), Outcome::Done);
    s = FindFirstFileA("*", &e);
    EXPECT_TRUE(FindClose(s));
    EXPECT_TRUE(ReturnToHeldDirectory(held));
    EXPECT_EQ(posix::sys::CallsMade(posix::sys::Call::Fstatfs), 0);
    EXPECT_EQ(posix::sys::CallsMade(posix::sys::Call::Read), 0);
    DisarmAll();
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    EXPECT_EQ(SetCurrentDirectoryA((mount / "dl/").c_str()), row.followed);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    EXPECT_EQ(harness::WriteTime(dir / "a"), harness::Old);
    if (!row.withoutProc) {
      EXPECT_EQ(harness::WriteTime(mount / "f"), harness::Noon);
    }
  }
}

// What a FUSE server may answer where a local file system never would: a
// link of an empty text leads nowhere and fails to open, and so does one
// whose way passes it; a name of FUSE's
// own bound of 1,024 bytes is reported by its first bytes and fails, and as
// a part of a link's way it fails too; an empty Windows attribute is one
// of another form, which the device is then taken to keep none of; an
// access ACL of its header alone names nobody who may write.
TEST_F(Backend, WhatOnlyAFuseServerAnswers) {
  const std::string longName(1024, 'n');
  const std::string tree =
      "d\t775\t0\t0\t.\n"
      "x\t.\tsystem.posix_acl_access\t02000000\n"
      "l\t0\t0\tempty\t\n"
      "l\t0\t0\tviaempty\tempty\n"
      "f\t644\t0\t0\t" +
      longName +
      "\n"
      "l\t0\t0\tlong\t" +
      longName +
      "\n"
      "f\t644\t0\t0\tplain\n"
      "x\tplain\tsystem.ntfs_attrib_be\t\n"
      "l\t0\t0\tlink\tplain\n";
  harness::FuseMount mount(tree, 0);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  std::string whyNot;
  bool had = harness::WithUserDatabase(
      Passwd, Groups,
      [&] {
        posix::run.Reset();
        ASSERT_TRUE(SetCurrentDirectoryA(mount.path().c_str()));
        std::map<std::string, std::pair<DWORD, bool>> found;  // attributes, opens
        int emptyError = 0, viaEmptyError = 0;                // why those links do not open
        WIN32_FIND_DATAA e;
        SearchHandle s = FindFirstFileA("*", &e);
        ASSERT_NE(s, InvalidHandle);
        do {
          errno = 0;
          FileHandle f = Open(e.cFileName);
          if (std::string(e.cFileName) == "empty") emptyError = errno;
          if (std::string(e.cFileName) == "viaempty") viaEmptyError = errno;
          found[std::string(e.cFileName).substr(0, 16)] = {e.dwFileAttributes, f != InvalidHandle};
          if (f != InvalidHandle) {
            EXPECT_TRUE(CloseHandle(f));
          }
        } while (FindNextFileA(s, &e));
        EXPECT_EQ(ListingEnd(s), Outcome::Done);
        EXPECT_TRUE(FindClose(s));
        const std::map<std::string, std::pair<DWORD, bool>> expected = {
            {"empty", {AttributeNormal, false}},
            {"viaempty", {AttributeNormal, false}},
            {longName.substr(0, 16), {AttributeNormal, false}},
            {"long", {AttributeNormal, false}},
            // Root's own link, where root alone may write by an ACL that
            // names nobody, to a file that keeps no Windows attributes.
            {"link", {AttributeNormal, true}},
            {"plain", {AttributeNormal, true}},
        };
        EXPECT_EQ(found, expected);
        // As the kernel reads such a text: it leads nowhere.
        EXPECT_EQ(emptyError, ENOENT);
        EXPECT_EQ(viaEmptyError, ENOENT);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
      },
      &whyNot);
  ASSERT_TRUE(had) << whyNot;
  posix::run.privateGroup = {};
}

// A name too long for the record is reported by its first bytes, as a file
// that fails, and the open of that shorter name fails, whatever else bears
// it.
TEST_F(Backend, NameTooLongForTheRecordFails) {
  // Only FUSE holds a name of the record's length, which the shorter name
  // would open if it were taken as a name.
  const std::string longName(1100, 'n'), shortened(NameBufferSize - 1, 'n');
  harness::FuseMount mount("d\t755\t0\t0\t.\nf\t644\t0\t0\t" + shortened + "\n", 0);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  posix::run.Reset();
  ASSERT_TRUE(SetCurrentDirectoryA(mount.path().c_str()));
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("*", &e);  // the search lists the directory
  ASSERT_NE(s, InvalidHandle);
  posix::CheckedEntry& checked = posix::CurrentLevel().checked;
  for (const std::string& name : {longName, shortened}) {
    SCOPED_TRACE(name.size());
    std::memset(&e, 'x', sizeof e);
    ASSERT_EQ(posix::CheckEntry(posix::CurrentFd(), name.c_str(), DT_REG, &e, &checked,
                                {posix::Writers::RunnerOrRoot, geteuid()}),
              posix::EntryCheck::Report);
    EXPECT_EQ(std::string(e.cFileName), shortened);
    EXPECT_EQ(e.dwFileAttributes & (AttributeDirectory | AttributeSystem), 0u);
    FileHandle f = Open(e.cFileName);
    EXPECT_EQ(f != InvalidHandle, name == shortened);
    if (f != InvalidHandle) {
      EXPECT_TRUE(CloseHandle(f));
    }
  }
  EXPECT_TRUE(FindClose(s));
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
}

// A link that took the name of a file listed as regular, in a directory
// that others may write, is told by the look that found it: opened and
// told once, and, root's there, skipped.
TEST_F(Backend, ALinkSwappedInIsLookedAtOnce) {
  harness::MakeFile(dir / "f");
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  WIN32_FIND_DATAA e;
  SearchHandle s = FindFirstFileA("*", &e);
  ASSERT_NE(s, InvalidHandle);
  posix::sys::DisarmAll();
  ASSERT_EQ(posix::CheckEntry(posix::CurrentFd(), "l", DT_REG, &e, &posix::CurrentLevel().checked,
                              {posix::Writers::Others, geteuid()}),
            posix::EntryCheck::Report);
  EXPECT_EQ(e.dwFileAttributes, AttributeSystem);
  EXPECT_EQ(posix::sys::CallsMade(posix::sys::Call::Openat), 1);
  EXPECT_EQ(posix::sys::CallsMade(posix::sys::Call::Fstat), 1);
  // Skipped, it is never opened, and its open says it may not be.
  errno = 0;
  EXPECT_EQ(Open("l"), InvalidHandle);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(FindClose(s));
}

// A file that its owner may not read is not opened for writing instead:
// it fails. Root may read anything, so a child asks as nobody.
TEST_F(Backend, NothingIsOpenedForWriting) {
  chmod(dir.path().c_str(), 0755);
  harness::GiveToRunner(dir / "a");
  chmod((dir / "a").c_str(), 0200);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    WIN32_FIND_DATAA e;
    SearchHandle s = FindFirstFileA("a", &e);
    _exit(s != InvalidHandle && Open("a") == InvalidHandle ? 0 : 1);
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  EXPECT_EQ(harness::WriteTime(dir / "a"), harness::Old);
}

}  // namespace
}  // namespace horvane::win

namespace horvane::win {
namespace {

// A preview's check answers as SetFileTime then does, on the same handle,
// and sets nothing itself: for the running user's own file, and for a file
// that is immutable, append-only, or another user's where the process may
// not act as its owner (CAP_FOWNER). Each row runs in a child, which may
// give up the capability.
TEST_F(Backend, CheckFileTimeAnswersAsSetFileTimeThen) {
  if (!harness::IsRoot()) GTEST_SKIP() << "the flags and other owners need root to set";
  const struct {
    const char* what;
    int flags;  // FS_IOC_SETFLAGS
    uid_t owner;
    bool dropFowner;
    bool sets;
  } rows[] = {{"own", 0, 0, false, true},
              {"another's, with CAP_FOWNER", 0, 65534, false, true},
              {"another's, without", 0, 65534, true, false},
              {"own, without CAP_FOWNER", 0, 0, true, true},
              {"immutable", FS_IMMUTABLE_FL, 0, false, false},
              {"append-only", FS_APPEND_FL, 0, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string path = dir / "a";
    harness::MakeFile(path);
    ASSERT_EQ(chown(path.c_str(), row.owner, 0), 0);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = row.flags;
    bool flagged = row.flags == 0 || ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    if (!flagged) {
      std::printf("no such flags here: %s\n", row.what);
      continue;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (row.dropFowner) {
        struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        struct __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0) _exit(100);
        data[0].effective &= ~(1u << CAP_FOWNER);
        if (syscall(SYS_capset, &header, data) != 0) _exit(101);
      }
      FileHandle file = Open("a");
      if (file == InvalidHandle) _exit(102);
      BOOL checked = CheckFileTime(file, &t, &t, &t);
      int checkError = errno;
      if (!(harness::WriteTime(path) == harness::Old)) _exit(103);
      BOOL set = SetFileTime(file, &t, &t, &t);
      int setError = errno;
      CloseHandle(file);
      if (checked != set || (!set && checkError != setError)) _exit(104);
      _exit(set ? 10 : 20);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    flags = 0;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.sets ? 10 : 20);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

// The check is the futimens it stands for, to the fault table: the call
// armed to fail fails it, with its errno, and it is counted as one.
TEST_F(Backend, CheckFileTimeIsCountedAsTheFutimensItForesees) {
  FileHandle file = Open("a");
  ASSERT_NE(file, InvalidHandle);
  posix::sys::Arm(posix::sys::Call::Futimens, 1, EIO);
  EXPECT_FALSE(CheckFileTime(file, &t, &t, &t));
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(CheckFileTime(file, &t, &t, &t));
  EXPECT_EQ(posix::sys::CallsMade(posix::sys::Call::Futimens), 2);
  InjectFault(Fault::SetFileTime, 1, EACCES);
  EXPECT_FALSE(CheckFileTime(file, &t, &t, &t));
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(CloseHandle(file));
  harness::ExpectTimes(dir / "a", harness::Old);
}

}  // namespace
}  // namespace horvane::win

namespace horvane::win {
namespace {

// In a directory that others may write, an entry listed as a regular file
// that is something else by the time it is looked at is reported as what
// it is then: a FIFO as a system file that is no regular one, a directory
// as a directory.
TEST_F(Backend, ListedCarefullyAsWhatItIsWhenLookedAt) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> swap;
    DWORD attributes;
    EntryNote note;
  } rows[] = {
      {"a FIFO", [](const std::string& p) { unlink(p.c_str()), mkfifo(p.c_str(), 0644); },
       AttributeSystem, EntryNote::NotRegular},
      {"a directory", [](const std::string& p) { unlink(p.c_str()), mkdir(p.c_str(), 0755); },
       AttributeDirectory, EntryNote::None}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir open;
    ASSERT_EQ(chmod(open.path().c_str(), 0777), 0);
    harness::MakeFile(open / "x");
    ASSERT_TRUE(SetCurrentDirectoryA(open.path().c_str()));
    std::string path = open / "x";
    open_hook::BeforeAnyOpenOf("x", [&] { row.swap(path); });
    WIN32_FIND_DATAA data;
    SearchHandle search = FindFirstFileA("*", &data);
    ASSERT_NE(search, InvalidHandle);
    while (std::strcmp(data.cFileName, "x") != 0) ASSERT_TRUE(FindNextFileA(search, &data));
    EXPECT_EQ(open_hook::Fired(), 1);
    EXPECT_EQ(data.dwFileAttributes, row.attributes);
    EXPECT_EQ(data.note, row.note);
    FindClose(search);
    open_hook::Disarm();
    posix::run.Reset();
    rmdir(path.c_str());
  }
}

}  // namespace
}  // namespace horvane::win
