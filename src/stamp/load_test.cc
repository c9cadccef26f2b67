// Large runs, for exact counts and times at scale. Long: they run only with
// HORVANE_LONG_TESTS=1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/harness.h"

namespace horvane {
namespace {

using harness::Instant;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::Summary;
using harness::TempDir;
using harness::Utc;

bool LongTestsWanted() {
  const char* v = std::getenv("HORVANE_LONG_TESTS");
  return v && std::string(v) == "1";
}

void MakeEmptyFile(int dirFd, const std::string& name) {
  int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + name);
  struct timespec ts[2] = {{Old.sec, Old.nsec}, {Old.sec, Old.nsec}};
  futimens(fd, ts);
  close(fd);
}

// Counts the files below `dir` whose write and access times are both `t`.
int FilesAt(const std::string& dir, Instant t) {
  int n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string p = e.path().string();
    n += harness::WriteTime(p) == t && harness::AccessTime(p) == t;
  }
  return n;
}

TEST(Load, HundredThousandFilesInOneDirectory) {
  if (!LongTestsWanted()) GTEST_SKIP() << "long: set HORVANE_LONG_TESTS=1";
  const int files = 100000;
  TempDir dir;
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < files; ++i) MakeEmptyFile(fd, "f" + std::to_string(i));
  close(fd);
  Outcome o = harness::RunProgram({"*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(files, 0, 0));
  EXPECT_EQ(FilesAt(dir.path(), Noon), files);
}

// 4 + 16 + ... + 65536 directories below the top, one file in each and in
// the top: the deepest level, 8, is processed, and nothing is missed.
void MakeTree(int dirFd, int level, int* files) {
  MakeEmptyFile(dirFd, "f");
  ++*files;
  if (level == 8) return;
  for (int i = 0; i < 4; ++i) {
    std::string name = "d" + std::to_string(i);
    if (mkdirat(dirFd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed: " + name);
    int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    MakeTree(sub, level + 1, files);
    close(sub);
  }
}

TEST(Load, TreeEightDeepWithFanOutFour) {
  if (!LongTestsWanted()) GTEST_SKIP() << "long: set HORVANE_LONG_TESTS=1";
  TempDir dir;
  int files = 0;
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  MakeTree(fd, 0, &files);
  close(fd);
  ASSERT_EQ(files, 87381);
  Outcome o = harness::RunProgram({"-d", "*"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(files, 0, 0));
  EXPECT_EQ(FilesAt(dir.path(), Noon), files);
}

}  // namespace
}  // namespace horvane
