// Faults and hostile input. Each case checks every entry of its fixture
// afterwards: no content changes, and only the files the run should
// rewrite have new times.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "stamp/scan.h"
#include "testing/harness.h"
#include "testing/shown_lines.h"

namespace horvane {
namespace {

using harness::ChangedTimes;
using harness::Instant;
using harness::MakeFile;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Snapshot;
using harness::Summary;
using harness::TempDir;
using harness::TreeState;
using harness::Utc;

void ExpectAtNoon(const std::string& root, const std::set<std::string>& paths) {
  for (const std::string& p : paths) EXPECT_EQ(harness::WriteTime(root + "/" + p), Noon) << p;
}

// Faults in the directory calls of a descent, on a tree with files that
// match and files that the pattern leaves out.
TEST(Faults, DescentCallsThatFail) {
  const std::set<std::string> all{"a.txt", "c.txt", "sub.txt/b.txt"};
  const struct {
    const char* call;
    int status;
    std::string out;
    std::set<std::string> changed;
    bool subDone = false;  // where the run stops: whether sub.txt was done
  } rows[] = {
      // The way back fails after sub.txt: the rest of the top would be opened
      // in the wrong place, so the run stops there.
      {"ReturnToHeldDirectory", 1, "", {}, true},
      // The parent cannot be held, so there would be no way back: the run
      // stops before sub.txt rather than leave it out.
      {"HoldCurrentDirectory", 1, "", {}, false},
      // A subdirectory that cannot be entered for a reason other than a
      // permission or its going (an I/O error here) is not passed over.
      {"EnterListedDirectory", 1, "", {}, false},
      // A search that cannot be ended changes nothing else.
      {"FindClose", 0, Summary(3, 0, 0), all},
  };
  for (const auto& row : rows) {
    TempDir dir;
    mkdir((dir / "sub.txt").c_str(), 0755);
    for (const char* name : {"a.txt", "c.txt", "sub.txt/b.txt", "a.log", "sub.txt/x.log"})
      MakeFile(dir / name);
    TreeState before = Snapshot(dir.path());
    Outcome o = harness::RunWithFault(row.call, 1, {"-d", "*.txt"}, dir.path());
    std::set<std::string> changed = ChangedTimes(before, Snapshot(dir.path()));
    changed.erase("sub.txt");  // reading a directory may move its access time
    EXPECT_EQ(o.status, row.status) << row.call;
    if (row.status == 0) {
      EXPECT_EQ(o.out, row.out) << row.call;
      EXPECT_EQ(changed, row.changed) << row.call;
      continue;
    }
    // Where the stop falls depends on the search's order; that it leaves
    // every file outside the pattern alone does not.
    EXPECT_EQ(o.out, "") << row.call;
    EXPECT_EQ(o.err, MsgNotFound) << row.call;
    EXPECT_EQ(changed.count("sub.txt/b.txt"), row.subDone ? 1u : 0u) << row.call;
    for (const std::string& path : changed) EXPECT_EQ(all.count(path), 1u) << path;
  }
}

// Why a subdirectory could not be entered decides what the run does: where
// it may not be entered, is in use by a program that shares it with no one,
// went or is no longer a directory, it is passed over; for any other reason
// the run ends. Each reason is the system's own code, errno on Linux and
// the last error on Windows.
TEST(Faults, EachReasonASubdirectoryIsNotEntered) {
  const struct {
    int error;
    bool passedOver;
  } posixRows[] = {{EACCES, true}, {EPERM, true}, {ENOENT, true},  {ENOTDIR, true},
                   {ESTALE, true}, {EIO, false},  {EMFILE, false}, {ELOOP, false}},
    windowsRows[] = {{5, true},   {32, true},  {33, true},  {2, true},     {3, true},
                     {267, true}, {123, true}, {31, false}, {1117, false}, {8, false}};
  for (const auto& row : harness::OnWindows()
                             ? std::vector(std::begin(windowsRows), std::end(windowsRows))
                             : std::vector(std::begin(posixRows), std::end(posixRows))) {
    SCOPED_TRACE("failing with " + std::to_string(row.error));
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    for (const char* name : {"a", "sub/b", "z"}) MakeFile(dir / name);
    Outcome o = harness::RunWithFault("EnterListedDirectory:" + std::to_string(row.error), 1,
                                      {"-d", "*"}, dir.path());
    EXPECT_EQ(o.status, row.passedOver ? 0 : 1);
    EXPECT_EQ(o.out, row.passedOver ? Summary(2, 0, 0) : "");
    EXPECT_EQ(o.err, row.passedOver ? "" : MsgNotFound);
    harness::ExpectTimes(dir / "sub/b", Old);
  }
}

// The other seam calls failing, each on its first or second use, over
// three files in a subdirectory, with a key that "." and ".." do not match:
// what the run reports, and how many files it changed, each to `now`.
TEST(Faults, OtherSeamCallsThatFail) {
  const std::string notFound = MsgNotFound, closeFailed = MsgCloseFailed;
  const Instant minute{Utc(2024, 5, 17, 8, 30, 0), 400000000}, minuteCut{minute.sec, 0};
  const struct {
    const char* call;
    int nth;
    int status;
    std::string out, err;
    int changed;
    std::vector<std::string> options = {};
    Instant last = Old, now = Noon;
  } rows[] = {
      {"SetCurrentDirectory", 1, 1, "", notFound, 0},  // the directory part
      {"FindFirstFile", 1, 1, "", notFound, 0},
      // A listing cut short would leave out the rest: the run stops.
      {"FindNextFile", 2, 1, "", notFound, 2},
      {"CreateFile", 2, 0, Summary(2, 0, 1), "", 2},
      {"MoveWithinLocalDate", 2, 0, Summary(2, 0, 1), "", 2},
      {"SetFileTime", 2, 0, Summary(2, 0, 1), "", 2},
      // Kept by the mode, and failed: counted as both.
      {"SetFileTime", 1, 0, Summary(0, 3, 1), "", 2, {"-s"}, minute, minuteCut},
      // The summary so far, without the file that would not close, whose
      // times were set all the same.
      {"CloseHandle", 2, 1, Summary(1, 0, 0), closeFailed, 2},
      {"WriteText", 1, 1, Summary(3, 0, 0).substr(1), "", 3},  // its first line lost
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " failing at " + std::to_string(row.nth));
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    for (const char* name : {"sub/a.txt", "sub/b.txt", "sub/c.txt", "d.txt"})
      MakeFile(dir / name, row.last);
    TreeState before = Snapshot(dir.path());
    std::vector<std::string> args = row.options;
    args.push_back("sub/*.txt");
    // Its preview, with the same call failing, changes nothing and ends
    // as the run does.
    Outcome shown = harness::RunWithFault(row.call, row.nth, args, dir.path(), true);
    std::vector<harness::ShownLine> lines;
    EXPECT_TRUE(harness::ShownLines(shown.out, row.out, &lines)) << shown.out;
    EXPECT_EQ(shown.status, row.status);
    EXPECT_EQ(shown.err, row.err);
    std::set<std::string> changedByPreview = ChangedTimes(before, Snapshot(dir.path()));
    changedByPreview.erase("sub");  // listed: its access time may move
    EXPECT_EQ(changedByPreview, std::set<std::string>{});
    Outcome o = harness::RunWithFault(row.call, row.nth, args, dir.path());
    std::set<std::string> changed = ChangedTimes(before, Snapshot(dir.path()));
    changed.erase("sub");  // reading a directory may move its access time
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(static_cast<int>(changed.size()), row.changed);
    EXPECT_EQ(changed.count("d.txt"), 0u);
    for (const std::string& p : changed) EXPECT_EQ(harness::WriteTime(dir / p), row.now) << p;
  }
}

// A preview's line that cannot be written loses that line, and makes its
// status 1, as a lost summary makes the run's: its output is its report.
TEST(Faults, PreviewLineThatCannotBeWritten) {
  TempDir dir;
  for (const char* name : {"a", "b"}) MakeFile(dir / name);
  Outcome o = harness::RunWithFault("WriteLine", 1, {"*"}, dir.path(), true);
  EXPECT_EQ(o.status, 1);
  std::vector<harness::ShownLine> lines;
  ASSERT_TRUE(harness::ShownLines(o.out, Summary(2, 0, 0), &lines)) << o.out;
  EXPECT_EQ(lines.size(), 1u) << o.out;
  harness::ExpectTimes(dir / "a", harness::Old);
}

TEST(Faults, EntryVanishesBeforeItsOpen) {
  if (harness::OnWindows()) GTEST_SKIP() << "the vanishing is done by a POSIX preload shim";
  TempDir dir;
  for (const char* name : {"a", "vanishing", "z"}) MakeFile(dir / name);
  TreeState before = Snapshot(dir.path());
  harness::Launch launch;
  launch.env = {"LD_PRELOAD=" + harness::RaceShim(), "ASAN_OPTIONS=verify_asan_link_order=0"};
  Outcome o = harness::RunProgramWith({"*"}, dir.path(), launch);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(2, 0, 1));
  EXPECT_EQ(ChangedTimes(before, Snapshot(dir.path()), {"vanishing"}),
            (std::set<std::string>{"a", "z"}));
}

TEST(Faults, LinksThatGoNowhereOrInCircles) {
  if (harness::OnWindows()) GTEST_SKIP() << "symbolic links exist on POSIX only";
  TempDir dir;
  MakeFile(dir / "a");
  MakeFile(dir / "b");
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("self", (dir / "self").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir / "up").c_str()), 0);
  TreeState before = Snapshot(dir.path());
  // Without -d, "up" is a directory and passed over.
  Outcome flat = RunProgram({"*"}, dir.path());
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(flat.out, Summary(2, 0, 2));
  // With -d, "up" leads back into the same directory, and is passed over.
  Outcome deep = RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(deep.status, 0);
  EXPECT_EQ(deep.out, Summary(2, 0, 2));
  EXPECT_EQ(ChangedTimes(before, Snapshot(dir.path())), (std::set<std::string>{"a", "b"}));
  ExpectAtNoon(dir.path(), {"a", "b"});
}

// The start directory cannot be read into its buffer: the run goes on where
// it stands and ends without a word about it.
TEST(Faults, StartDirectoryLongerThanAPathBuffer) {
  if (harness::OnWindows()) GTEST_SKIP() << "wine cannot start in such a directory";
  TempDir dir;
  std::string deep = dir.path(), name(250, 'x');
  std::vector<int> fds{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0);
    fds.push_back(openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    deep += "/" + name;
  }
  ASSERT_GT(deep.size(), 5000u);
  int f = openat(fds.back(), "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(f, "x", 1), 1);
  struct timespec old[2] = {{Old.sec, Old.nsec}, {Old.sec, Old.nsec}};
  futimens(f, old);
  close(f);
  Outcome o = RunProgram({"f"}, deep);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  struct stat st;
  ASSERT_EQ(fstatat(fds.back(), "f", &st, 0), 0);
  EXPECT_EQ((Instant{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}), Noon);
  // Too deep for a plain recursive removal: take it apart from the bottom.
  unlinkat(fds.back(), "f", 0);
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    close(fds[i]);
    unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

// A small tmpfs in a temporary directory, unmounted again however the test
// ends. Mounting needs root.
class Tmpfs {
 public:
  Tmpfs() : path_(dir_ / "mnt") {
    mkdir(path_.c_str(), 0755);
    mounted_ = harness::IsRoot() && mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount(path_.c_str());
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  bool MakeReadOnly() const {
    return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
  }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
};

TEST(Faults, ReadOnlyFileSystem) {
  if (harness::OnWindows()) GTEST_SKIP() << "mounts are set up from Linux";
  Tmpfs fs;
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount tmpfs here (needs root)";
  const std::string& mnt = fs.path();
  MakeFile(mnt + "/a");
  MakeFile(mnt + "/b");
  ASSERT_TRUE(fs.MakeReadOnly());
  TreeState before = Snapshot(mnt);
  Outcome o = RunProgram({"*"}, mnt);
  TreeState after = Snapshot(mnt);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(0, 0, 2));
  EXPECT_TRUE(ChangedTimes(before, after).empty());
}

// A time before 1601 or after 30827 has no calendar breakdown: such a file
// counts as failed and keeps its times, rather than receiving garbage.
TEST(Faults, TimesOutsideTheCalendar) {
  if (harness::OnWindows()) GTEST_SKIP() << "such times are set up on Linux";
  // tmpfs keeps the full 64-bit range of seconds; ext4 does not.
  Tmpfs fs;
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount tmpfs here (needs root)";
  const std::string& mnt = fs.path();
  MakeFile(mnt + "/early", {-11644473600LL - 86400 * 365, 0});  // 1600
  MakeFile(mnt + "/late", {910670515200LL + 86400 * 365, 0});   // 30829
  MakeFile(mnt + "/fine");
  TreeState before = Snapshot(mnt);
  Outcome o = RunProgram({"*"}, mnt);
  TreeState after = Snapshot(mnt);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(1, 0, 2));
  EXPECT_EQ(ChangedTimes(before, after), (std::set<std::string>{"fine"}));
}

// The summary is the run's only report: when it cannot be written, the run
// does not end as a success, and it ends by itself, not by SIGPIPE.
TEST(Faults, SummaryThatCannotBeWritten) {
  if (harness::OnWindows()) GTEST_SKIP() << "/dev/full and SIGPIPE are POSIX's";
  TempDir dir;
  MakeFile(dir / "a");
  for (auto out : {harness::Launch::DevFull, harness::Launch::ClosedPipe}) {
    MakeFile(dir / "a");
    harness::Launch launch;
    launch.out = out;
    Outcome o = harness::RunProgramWith({"a"}, dir.path(), launch);
    EXPECT_EQ(o.status, 1) << out;
    EXPECT_EQ(o.err, "") << out;
    EXPECT_EQ(harness::WriteTime(dir / "a"), Noon) << out;
  }
}

}  // namespace
}  // namespace horvane
