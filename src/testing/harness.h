// Running the program against real files in a scoped temporary directory.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace horvane::testing {

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the built program in `dir` with an environment that holds only TZ.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tz = "UTC");

// The same, as the unprivileged user nobody; only possible as root.
Outcome RunProgramAsNobody(const std::vector<std::string>& args, const std::string& dir);
bool IsRoot();

// Runs the program as a user that file permissions apply to: nobody when the
// tests run as root, the test's own user otherwise. Hand such a run its
// files with GiveToRunner.
Outcome RunProgramUnprivileged(const std::vector<std::string>& args, const std::string& dir);
void GiveToRunner(const std::string& path);

// Runs the program's own code in a forked child, after `prepare` has run
// there (to arm faults, say), so that the child's faults die with it.
Outcome RunInChild(const std::function<void()>& prepare, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& tz = "UTC");

// Instants as seconds and nanoseconds since 1970, in UTC.
struct Instant {
  std::int64_t sec;
  long nsec;
  bool operator==(const Instant& o) const { return sec == o.sec && nsec == o.nsec; }
};
void PrintTo(const Instant& t, std::ostream* os);
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void SetTimes(const std::string& path, Instant atime, Instant mtime);
Instant AccessTime(const std::string& path);
Instant WriteTime(const std::string& path);

// The summary for the given counts, as the program prints it.
std::string Summary(int processed, int skipped, int failed);

}  // namespace horvane::testing
