// A run beside other users and other processes, on Linux: only the object
// that was checked is ever opened or re-timed, no one sees a write, a stop
// leaves no lease held, and running out of descriptors is not taken for a
// directory that may not be entered. TZ is UTC.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "stamp/scan.h"
#include "testing/harness.h"

namespace horvane {
namespace {

using harness::ExpectTimes;
using harness::MakeFile;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Summary;
using harness::TempDir;

// Watches paths with inotify and tells, for each, which events it has seen.
class Watch {
 public:
  Watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Watch() { close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  void Add(const std::string& path) {
    int wd = inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS | IN_DONT_FOLLOW);
    ASSERT_GE(wd, 0) << path;
    paths_[wd] = path;
  }
  // The events seen since the last call, by path.
  std::map<std::string, std::uint32_t> Seen() {
    std::map<std::string, std::uint32_t> seen;
    alignas(struct inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        std::string path = paths_[e->wd];
        if (e->len) path += std::string("/") + e->name;
        seen[path] |= e->mask;
        p += sizeof *e + e->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
  std::map<int, std::string> paths_;
};

// Another user renames an object of theirs over a name at the moment the
// program opens it: a link to a file outside, a FIFO that has a reader, and,
// for a name that is a link, a link to a FIFO. Nothing reached by the swap
// is re-timed, and the only thing opened is the FIFO that took a regular
// file's place, read-only, and closed untouched.
TEST(Safety, NamesSwappedAtTheOpen) {
  if (harness::OnWindows()) GTEST_SKIP() << "the swap is done by a POSIX preload shim";
  TempDir dir;
  mkdir((dir / "in").c_str(), 0755);
  mkdir((dir / "outside").c_str(), 0755);
  MakeFile(dir / "outside/secret");
  ASSERT_EQ(mkfifo((dir / "outside/fifo").c_str(), 0644), 0);
  MakeFile(dir / "in/real");
  MakeFile(dir / "in/swap1");
  ASSERT_EQ(symlink("../outside/secret", (dir / "in/next-swap1").c_str()), 0);
  MakeFile(dir / "in/swap2");
  ASSERT_EQ(mkfifo((dir / "in/next-swap2").c_str(), 0644), 0);
  int reader = open((dir / "in/next-swap2").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(symlink("real", (dir / "in/swap3").c_str()), 0);
  ASSERT_EQ(symlink("../outside/fifo", (dir / "in/next-swap3").c_str()), 0);
  Watch watch;
  watch.Add(dir / "outside/secret");
  watch.Add(dir / "outside/fifo");
  watch.Add(dir / "in/next-swap2");  // the FIFO, under the name it has now

  harness::Launch launch;
  launch.env = {"LD_PRELOAD=" + harness::RaceShim(), "ASAN_OPTIONS=verify_asan_link_order=0"};
  Outcome o = harness::RunProgramWith({"swap*"}, dir / "in", launch);
  close(reader);
  EXPECT_EQ(o.status, 0);
  // swap1 (a link now) and swap2 (a FIFO now) fail; swap3 leads to a FIFO
  // and is skipped.
  EXPECT_EQ(o.out, Summary(0, 1, 2));
  // Before the checks below, which read the files themselves.
  std::map<std::string, std::uint32_t> seen = watch.Seen();
  EXPECT_EQ(seen[dir / "outside/secret"], 0u);
  EXPECT_EQ(seen[dir / "outside/fifo"], 0u);
  const std::uint32_t openedAndClosed = IN_OPEN | IN_CLOSE_NOWRITE | IN_MOVE_SELF;
  EXPECT_EQ(seen[dir / "in/next-swap2"] & ~openedAndClosed, 0u);
  ExpectTimes(dir / "outside/secret", Old);
  ExpectTimes(dir / "in/real", Old);
}

// File watchers are told that each file was opened and its times changed,
// never that it was written.
TEST(Safety, WatchersSeeNoWrite) {
  if (harness::OnWindows()) GTEST_SKIP() << "Windows opens the file for writing, with share mode 0";
  TempDir dir;
  for (const char* name : {"a", "b", "c"}) MakeFile(dir / name);
  Watch watch;
  watch.Add(dir.path());
  Outcome o = RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.out, Summary(3, 0, 0));
  std::map<std::string, std::uint32_t> seen = watch.Seen();
  for (const char* name : {"a", "b", "c"}) {
    std::uint32_t events = seen[dir / name];
    EXPECT_TRUE(events & IN_ATTRIB) << name;
    EXPECT_EQ(events & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << name;
  }
}

// A program that is being started while its file is processed starts: the
// file is never open for writing, which exec refuses (ETXTBSY).
TEST(Safety, ProgramsStartWhileTheirFileIsProcessed) {
  if (harness::OnWindows()) GTEST_SKIP() << "exec and ETXTBSY are POSIX's";
  TempDir dir;
  std::string program = dir / "program";
  {
    std::ifstream in("/bin/true", std::ios::binary);
    std::ofstream(program, std::ios::binary) << in.rdbuf();
  }
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  int results[2];
  ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
  pid_t looper = fork();
  ASSERT_GE(looper, 0);
  if (looper == 0) {
    // Starts the program over and over; says how many starts failed.
    int busy = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      pid_t pid = fork();
      if (pid == 0) {
        execl(program.c_str(), "program", static_cast<char*>(nullptr));
        _exit(errno == ETXTBSY ? 2 : 3);
      }
      int ws;
      waitpid(pid, &ws, 0);
      busy += WIFEXITED(ws) && WEXITSTATUS(ws) == 2;
    }
    _exit(write(results[1], &busy, sizeof busy) == sizeof busy ? 0 : 1);
  }
  close(results[1]);
  int runs = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
       std::chrono::steady_clock::now() < until; ++runs) {
    // Each run and each preview races the starts, so neither can tell the
    // other's outcome; the preview holds the file as the run does.
    harness::Launch launch;
    launch.preview = false;
    harness::RunProgramWith({"program"}, dir.path(), launch);
    harness::RunPreview({"program"}, dir.path(), launch);
  }
  int busy = -1;
  ASSERT_EQ(read(results[0], &busy, sizeof busy), static_cast<ssize_t>(sizeof busy));
  close(results[0]);
  waitpid(looper, nullptr, 0);
  EXPECT_GT(runs, 0);
  EXPECT_EQ(busy, 0) << "starts refused during " << runs << " runs";
}

// Whether a lease that the process holds is listed in /proc/locks.
bool HoldsALease(int pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("LEASE") != std::string::npos &&
        line.find(" " + std::to_string(pid) + " ") != std::string::npos)
      return true;
  return false;
}

// Ctrl-Z (SIGTSTP) stops a run only between files, so that no one waits on
// a lease held by a stopped process; SIGCONT goes on with the run.
TEST(Safety, StoppedRunHoldsNoLease) {
  if (harness::OnWindows()) GTEST_SKIP() << "leases and SIGTSTP are POSIX's";
  const int files = 20000;
  TempDir dir;
  int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  harness::MakeNumberedFiles(dirFd, files, Old);
  // A sanitizer build's leak check stops every thread of the program under
  // a tracer at exit, where a stop signal would wait on the tracer forever.
  int pid = harness::StartProgram({"*"}, dir.path(), {"ASAN_OPTIONS=detect_leaks=0"});
  // Stops it again and again until it ends; a fast machine may end the run
  // after a few stops, a slow one after many.
  int stops = 0, ws = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    kill(pid, SIGTSTP);
    ASSERT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
    if (!WIFSTOPPED(ws)) break;
    ++stops;
    EXPECT_FALSE(HoldsALease(pid)) << "stopped with a lease held, stop " << stops;
    kill(pid, SIGCONT);
  }
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  EXPECT_GE(stops, 3) << "too few stops landed mid-run to tell";
  struct stat st;
  for (int i = 0; i < files; i += 997) {
    ASSERT_EQ(fstatat(dirFd, ("f" + std::to_string(i)).c_str(), &st, 0), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, Noon.sec) << i;
  }
  close(dirFd);
}

// Without descriptors to enter a subdirectory, the run ends with the
// not-found message instead of passing over every subdirectory silently:
// status 0 means that every file within reach is in the summary.
// Out of descriptors on the way to a subtree, at a directory or at a link
// that may lead to one: the run ends rather than leave the subtree out.
TEST(Safety, OutOfDescriptorsEndsTheRun) {
  if (harness::Emulated()) GTEST_SKIP() << "the emulator or wine needs descriptors of its own";
  if (harness::OnWindows()) GTEST_SKIP() << "descriptor limits are POSIX's";
  const struct {
    const char* what;
    std::vector<const char*> dirs, files;
    std::vector<std::pair<const char*, const char*>> links;  // name, target
  } rows[] = {
      {"subdirectories", {"top", "top/d1", "top/d2"}, {"top/a", "top/d1/x", "top/d2/x"}, {}},
      {"a link to a directory", {"top", "tgt"}, {"top/a", "tgt/x"}, {{"top/l", "../tgt"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    for (const char* d : row.dirs) mkdir((dir / d).c_str(), 0755);
    for (const char* f : row.files) MakeFile(dir / f);
    for (const auto& [name, target] : row.links)
      ASSERT_EQ(symlink(target, (dir / name).c_str()), 0);
    harness::Launch launch;
    launch.openFiles = 4;  // standard input, output and error, and one more
    // A sanitizer build's leak check needs descriptors of its own at exit.
    launch.env = {"ASAN_OPTIONS=detect_leaks=0"};
    Outcome o = harness::RunProgramWith({"-d", "*"}, dir / "top", launch);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, MsgNotFound);
    for (const char* f : row.files)
      if (std::string(f) != "top/a") ExpectTimes(dir / f, Old);
  }
}

// Links planted by another user in a directory of theirs, as root runs over
// it: a link is followed only where its owner owns what it leads to, so
// root's files elsewhere keep their times, and the refused links count as
// skipped. Their owner's own link to their own file is followed.
TEST(Safety, PlantedLinksAreNotFollowed) {
  if (harness::OnWindows()) GTEST_SKIP() << "file owners are POSIX's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root, to run over another user's links";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  mkdir((dir / "home").c_str(), 0755);
  mkdir((dir / "other").c_str(), 0755);
  MakeFile(dir / "secret");
  MakeFile(dir / "other/x");
  MakeFile(dir / "home/mine");
  for (const auto& [name, target] : std::vector<std::pair<const char*, const char*>>{
           {"home/evil", "../secret"}, {"home/up", "../other"}, {"home/ok", "mine"}})
    ASSERT_EQ(symlink(target, (dir / name).c_str()), 0);
  for (const char* path : {"home", "home/mine", "home/evil", "home/up", "home/ok"})
    harness::GiveToRunner(dir / path);
  Outcome o = RunProgram({"-d", "*"}, dir / "home");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(2, 2, 0));  // mine, twice; evil and up skipped
  ExpectTimes(dir / "home/mine", Noon);
  ExpectTimes(dir / "secret", Old);
  ExpectTimes(dir / "other/x", Old);
  // Nor does the pattern's own directory pass her link to root's: there is
  // nothing there to find. Root's own link there is followed.
  for (const char* pattern : {"home/up/*", "home/up/x"}) {
    SCOPED_TRACE(pattern);
    o = RunProgram({pattern}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, MsgNotFound);
    ExpectTimes(dir / "other/x", Old);
  }
  ASSERT_EQ(symlink("other", (dir / "mine").c_str()), 0);
  o = RunProgram({"mine/*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  ExpectTimes(dir / "other/x", Noon);
}

// Root's links that another user moved into her directory, or hard-linked
// into one that she may write, as root runs over it: each counts as
// skipped, listed or as the pattern's directory part, so root's files
// elsewhere keep their times. Her own link to her own file is followed.
TEST(Safety, LinksMovedInByAnotherUserAreNotFollowed) {
  if (harness::OnWindows()) GTEST_SKIP() << "file owners are POSIX's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root, to run over another user's links";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  for (const char* d : {"hers", "tmp", "root-only", "root-only/d"})
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
  for (const char* f : {"root-only/f", "root-only/d/g", "hers/mine"}) MakeFile(dir / f);
  // Root made these where she could move them: she did, or hard-linked them.
  ASSERT_EQ(symlink((dir / "root-only/f").c_str(), (dir / "hers/rootlink").c_str()), 0);
  ASSERT_EQ(symlink("../root-only/d", (dir / "hers/dl").c_str()), 0);
  ASSERT_EQ(symlink((dir / "root-only/f").c_str(), (dir / "root-only/keep").c_str()), 0);
  ASSERT_EQ(link((dir / "root-only/keep").c_str(), (dir / "tmp/hardlinked").c_str()), 0);
  // Relative: an emulator's -L prefix reads an absolute text in a tree of its own.
  ASSERT_EQ(symlink("../hers/mine", (dir / "tmp/hers").c_str()), 0);
  for (const char* path : {"hers", "hers/mine"}) harness::GiveToRunner(dir / path);
  harness::GiveToRunner(dir / "tmp/hers");
  // Her own file, and her link to it; root's links skipped.
  for (const auto& [at, skipped] :
       std::vector<std::pair<const char*, int>>{{"hers", 2}, {"tmp", 1}}) {
    SCOPED_TRACE(at);
    Outcome o = RunProgram({"-d", "*"}, dir / at);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Summary(1, skipped, 0));
    ExpectTimes(dir / "root-only/f", Old);
    ExpectTimes(dir / "root-only/d/g", Old);
  }
  ExpectTimes(dir / "hers/mine", Noon);
  Outcome o = RunProgram({"hers/dl/*"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, MsgNotFound);
  ExpectTimes(dir / "root-only/d/g", Old);
}

// A directory that cannot be opened is passed over whatever the process's
// capabilities: root in a user namespace that does not map the owner of a
// directory of mode 000 or 0700 processes everything else, and ends with
// status 0, as a user without the capability would.
TEST(Safety, DirectoriesACapabilityDoesNotReachArePassedOver) {
  if (harness::OnWindows()) GTEST_SKIP() << "user namespaces are Linux's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root, to make directories of another owner";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const uid_t unmapped = 1234;
  for (const auto& [d, mode] :
       std::vector<std::pair<const char*, mode_t>>{{"none", 0}, {"owners", 0700}, {"open", 0755}}) {
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    MakeFile(dir / (std::string(d) + "/f"));
    ASSERT_EQ(chmod((dir / d).c_str(), mode), 0);
    ASSERT_EQ(chown((dir / d).c_str(), unmapped, unmapped), 0);
  }
  MakeFile(dir / "a");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!harness::InUserNamespaceOfRootAlone()) _exit(100);
    Outcome o = RunProgram({"-d", "*"}, dir.path());
    _exit(o.status == 0 && o.err.empty() && o.out == Summary(2, 0, 0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "the kernel allows no user namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not status 0 with a and open/f alone processed";
  ExpectTimes(dir / "a", Noon);
  ExpectTimes(dir / "open/f", Noon);
  ExpectTimes(dir / "none/f", Old);
  ExpectTimes(dir / "owners/f", Old);
}

// A FUSE mount inside her tree that she serves, reporting her links as
// root's, as root runs over the tree: the links are taken as hers, so
// root's files elsewhere keep their times, through -d and through the
// mount as the pattern's directory part, while the mount's own file is
// processed.
TEST(Safety, AMountThatAnotherUserServesLeadsNowhereOfRoots) {
  if (harness::OnWindows()) GTEST_SKIP() << "FUSE is Linux's";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(mkdir((dir / "root-only").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "root-only/d").c_str(), 0700), 0);
  MakeFile(dir / "root-only/f");
  MakeFile(dir / "root-only/d/g");
  // The links' texts are relative, from the mount in a temporary directory
  // beside this one: an emulator's -L prefix reads an absolute text in a
  // tree of its own.
  const std::string back = "../../" + dir.path().substr(dir.path().rfind('/') + 1);
  harness::FuseMount mount(
      "f\t644\t0\t0\tmine\n"
      "l\t0\t0\tfl\t" +
          back +
          "/root-only/f\n"
          "l\t0\t0\tdl\t" +
          back + "/root-only/d\n",
      1001);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  std::string above = mount.path().substr(0, mount.path().rfind('/'));
  for (const auto& [pattern, at] :
       std::vector<std::pair<std::string, std::string>>{{"*", mount.path()}, {"mnt/*", above}}) {
    SCOPED_TRACE(pattern);
    harness::SetTimes(mount / "mine", Old, Old);
    Outcome o = RunProgram({"-d", pattern}, at);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Summary(1, 2, 0));  // her file; her two links skipped
    ExpectTimes(dir / "root-only/f", Old);
    ExpectTimes(dir / "root-only/d/g", Old);
    EXPECT_EQ(harness::WriteTime(mount / "mine"), Noon);
  }
  Outcome o = RunProgram({"dl/*"}, mount.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, MsgNotFound);
  ExpectTimes(dir / "root-only/d/g", Old);
}

// An unprivileged runner's own directories, and root's, are trusted as
// only their owners may write them: a file of two links there is processed
// under each of its names, as it is in any directory of the running
// user's. Root's link to the runner's file is followed as the runner's own
// would be.
TEST(Safety, RootsAndTheRunnersOwnDirectoriesAreTrusted) {
  if (harness::OnWindows()) GTEST_SKIP() << "file owners are POSIX's";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  for (const char* d : {"roots", "mine"}) mkdir((dir / d).c_str(), 0755);
  for (const char* f : {"roots/f", "mine/g"}) MakeFile(dir / f);
  ASSERT_EQ(link((dir / "roots/f").c_str(), (dir / "roots/f2").c_str()), 0);
  ASSERT_EQ(link((dir / "mine/g").c_str(), (dir / "mine/g2").c_str()), 0);
  ASSERT_EQ(symlink("g", (dir / "mine/roots-link").c_str()), 0);
  for (const char* path : {"mine", "mine/g", "roots/f"}) harness::GiveToRunner(dir / path);
  Outcome o = harness::RunProgramUnprivileged({"-d", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(5, 0, 0));
  ExpectTimes(dir / "roots/f", Noon);
  ExpectTimes(dir / "mine/g", Noon);
}

// The running user's own link, in a directory that only it may write,
// leads anywhere: to another user's file too, whose times it then may not
// set, which counts as failed, not skipped. In a directory of its own that
// anyone may write, its link is skipped, even to its own file: anyone
// could have moved it there. Run as nobody, where root's own exemption and
// refusal cannot stand in for the running user's.
TEST(Safety, TheRunnersOwnLinkIsFollowedWhereOnlyItWrites) {
  if (harness::OnWindows()) GTEST_SKIP() << "file owners are POSIX's";
  if (!harness::IsRoot()) GTEST_SKIP() << "needs root, to run as nobody over another user's file";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  for (const char* d : {"mine", "theirs"}) mkdir((dir / d).c_str(), 0755);
  MakeFile(dir / "theirs/h");
  ASSERT_EQ(chown((dir / "theirs/h").c_str(), 1002, 1002), 0);
  ASSERT_EQ(symlink("../theirs/h", (dir / "mine/l").c_str()), 0);
  for (const char* path : {"mine", "mine/l"}) harness::GiveToRunner(dir / path);
  Outcome o = harness::RunProgramAsNobody({"*"}, dir / "mine");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(0, 0, 1));
  ExpectTimes(dir / "theirs/h", Old);
  ASSERT_EQ(mkdir((dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
  MakeFile(dir / "mine/f");
  ASSERT_EQ(symlink("../mine/f", (dir / "open/l").c_str()), 0);
  for (const char* path : {"open", "open/l", "mine/f"}) harness::GiveToRunner(dir / path);
  o = harness::RunProgramAsNobody({"*"}, dir / "open");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(0, 1, 0));
  ExpectTimes(dir / "mine/f", Old);
}

}  // namespace
}  // namespace horvane
