// Files, times and trees on disk, made and looked at by the tests.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include "testing/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include "testing/summary_text.h"

namespace horvane::harness {
namespace {

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && *t ? t : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(TempRoot()) {}

TempDir::TempDir(const std::string& root) {
  std::string templ = root + "/horvane-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

// Errors go to ec or are ignored, since a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ec;
  // A test may leave directories without rights; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The rights come back before the iterator steps on, so that it can go into the directory.
    // Links are left out because chmod would follow them out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

// GoogleTest calls this to show an Instant in a failed expectation. "?" stands for a time that
// gmtime_r cannot express.
void PrintTo(const Instant& t, std::ostream* os) {
  time_t sec = static_cast<time_t>(t.sec);
  struct tm tm;
  char text[64] = "?";
  if (gmtime_r(&sec, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  *os << text << "." << t.nsec << " UTC";
}

std::int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says, and carries over fields out of range: January
  // 32 becomes February 1.
  return static_cast<std::int64_t>(timegm(&tm));
}

// Reads a file without moving its access time, so that looking changes nothing.
std::string ReadWithoutAccess(const std::string& path) {
  // O_NOATIME is refused to a process that neither owns the file nor has the privilege for it.
  // Such a file reads as "<unreadable>".
  int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return content;
}

namespace {

// Every extended attribute that can be listed, and NTFS's own, by name.
std::string XattrsOf(const std::string& path) {
  char names[4096], value[256];
  ssize_t n = llistxattr(path.c_str(), names, sizeof names);
  std::string list(names, n > 0 ? static_cast<std::size_t>(n) : 0), all;
  // The length is given because the text holds nulls: 22 bytes and 19 bytes, each with its own.
  // The list thus always ends in a null, which the loop below needs to step from name to name.
  list += std::string("system.ntfs_attrib_be\0system.ntfs_crtime\0", 41);
  for (std::size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
    const char* name = list.c_str() + at;
    ssize_t v = lgetxattr(path.c_str(), name, value, sizeof value);
    // A name that cannot be read is left out, such as the NTFS ones on another file system, or a
    // value over 256 bytes.
    if (v >= 0) (all += name) += "=" + std::string(value, static_cast<std::size_t>(v)) + ";";
  }
  return all;
}

}  // namespace

// The times are set last because writing moves them. The content names the path, which ExpectTimes
// checks.
void MakeFile(const std::string& path, Instant t) {
  WriteFile(path, "content of " + path);
  SetTimes(path, t, t);
}

void ExpectTimes(const std::string& path, Instant t) {
  EXPECT_EQ(WriteTime(path), t) << path;
  EXPECT_EQ(AccessTime(path), t) << path;
  EXPECT_EQ(ReadWithoutAccess(path), "content of " + path) << path;
}

// Makes f0, f1 and so on, each holding its own name, through the directory's descriptor and so
// without its path. The descriptor is closed before a failure throws, and the times are set once
// all files are written.
void MakeNumberedFiles(int dirFd, int files, Instant t) {
  for (int i = 0; i < files; ++i) {
    std::string name = "f" + std::to_string(i);
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool written =
        fd >= 0 && write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    if (fd >= 0) close(fd);
    if (!written) throw std::runtime_error("cannot make " + name);
  }
  SetNumberedTimes(dirFd, files, t);
}

void SetNumberedTimes(int dirFd, int files, Instant t) {
  struct timespec ts[2] = {{static_cast<time_t>(t.sec), t.nsec},
                           {static_cast<time_t>(t.sec), t.nsec}};
  for (int i = 0; i < files; ++i)
    if (utimensat(dirFd, ("f" + std::to_string(i)).c_str(), ts, 0) != 0)
      throw std::runtime_error("utimensat failed");
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets a link's own times and not its target's, matching the lstat in AccessTime and WriteTime.
void SetTimes(const std::string& path, Instant atime, Instant mtime) {
  struct timespec ts[2] = {{static_cast<time_t>(atime.sec), atime.nsec},
                           {static_cast<time_t>(mtime.sec), mtime.nsec}};
  if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed: " + path);
}

Instant AccessTime(const std::string& path) {
  struct stat st;
  // {-1, -1} stands for a missing file, so a comparison fails instead of the test throwing.
  if (lstat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_atim.tv_sec, st.st_atim.tv_nsec};
}

Instant WriteTime(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Three bytes out for each byte in covers CP932 to UTF-8, where a one-byte half-width katakana
  // becomes three.
  std::string in = text, out(text.size() * 3 + 1, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error(std::string("not ") + from);
  // dstLeft is the room left unused, so what remains is the text alone.
  out.resize(out.size() - dstLeft);
  return out;
}

std::string OnDisk(const std::string& cp932) {
  return OnWindows() ? Convert("UTF-8", "CP932", cp932) : cp932;
}

// Keys are relative to the root, which must be given without a closing slash for the + 1 to cut
// only the separator. The root itself has no entry, and linked directories are not entered.
TreeState Snapshot(const std::string& root, bool contents) {
  TreeState state;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().string();
    EntryState& s = state[path.substr(root.size() + 1)];
    // Asked first because is_regular_file follows links, and a link to a file would otherwise be
    // recorded with the file's content.
    if (e.is_symlink()) {
      s.content = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file() && contents) {
      s.content = ReadWithoutAccess(path);
    }
    s.atime = AccessTime(path);
    s.mtime = WriteTime(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      s.ctime = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
      s.dev = st.st_dev;
      s.ino = st.st_ino;
      s.mode = st.st_mode;
      s.uid = st.st_uid;
      s.gid = st.st_gid;
      s.size = st.st_size;
    }
    s.xattrs = XattrsOf(path);
  }
  return state;
}

// Returns the paths whose access or write time differs, and fails the test itself on changed
// content, new entries, or missing ones that are not in gone. Other fields, such as mode and
// ctime, are not compared.
std::set<std::string> ChangedTimes(const TreeState& before, const TreeState& after,
                                   const std::set<std::string>& gone) {
  std::set<std::string> changed;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      EXPECT_EQ(gone.count(path), 1u) << "gone: " << path;
      continue;
    }
    EXPECT_EQ(now->second.content, was.content) << "content changed: " << path;
    if (!(now->second.atime == was.atime && now->second.mtime == was.mtime)) changed.insert(path);
  }
  for (const auto& entry : after)
    EXPECT_EQ(before.count(entry.first), 1u) << "new: " << entry.first;
  return changed;
}

// The count includes ".", ".." and the descriptor that opendir holds, so only the difference
// between two calls has meaning. -1 means that /proc could not be read.
int OpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

bool LeaseFree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A write lease is granted only while nothing else has the file open. EINVAL comes from file
  // systems without leases and counts as free.
  bool free = fcntl(fd, F_SETLEASE, F_WRLCK) == 0 || errno == EINVAL;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  return free;
}

std::string Summary(int processed, int skipped, int failed) {
  return testing_text::SummaryFor(processed, skipped, failed);
}

}  // namespace horvane::harness
