// The Linux backend in-process on a file system that keeps Windows' own
// attributes and creation time (NTFS through ntfs-3g), and on one that keeps
// none: what each file is told as, what its times become, and how often
// the file system is asked.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/calendar.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/windows_attributes.h"
#include "platform/seam.h"
#include "testing/harness.h"

namespace horvane::win {
namespace {

namespace sys = posix::sys;

const FileStamp noon =
    StampOf(static_cast<std::uint64_t>(UnixEpochInTicks + harness::Noon.sec * TicksPerSecond));
const std::uint64_t created = UnixEpochInTicks + 1000000000ull * TicksPerSecond;

class OnNtfs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    for (const auto& [name, attributes] : files) {
      harness::MakeFile(disk / name);
      harness::SetNtfsAttributes(disk / name, attributes);
      harness::SetNtfsCreationTime(disk / name, created);
    }
    // As on a disk that Windows wrote, the files were made in another mount.
    disk.Remount();
    ASSERT_TRUE(SetCurrentDirectoryA(disk.path().c_str()));
  }
  void TearDown() override {
    sys::DisarmAll();
    posix::run.Reset();
    // ntfs-3g shows every directory writable by anyone, so they were listed
    // the careful way, through the /proc that the check keeps open.
    posix::run.proc = {};
  }
  // Each file and the attributes Windows gave it: plain (archive), hidden,
  // read-only, system, temporary, and read-only among others.
  const std::map<std::string, unsigned> files = {{"a", 0x20}, {"h", 0x22},  {"r", 0x01},
                                                 {"s", 0x24}, {"t", 0x120}, {"x", 0x23}};
  harness::NtfsMount disk;
};

// The scan skips what is read-only, system or temporary and processes what
// is hidden, as on Windows, although ntfs-3g shows every file with mode 0777.
TEST_F(OnNtfs, FilesToldWithTheirWindowsAttributes) {
  const DWORD told = AttributeReadOnly | AttributeHidden | AttributeSystem | AttributeTemporary;
  WIN32_FIND_DATAA e;
  SearchHandle search = FindFirstFileA("*", &e);
  ASSERT_NE(search, InvalidHandle);
  int seen = 0;
  do {
    auto it = files.find(e.cFileName);
    if (it == files.end()) continue;
    ++seen;
    EXPECT_EQ(e.dwFileAttributes & told, it->second & told) << e.cFileName;
  } while (FindNextFileA(search, &e));
  EXPECT_EQ(ListingEnd(search), Outcome::Done);
  FindClose(search);
  EXPECT_EQ(seen, 6);
  // Asked once a file, on each file's own descriptor.
  EXPECT_EQ(sys::CallsMade(sys::Call::Fgetxattr), 6);
}

// All three times become the one instant, the creation time too, set on
// the descriptor that was checked, and the disk keeps them.
TEST_F(OnNtfs, CreationTimeSetWithTheOthers) {
  WIN32_FIND_DATAA e;
  SearchHandle search = FindFirstFileA("a", &e);
  ASSERT_NE(search, InvalidHandle);
  FileHandle file =
      CreateFileA("a", GenericWrite, 0, nullptr, OpenExisting, AttributeArchive, nullptr);
  ASSERT_NE(file, InvalidHandle);
  EXPECT_TRUE(SetFileTime(file, &noon, &noon, &noon));
  EXPECT_TRUE(CloseHandle(file));
  FindClose(search);
  EXPECT_EQ(harness::NtfsCreationTime(disk / "a"), TicksOf(noon));
  harness::ExpectTimes(disk / "a", harness::Noon);
  // Without a creation time to set, it stays.
  search = FindFirstFileA("h", &e);
  file = CreateFileA("h", GenericWrite, 0, nullptr, OpenExisting, AttributeArchive, nullptr);
  ASSERT_NE(file, InvalidHandle);
  EXPECT_TRUE(SetFileTime(file, nullptr, &noon, &noon));
  EXPECT_TRUE(CloseHandle(file));
  FindClose(search);
  posix::run.Reset();
  posix::run.proc = {};
  disk.Remount();
  EXPECT_EQ(harness::NtfsCreationTime(disk / "a"), TicksOf(noon));
  harness::ExpectTimes(disk / "a", harness::Noon);
  EXPECT_EQ(harness::NtfsCreationTime(disk / "h"), created);
  harness::ExpectTimes(disk / "h", harness::Noon);
}

// A creation time that cannot be set fails the file; a file system that
// turns out to keep none to set is remembered as such, and its files keep
// their other times. Attributes that cannot be told fail the file, and
// running out of descriptors or memory then fails the listing.
TEST_F(OnNtfs, WhatCannotBeToldOrSet) {
  const struct {
    sys::Call call;
    int error;
    bool set;          // SetFileTime answers true
    int creationSets;  // calls of fsetxattr for the two files
  } rows[] = {
      {sys::Call::Fsetxattr, EIO, false, 2},
      {sys::Call::Fsetxattr, EACCES, false, 2},
      {sys::Call::Fsetxattr, ENOTSUP, true, 1},
      {sys::Call::Fsetxattr, ENODATA, true, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.error));
    posix::run.Reset();
    ASSERT_TRUE(SetCurrentDirectoryA(disk.path().c_str()));
    sys::DisarmAll();
    sys::Arm(row.call, 1, row.error);
    for (const char* name : {"a", "h"}) {
      WIN32_FIND_DATAA e;
      SearchHandle search = FindFirstFileA(name, &e);
      ASSERT_NE(search, InvalidHandle);
      FileHandle file =
          CreateFileA(name, GenericWrite, 0, nullptr, OpenExisting, AttributeArchive, nullptr);
      ASSERT_NE(file, InvalidHandle);
      EXPECT_EQ(SetFileTime(file, &noon, &noon, &noon) != 0, name[0] == 'h' || row.set) << name;
      EXPECT_TRUE(CloseHandle(file));
      FindClose(search);
    }
    EXPECT_EQ(sys::CallsMade(sys::Call::Fsetxattr), row.creationSets);
  }
  for (int error : {EIO, EMFILE}) {
    SCOPED_TRACE(std::to_string(error));
    posix::run.Reset();
    ASSERT_TRUE(SetCurrentDirectoryA(disk.path().c_str()));
    sys::DisarmAll();
    sys::Arm(sys::Call::Fgetxattr, 2, error);
    WIN32_FIND_DATAA e;
    SearchHandle search = FindFirstFileA("*", &e);
    ASSERT_NE(search, InvalidHandle);
    bool failedOne = false;
    do {
      if (e.dwFileAttributes & AttributeDirectory) continue;
      FileHandle file = CreateFileA(e.cFileName, GenericWrite, 0, nullptr, OpenExisting,
                                    AttributeArchive, nullptr);
      if (file == InvalidHandle) {
        failedOne = true;
        EXPECT_EQ(errno, error);
      } else {
        CloseHandle(file);
      }
    } while (FindNextFileA(search, &e));
    EXPECT_EQ(ListingEnd(search), error == EMFILE ? Outcome::Stop : Outcome::Done);
    EXPECT_EQ(failedOne, error != EMFILE);
    FindClose(search);
  }
}

// Where the file system keeps nothing of Windows', that is told by the
// first file, and no other file of it is asked.
TEST(NotNtfs, AskedOnceForTheDevice) {
  harness::TempDir dir;
  for (const char* name : {"a", "b", "c"}) harness::MakeFile(dir / name);
  ASSERT_EQ(chmod((dir / "b").c_str(), 0444), 0);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  sys::DisarmAll();
  WIN32_FIND_DATAA e;
  SearchHandle search = FindFirstFileA("*", &e);
  ASSERT_NE(search, InvalidHandle);
  std::map<std::string, DWORD> told;
  do {
    told[e.cFileName] = e.dwFileAttributes;
  } while (FindNextFileA(search, &e));
  FindClose(search);
  EXPECT_EQ(sys::CallsMade(sys::Call::Fgetxattr), 1);
  EXPECT_EQ(told["a"], AttributeNormal);
  EXPECT_EQ(told["b"], AttributeReadOnly);
  FileHandle file =
      CreateFileA("c", GenericWrite, 0, nullptr, OpenExisting, AttributeArchive, nullptr);
  ASSERT_NE(file, InvalidHandle);
  EXPECT_TRUE(SetFileTime(file, &noon, &noon, &noon));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(sys::CallsMade(sys::Call::Fsetxattr), 0);
  posix::run.Reset();
}

// The devices told are remembered eight at a time; a ninth takes the place
// of the oldest, which is asked again when it comes back.
TEST(NotNtfs, EightDevicesRemembered) {
  harness::TempDir dir;
  harness::MakeFile(dir / "f");
  int fd = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  posix::run.devices.Forget();
  sys::DisarmAll();
  const struct {
    dev_t dev;
    int asked;  // the calls of fgetxattr so far
  } rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
              {8, 8}, {1, 8}, {8, 8}, {9, 9}, {2, 9}, {1, 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dev);
    DWORD attributes = AttributeNormal;
    bool creation = true;
    EXPECT_EQ(posix::AddWindowsAttributes(fd, row.dev, &attributes, &creation), 0);
    EXPECT_FALSE(creation);
    EXPECT_EQ(sys::CallsMade(sys::Call::Fgetxattr), row.asked);
  }
  close(fd);
  posix::run.devices.Forget();
}

}  // namespace
}  // namespace horvane::win
