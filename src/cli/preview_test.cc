// What horvane-preview shows, line by line, on real trees; that it agrees
// with the run, and changes nothing, every run of the suite checks.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "stamp/scan.h"
#include "testing/harness.h"
#include "testing/preview_check.h"

namespace horvane {
namespace {

using harness::MakeFile;
using harness::TempDir;

const std::string Moved = "processed\t2024-05-17 17:42:10.250 -> 12:00:00.000\t";

// The lines shown, then the summary of these counts; none for a run that
// stops.
std::string Shown(const std::vector<std::string>& lines, int processed = -1, int skipped = 0,
                  int failed = 0) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return processed < 0 ? out : out + harness::Summary(processed, skipped, failed);
}

std::vector<std::string> SortedLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each outcome and each reason, in the words of its line. The lines of one
// directory come in the order of its listing, which the file system
// chooses, so they are compared as a set; the summary lines sort first.
TEST(Preview, EveryOutcomeInItsOwnWords) {
  if (harness::OnWindows()) GTEST_SKIP() << "FIFOs and read-only modes are POSIX's";
  TempDir dir;
  for (const char* d :
       {"sub", "self", "nine", "nine/l2", "nine/l2/l3", "nine/l2/l3/l4", "nine/l2/l3/l4/l5",
        "nine/l2/l3/l4/l5/l6", "nine/l2/l3/l4/l5/l6/l7", "nine/l2/l3/l4/l5/l6/l7/l8",
        "nine/l2/l3/l4/l5/l6/l7/l8/l9", "nine/l2/l3/l4/l5/l6/l7/l8/l9/l10"})
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  for (const char* f : {"a", "r", "busy", "sub/f", "self/g", "h"}) MakeFile(dir / f);
  ASSERT_EQ(chmod((dir / "r").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(".", (dir / "self/again").c_str()), 0);
  // On the hour, to the quarter second.
  harness::SetTimes(dir / "h", {harness::Noon.sec - 3 * 3600, 250000000},
                    {harness::Noon.sec - 3 * 3600, 250000000});
  harness::HeldOpen hold(dir / "busy");
  const std::string none;
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } rows[] = {
      {{"*"},
       Shown({"failed\tcannot be opened: in use by another process\tbusy", Moved + "a",
              "processed\t2024-05-17 09:00:00.250 -> 12:00:00.000\th",
              "skipped\tnot a regular file\tfifo", "skipped\tread-only\tr"},
             2, 2, 1),
       0},
      {{"-z", "h"},
       Shown({"skipped\tkept at its own time of day, to the second: 2024-05-17 09:00:00.250 -> "
              "09:00:00.000\th"},
             0, 1),
       0},
      {{"-d", "self/*"},
       Shown(
           {"passed over\treached before with as many levels below\tself/again/", Moved + "self/g"},
           1),
       0},
      {{"-d", "nine/*"},
       Shown({"passed over\teight levels down: no deeper\tnine/l2/l3/l4/l5/l6/l7/l8/l9/l10/"}, 0),
       0},
      {{"*.none"}, Shown({"stops\tthe search finds nothing: no such file or directory\t"}), 1},
      // A key without wildcards is looked up by name, and says so alike.
      {{"none.txt"}, Shown({"stops\tthe search finds nothing: no such file or directory\t"}), 1},
      {{"missing/*"},
       Shown({"stops\tcannot go to the directory: no such file or directory\tmissing/"}),
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    harness::Outcome o = harness::RunPreview(row.args, dir.path());
    EXPECT_EQ(SortedLines(o.out), SortedLines(row.out)) << o.out;
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.err, row.status ? MsgNotFound : "");
  }
  harness::ExpectTimes(dir / "a", harness::Old);
}

// A link that may not be followed, and a file that another writer of its
// directory may have hard-linked in, each with its own reason: both are
// skipped as system files are.
TEST(Preview, WhatTheTrustOfADirectoryRefuses) {
  if (harness::OnWindows() || !harness::IsRoot()) GTEST_SKIP() << "other owners need root";
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "open").c_str(), 01777), 0);
  ASSERT_EQ(chmod((dir / "open").c_str(), 01777), 0);
  MakeFile(dir / "mine");
  ASSERT_EQ(symlink("../mine", (dir / "open/planted").c_str()), 0);
  ASSERT_EQ(lchown((dir / "open/planted").c_str(), 65534, 65534), 0);
  ASSERT_EQ(link((dir / "mine").c_str(), (dir / "open/linked").c_str()), 0);
  // Listed the careful way there, and each told as what it is all the
  // same: read-only, a FIFO, a directory that is entered.
  MakeFile(dir / "open/ro");
  ASSERT_EQ(chmod((dir / "open/ro").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((dir / "open/fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "open/sub").c_str(), 0755), 0);
  MakeFile(dir / "open/sub/f");
  harness::Outcome o = harness::RunPreview({"-d", "open/*"}, dir.path());
  EXPECT_EQ(
      SortedLines(o.out),
      SortedLines(Shown(
          {"skipped\ta link that may not be followed\topen/planted",
           "skipped\tmay be a hard link that another writer of its directory made\topen/linked",
           "skipped\tread-only\topen/ro", "skipped\tnot a regular file\topen/fifo",
           Moved + "open/sub/f"},
          1, 4)))
      << o.out;
}

// A pipe gets each name as the file system holds it; a terminal, every
// control character, every byte that does not decode and every backslash
// escaped, and the rest as it is.
TEST(Preview, NamesRawInAPipeEscapedAtATerminal) {
  if (harness::OnWindows()) GTEST_SKIP() << "names of these bytes are POSIX's";
  TempDir dir;
  const struct {
    std::string name, shown;
  } rows[] = {{"n\nl", "n\\nl"},     {"t\tb", "t\\tb"},  {"e\033[31m", "e\\033[31m"},
              {"x\377y", "x\\377y"}, {"b\\s", "b\\\\s"}, {"\xE5\x86\x99", "\xE5\x86\x99"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    TempDir one;
    MakeFile(one / row.name);
    harness::Outcome piped = harness::RunPreview({"*"}, one.path());
    EXPECT_EQ(piped.out.substr(0, Moved.size() + row.name.size() + 1), Moved + row.name + "\n");
    harness::Launch terminal;
    terminal.out = harness::Launch::Terminal;
    harness::Outcome shown = harness::RunPreview({"*"}, one.path(), terminal);
    EXPECT_EQ(shown.out.substr(0, Moved.size() + row.shown.size() + 1), Moved + row.shown + "\n");
  }
}

}  // namespace
}  // namespace horvane

namespace horvane {
namespace {

// Times that a mount read-only or a file's flags forbid: the run fails
// them, and so its preview must say, from the mount and the flags alone.
// A file on a writable mount comes first, and one after, so that what is
// kept of the mount last asked about is asked again where it changes.
TEST(Preview, ReadOnlyMountsAndImmutableFiles) {
  if (harness::OnWindows() || !harness::IsRoot()) GTEST_SKIP() << "mounts and flags need root";
  TempDir dir;
  for (const char* d : {"a", "b", "c"}) ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  if (system(("mount -t tmpfs none " + dir / "b").c_str()) != 0) GTEST_SKIP() << "no tmpfs mount";
  for (const char* f : {"a/f", "b/f", "c/f", "c/i"}) MakeFile(dir / f);
  int fd = open((dir / "c/i").c_str(), O_RDONLY | O_CLOEXEC);
  int flags = FS_IMMUTABLE_FL;
  bool immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  ASSERT_EQ(system(("mount -o remount,ro " + dir / "b").c_str()), 0);
  harness::Outcome shown = harness::RunPreview({"-d", "*"}, dir.path());
  // The run after a preview, which the harness holds to it.
  harness::Outcome run = harness::RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(system(("umount " + dir / "b").c_str()), 0);
  fd = open((dir / "c/i").c_str(), O_RDONLY | O_CLOEXEC);
  flags = 0;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  std::vector<std::string> lines = {
      Moved + "a/f", "failed\tits times cannot be set: read-only file system\tb/f", Moved + "c/f"};
  if (immutable)
    lines.push_back(
        "failed\tits times cannot be set: not permitted: another user's file, or an immutable one\tc/i");
  else
    lines.push_back(Moved + "c/i");
  EXPECT_EQ(SortedLines(shown.out),
            SortedLines(Shown(lines, immutable ? 2 : 3, 0, immutable ? 2 : 1)))
      << shown.out;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace horvane

namespace horvane {
namespace {

// As root, over a tree of another user's with a directory that anyone may
// write, links, a hard link, a FIFO and a read-only file: a preview leaves
// every entry as it was, its content, times, mode, owner and extended
// attributes, though the run that follows changes many of them.
TEST(Preview, ChangesNothingAsRootOverAnotherUsersTree) {
  if (harness::OnWindows() || !harness::IsRoot()) GTEST_SKIP() << "another user's tree needs root";
  TempDir dir;
  for (const char* d : {"tree", "tree/open", "tree/sub"})
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "tree/open").c_str(), 0777), 0);
  for (const char* f : {"tree/a", "tree/r", "tree/open/b", "tree/sub/c"}) MakeFile(dir / f);
  ASSERT_EQ(chmod((dir / "tree/r").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((dir / "tree/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("../a", (dir / "tree/open/up").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "tree/dlink").c_str()), 0);
  ASSERT_EQ(link((dir / "tree/sub/c").c_str(), (dir / "tree/open/hard").c_str()), 0);
  ASSERT_EQ(setxattr((dir / "tree/a").c_str(), "user.kept", "1", 1, 0), 0);
  ASSERT_EQ(system(("chown -hR 65534:65534 " + dir / "tree").c_str()), 0);
  harness::TreeState before = harness::Snapshot(dir.path());
  harness::Outcome shown = harness::RunPreview({"-d", "*"}, dir / "tree");
  EXPECT_EQ(shown.status, 0);
  harness::TreeState after = harness::Snapshot(dir.path());
  EXPECT_EQ(harness::Changes(before, after), "");
  for (const auto& [path, was] : before) EXPECT_EQ(after[path].content, was.content) << path;
  // The run itself changes what the preview said it would.
  harness::RunProgram({"-d", "*"}, dir / "tree");
  EXPECT_NE(harness::Changes(after, harness::Snapshot(dir.path())), "");
}

}  // namespace
}  // namespace horvane
