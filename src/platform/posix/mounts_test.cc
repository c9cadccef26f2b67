// Who serves a mount, as /proc/self/mountinfo tells it, and how often a
// device is asked.

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/posix/mounts.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/trust.h"
#include "testing/harness.h"

namespace horvane::win {
namespace {

namespace sys = posix::sys;
using posix::Server;

// Lines as the kernel writes them: the mount's id, its parent's, the
// device, the root, the mount point, its options, optional fields, "-",
// the type, the source and the superblock's options.
TEST(Mounts, LinesReadAsTheKernelWritesThem) {
  const std::string me = std::to_string(posix::RunningUser());
  const std::string other = std::to_string(posix::RunningUser() + 1000);
  const uid_t none = static_cast<uid_t>(-1);
  // A line of 4,096 bytes, one more than the longest that can be read.
  const std::string tail = " rw - fuse src rw,user_id=" + other;
  const std::string full = "50 32 0:44 / /" + std::string(4096 - 14 - tail.size(), 'p') + tail;
  const struct {
    std::string line;
    bool ours;  // a mount of device 0:44
    Server server;
    uid_t user;
  } rows[] = {
      {"50 32 0:44 / /m rw - fuse src rw,user_id=" + other + ",group_id=1", true, Server::Another,
       posix::RunningUser() + 1000},
      {"50 32 0:44 / /m rw shared:7 master:2 - fuse.bindfs src rw,allow_other,user_id=" + other,
       true, Server::Another, posix::RunningUser() + 1000},
      {"50 32 0:44 / /m rw - fuseblk /dev/sda1 rw,user_id=0,group_id=0", true, Server::Kernel, 0},
      {"50 32 0:44 / /m rw - fuse.sshfs a@b: rw,user_id=" + me, true, Server::Kernel,
       posix::RunningUser()},
      {"50 32 0:44 / /m rw - fuse src rw,group_id=1", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw - fuse src rw,user_id=", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw - fuse src rw,user_id=12x", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw - fuse src rw,user_id=4294967295", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw - fuse src", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw", true, Server::Unknown, none},
      {"50 32 0:44 / /m rw - fusectl fusectl rw,user_id=" + other, true, Server::Kernel, none},
      {"50 32 0:44 / /m rw - ext4 /dev/sda1 rw,user_id=" + other, true, Server::Kernel, none},
      {"50 32 0:45 / /m rw - fuse src rw,user_id=" + other, false, Server::Unknown, none},
      {"50 32 1:44 / /m rw - fuse src rw,user_id=" + other, false, Server::Unknown, none},
      {"50 32 0:4 / /m rw - fuse src rw,user_id=" + other, false, Server::Unknown, none},
      {"50 32 0:44x / /m rw - fuse src rw,user_id=" + other, false, Server::Unknown, none},
      {"50 32", false, Server::Unknown, none},
      // Too long to be read tells nothing.
      {full, false, Server::Unknown, none},
      {"", false, Server::Unknown, none},
  };
  ASSERT_EQ(full.size(), 4096u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Server server = Server::Kernel;
    uid_t user = 7;
    EXPECT_EQ(posix::ServerInMountLine(row.line.c_str(), 0, 44, &server, &user), row.ours);
    EXPECT_EQ(server, row.server);
    EXPECT_EQ(user, row.user);
  }
}

// A mountinfo is read line by line across its reads, up to the device's
// line: one that spans two reads is read whole, a line too long to read
// before it makes the answer Unknown, and one after it is never reached.
TEST(Mounts, MountInfoReadUpToTheDevicesLine) {
  const std::string other = std::to_string(posix::RunningUser() + 1000);
  const std::string ours = "50 32 0:44 / /m rw - fuse src rw,user_id=" + other + "\n";
  const std::string another = "51 32 0:45 / /n rw - ext4 /dev/sda1 rw\n";
  auto lines = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += another;
    return text;
  };
  const std::string tooLong = "52 32 0:46 / /" + std::string(4067, 'p') + " rw - ext4 x rw\n";
  const std::string longest = "52 32 0:46 / /" + std::string(4066, 'p') + " rw - ext4 x rw\n";
  // A line that puts ours' newline alone in a second read, of one byte.
  const std::string before =
      "53 32 0:47 / /" + std::string(4097 - ours.size() - 30, 'q') + " rw - ext4 x rw\n";
  const struct {
    const char* what;
    std::string text;
    Server server;
  } rows[] = {
      {"ours first", ours + lines(3), Server::Another},
      // Its first byte the last of the first read.
      {"ours across two reads", lines(static_cast<int>(4096 / another.size())) + ours,
       Server::Another},
      {"ours after the longest line that can be read", another + longest + ours, Server::Another},
      {"ours ended by a read of one byte", before + ours, Server::Another},
      {"ours after a line too long to read", tooLong + ours, Server::Unknown},
      {"ours before a line too long to read", ours + tooLong, Server::Another},
      {"ours not ended by a newline", lines(2) + ours.substr(0, ours.size() - 1), Server::Unknown},
      {"none of ours", lines(200), Server::Unknown},
      {"nothing", "", Server::Unknown},
  };
  ASSERT_EQ(4096 % another.size(), 1u);
  ASSERT_EQ(before.size() + ours.size(), 4097u);
  harness::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(longest.size(), 4096u);  // 4,095 bytes and its newline
    harness::WriteFile(dir / "mountinfo", row.text);
    int fd = open((dir / "mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uid_t user = 7;
    int error = -1;
    errno = EINTR;  // what a call before left says nothing of this read
    EXPECT_EQ(posix::ServerInMountInfo(fd, makedev(0, 44), &user, &error), row.server);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(user,
              row.server == Server::Another ? posix::RunningUser() + 1000 : static_cast<uid_t>(-1));
    close(fd);
  }
  // A read that fails says so.
  harness::WriteFile(dir / "mountinfo", lines(200) + ours);
  int fd = open((dir / "mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  sys::DisarmAll();
  sys::Arm(sys::Call::Read, 2, EIO);
  uid_t user;
  int error = 0;
  EXPECT_EQ(posix::ServerInMountInfo(fd, makedev(0, 44), &user, &error), Server::Unknown);
  EXPECT_EQ(error, EIO);
  sys::DisarmAll();
  close(fd);
}

// Who serves a device is asked once, of the first directory there; eight
// devices are remembered, and a ninth takes the place of the oldest, which
// is asked again when it comes back. The first row that went otherwise,
// from 1; 0 where none did. Asked of the directory open as `fd`.
int FirstRowAskedOtherwise(int fd) {
  const struct {
    dev_t dev;
    int asked;  // the calls of fstatfs so far
  } rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5},  {6, 6},  {7, 7},  {8, 8}, {1, 8},
              {8, 8}, {9, 9}, {2, 9}, {1, 10}, {1, 10}, {2, 11}, {3, 12}, {5, 12}};
  int at = 0;
  for (const auto& row : rows) {
    ++at;
    uid_t user = 7;
    if (posix::ServerOf(fd, row.dev, &user) != Server::Kernel || user != static_cast<uid_t>(-1) ||
        sys::CallsMade(sys::Call::Fstatfs) != row.asked)
      return at;
  }
  return 0;
}

TEST(Mounts, EightDevicesRemembered) {
  harness::TempDir dir;
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  posix::run.mounts.Forget();
  sys::DisarmAll();
  EXPECT_EQ(FirstRowAskedOtherwise(fd), 0);
  // A device whose kind cannot be told is Unknown, and asked again.
  posix::run.mounts.Forget();
  sys::DisarmAll();
  sys::Arm(sys::Call::Fstatfs, 1, EIO);
  uid_t user;
  EXPECT_EQ(posix::ServerOf(fd, 1, &user), Server::Unknown);
  EXPECT_EQ(posix::ServerOf(fd, 1, &user), Server::Kernel);
  EXPECT_EQ(sys::CallsMade(sys::Call::Fstatfs), 2);
  // The process's own directory is asked through a descriptor of its own.
  char back[4096];
  ASSERT_TRUE(getcwd(back, sizeof back));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  posix::run.mounts.Forget();
  sys::DisarmAll();
  EXPECT_EQ(posix::ServerOf(AT_FDCWD, 1, &user), Server::Kernel);
  EXPECT_EQ(sys::CallsMade(sys::Call::Fstatfs), 1);
  EXPECT_EQ(sys::CallsMade(sys::Call::Openat), 1);
  EXPECT_EQ(sys::CallsMade(sys::Call::Close), 1);
  ASSERT_EQ(chdir(back), 0);
  close(fd);
  sys::DisarmAll();
  posix::run.mounts.Forget();
}

// The same from a process's start, where nothing has been asked yet: in a
// process of its own, which runs this test alone.
TEST(MountsDeathTest, EightDevicesRememberedFromTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        _exit(fd < 0 ? 100 : FirstRowAskedOtherwise(fd));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace horvane::win
