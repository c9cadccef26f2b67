#include "testing/preview_check.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include "testing/harness.h"

namespace horvane::harness {
namespace {

// The local date and time of day of an instant in zone `tz`, as a preview
// writes them: "2024-05-17" and "12:00:00.000".
std::pair<std::string, std::string> LocalOf(const struct timespec& at, const std::string& tz) {
  const char* was = std::getenv("TZ");
  std::string saved = was ? was : "";
  setenv("TZ", tz.c_str(), 1);
  tzset();
  struct tm t;
  localtime_r(&at.tv_sec, &t);
  if (was)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03ld", t.tm_hour, t.tm_min, t.tm_sec,
                at.tv_nsec / 1000000);
  return {date, time};
}

// The path a line names, as Linux finds it from `dir`; empty for one on
// a drive of wine's other than Z:, the root, whose place is not told.
std::string OnDisk(std::string path, const std::string& dir) {
  if (OnWindows()) {
    for (char& c : path)
      if (c == '\\') c = '/';
    for (const char* verbatim : {"//?/", "//./"})
      if (path.rfind(verbatim, 0) == 0) path.erase(0, 4);
    if (path.size() >= 2 && path[1] == ':')
      return path[0] == 'Z' || path[0] == 'z' ? path.substr(2) : "";
  }
  return path[0] == '/' ? path : dir + "/" + path;
}

}  // namespace

std::string Changes(const TreeState& before, const TreeState& after) {
  std::string changes;
  for (const auto& [path, was] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changes += path + ": gone\n";
      continue;
    }
    const EntryState& now = it->second;
    bool listed = S_ISDIR(now.mode) && S_ISDIR(was.mode);
    if (now.ino != was.ino || now.mode != was.mode || now.uid != was.uid || now.gid != was.gid ||
        now.size != was.size || !(now.mtime == was.mtime) || !(listed || now.atime == was.atime) ||
        !(now.ctime == was.ctime) || now.content != was.content || now.xattrs != was.xattrs)
      changes += path + ": changed\n";
  }
  for (const auto& entry : after)
    if (!before.count(entry.first)) changes += entry.first + ": new\n";
  return changes;
}

void ExpectPreviewAgrees(const std::string& shownOut, const std::string& shownErr, int shownStatus,
                         const std::string& runOut, const std::string& runErr, int runStatus,
                         const std::string& dir, const std::string& tz, const TreeState* before,
                         const TreeState* after) {
  SCOPED_TRACE("the preview showed:\n" + shownOut);
  EXPECT_EQ(shownStatus, runStatus);
  EXPECT_EQ(shownErr, runErr);
  std::vector<ShownLine> lines;
  ASSERT_TRUE(ShownLines(shownOut, runOut, &lines)) << "the run's output was:\n" << runOut;
  if (!before || !after) return;
  std::set<std::pair<std::uint64_t, std::uint64_t>> retimed;
  // The said time is the zone's as Linux reads it, which a Windows build
  // keeps only for UTC: wine has rules of its own for other years.
  bool timesComparable = !OnWindows() || tz == "UTC";
  for (const ShownLine& line : lines) {
    std::size_t arrow = line.why.find(" -> ");
    if (line.NewTime().empty()) continue;
    struct stat st;
    std::string path = OnDisk(line.path, dir);
    if (path.empty()) continue;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    retimed.insert({st.st_dev, st.st_ino});
    if (!timesComparable) continue;
    auto [date, time] = LocalOf(st.st_mtim, tz);
    EXPECT_EQ(line.NewTime(), time) << line.path;
    std::string own = line.why.substr(0, arrow);
    std::size_t space = own.rfind(' '), start = own.rfind(' ', space - 1) + 1;
    EXPECT_EQ(own.substr(start, space - start), date) << line.path;
    EXPECT_TRUE(st.st_atim.tv_sec == st.st_mtim.tv_sec && st.st_atim.tv_nsec == st.st_mtim.tv_nsec)
        << line.path;
  }
  for (const auto& [path, now] : *after) {
    auto it = before->find(path);
    if (!S_ISREG(now.mode) || it == before->end()) continue;
    bool timesChanged = !(now.mtime == it->second.mtime && now.atime == it->second.atime);
    if (timesChanged) {
      EXPECT_TRUE(retimed.count({now.dev, now.ino})) << path << " was re-timed, but not shown so";
    }
  }
}

}  // namespace horvane::harness
