#include "testing/harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/run.h"
#include "stamp/summary.h"

namespace horvane::testing {
namespace {

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// Holds the child's standard output and error until it has ended.
struct Capture {
  TempDir dir;
  std::string outPath = dir / "out", errPath = dir / "err";
  void Redirect() const {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    close(out);
    close(err);
  }
  Outcome Wait(pid_t pid) const {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0) {
    }
    int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return {status, ReadFile(outPath), ReadFile(errPath)};
  }
};

Outcome Exec(const std::vector<std::string>& command, const std::string& dir,
             const std::string& tz) {
  Capture capture;
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string tzEntry = "TZ=" + tz;
  char* envp[] = {const_cast<char*>(tzEntry.c_str()), nullptr};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    capture.Redirect();
    if (chdir(dir.c_str()) != 0) _exit(125);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  return capture.Wait(pid);
}

}  // namespace

TempDir::TempDir() {
  std::string templ = TempRoot() + "/horvane-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may leave directories without rights; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tz) {
  std::vector<std::string> command{HORVANE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return Exec(command, dir, tz);
}

bool IsRoot() { return geteuid() == 0; }

Outcome RunProgramAsNobody(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> command{
      "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", HORVANE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return Exec(command, dir, "UTC");
}

Outcome RunProgramUnprivileged(const std::vector<std::string>& args, const std::string& dir) {
  return IsRoot() ? RunProgramAsNobody(args, dir) : RunProgram(args, dir);
}

void GiveToRunner(const std::string& path) {
  if (IsRoot() && lchown(path.c_str(), 65534, 65534) != 0)
    throw std::runtime_error("lchown failed: " + path);
}

Outcome RunInChild(const std::function<void()>& prepare, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& tz) {
  Capture capture;
  std::vector<const char*> argv{"horvane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    capture.Redirect();
    if (chdir(dir.c_str()) != 0) _exit(125);
    setenv("TZ", tz.c_str(), 1);
    tzset();
    prepare();
    RunHorvane(static_cast<int>(argv.size()), argv.data());
  }
  return capture.Wait(pid);
}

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
  return static_cast<std::int64_t>(timegm(&tm));
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void SetTimes(const std::string& path, Instant atime, Instant mtime) {
  struct timespec ts[2] = {{static_cast<time_t>(atime.sec), atime.nsec},
                           {static_cast<time_t>(mtime.sec), mtime.nsec}};
  if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed: " + path);
}

Instant AccessTime(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_atim.tv_sec, st.st_atim.tv_nsec};
}

Instant WriteTime(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string Summary(int processed, int skipped, int failed) {
  std::string s = "\n";
  auto line = [&](int n, const char* text) {
    if (n != 0) s += SummaryPrefix + std::to_string(n) + text;
  };
  line(processed, MsgProcessed);
  line(skipped, MsgSkipped);
  line(failed, MsgFailed);
  return s;
}

}  // namespace horvane::testing
