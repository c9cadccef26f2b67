// Starting the program under test, and its helpers, as a user would.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "testing/harness.h"
#include "testing/preview_check.h"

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
#include <optional>
#include <sstream>
#include <stdexcept>

#include "testing/launch_internal.h"

namespace horvane::harness {
namespace {

// Holds the child's standard output and error until it has ended.
struct Capture {
  TempDir dir;
  std::string outPath = dir / "out", errPath = dir / "err";
  void Redirect(const Launch& launch) const {
    int out = -1;
    if (launch.out == Launch::DevFull) {
      out = open("/dev/full", O_WRONLY);
    } else if (launch.out == Launch::ClosedPipe) {
      int ends[2];
      if (pipe(ends) == 0) close(ends[0]), out = ends[1];
      signal(SIGPIPE, SIG_DFL);  // as a shell would leave it
    } else {
      out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    close(out);
    close(err);
  }
  Outcome Wait(pid_t pid) const {
    int status = WaitForProgram(pid);
    return {status, ReadFile(outPath), ReadFile(errPath)};
  }
};

struct Program {
  std::vector<std::string> launcher;
  std::string dir, suffix;
  bool windows = false;
};

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

const Program& TheProgram() {
  static const Program program = [] {
    Program p;
    const char* windowsDir = Setting("HORVANE_TEST_WINDOWS_DIR");
    const char* programDir = Setting("HORVANE_TEST_PROGRAM_DIR");
    const char* launcher = Setting("HORVANE_TEST_LAUNCHER");
    // Each case runs in its own temporary directory, so a relative one
    // would name a different place in each.
    for (const char* name : {"HORVANE_TEST_WINDOWS_DIR", "HORVANE_TEST_PROGRAM_DIR"})
      if (const char* dir = Setting(name); dir && *dir != '/') {
        std::fprintf(stderr, "%s=%s is not an absolute path; give one such as \"$PWD/%s\"\n", name,
                     dir, dir);
        std::exit(2);
      }
    if (windowsDir) {
      p.dir = windowsDir;
      p.suffix = ".exe";
      p.windows = true;
      if (!launcher) launcher = "/usr/bin/wine";
    } else {
      p.dir = programDir ? programDir : HORVANE_BINARY_DIR;
    }
    std::istringstream words(launcher ? launcher : "");
    for (std::string w; words >> w;) p.launcher.push_back(w);
    return p;
  }();
  return program;
}

}  // namespace

std::vector<std::string> Command(const std::string& name, const std::vector<std::string>& args) {
  const Program& p = TheProgram();
  std::vector<std::string> command = p.launcher;
  command.push_back(p.dir + "/" + name + p.suffix);
  if (access(command.back().c_str(), F_OK) != 0)
    ADD_FAILURE() << command.back() << " is missing"
                  << (name == "horvane" ? ""
                                        : ": the programs that the tests launch are built where "
                                          "the build is configured with -DHORVANE_TEST_HELPERS=ON");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The environment of a run: TZ, and for wine its prefix and a locale, which
// decides the program's code page.
std::vector<std::string> Environment(const std::string& tz) {
  std::vector<std::string> env{"TZ=" + tz};
  const char* wineLang = std::getenv("HORVANE_TEST_WINE_LANG");
  if (TheProgram().windows)
    env.push_back(std::string("LANG=") + (wineLang && *wineLang ? wineLang : "ja_JP.UTF-8"));
  for (const char* name : {"WINEPREFIX", "WINEARCH", "WINEDEBUG", "HOME"}) {
    const char* value = std::getenv(name);
    if (value && TheProgram().windows) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// chdir that also reaches a directory whose path is longer than PATH_MAX.
bool ChangeDirectory(const std::string& dir) {
  if (chdir(dir.c_str()) == 0) return true;
  if (errno != ENAMETOOLONG || dir.empty() || dir[0] != '/' || chdir("/") != 0) return false;
  std::istringstream parts(dir.substr(1));
  for (std::string part; std::getline(parts, part, '/');)
    if (!part.empty() && chdir(part.c_str()) != 0) return false;
  return true;
}

// An exit status as a shell reports it: the status, or 128 + the signal.
int StatusOf(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws); }

}  // namespace

pid_t Spawn(const std::vector<std::string>& command, const std::vector<std::string>& env,
            const std::string& dir, const std::function<void()>& setup) {
  std::vector<char*> argv = Pointers(command), envp = Pointers(env);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setup();
    // Only the standard streams go on: whatever else this process has open
    // is not the program's to count against its limits.
    close_range(3, ~0U, 0);
    // As a shell with job control starts a job, whatever the tests were
    // started with (a CI runner may ignore them).
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
    if (!dir.empty() && !ChangeDirectory(dir)) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

namespace {

// A raw pseudo-terminal: its slave's name, and the master to read it by.
// This side keeps the slave open too, so that reading never meets a
// terminal without a writer before the child has opened it.
struct Terminal {
  int master = -1, slaveFd = -1;
  std::string slave;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ptsname(master);
    slaveFd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios t;
    if (slaveFd < 0 || tcgetattr(slaveFd, &t) != 0) throw std::runtime_error("no pseudo-terminal");
    // Raw, so that the bytes arrive exactly as written, with no CR added.
    cfmakeraw(&t);
    tcsetattr(slaveFd, TCSANOW, &t);
  }
  ~Terminal() {
    close(slaveFd);
    close(master);
  }
  void Attach() const {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    close(fd);
  }
  // Everything the child writes until it has ended, and its status.
  std::string ReadUntilEnd(pid_t pid, int* status) const {
    std::string all;
    char buffer[4096];
    for (bool ended = false;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, ended ? 0 : 20) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) all.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (ended) return all;
      int ws;
      if (waitpid(pid, &ws, WNOHANG) == pid) {
        *status = StatusOf(ws);
        ended = true;
      }
    }
  }
};

Outcome ExecOnTerminal(const std::vector<std::string>& command, const std::vector<std::string>& env,
                       const std::string& dir) {
  Terminal terminal;
  pid_t pid = Spawn(command, env, dir, [&] { terminal.Attach(); });
  int status = -1;
  std::string out = terminal.ReadUntilEnd(pid, &status);
  return {status, out, ""};
}

Outcome Exec(const std::vector<std::string>& command, const std::string& dir,
             const Launch& launch = {}) {
  Capture capture;
  std::vector<std::string> env = Environment(launch.tz);
  for (const std::string& entry : launch.env) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(entry);
  }
  if (launch.out == Launch::Terminal) return ExecOnTerminal(command, env, dir);
  return capture.Wait(Spawn(command, env, dir, [&] {
    capture.Redirect(launch);
    struct rlimit limit = {static_cast<rlim_t>(launch.openFiles),
                           static_cast<rlim_t>(launch.openFiles)};
    if (launch.openFiles && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }));
}
}  // namespace

bool OnWindows() { return TheProgram().windows; }

bool Emulated() { return !TheProgram().launcher.empty(); }

std::string RaceShim() {
  return Setting("HORVANE_TEST_PROGRAM_DIR") ? TheProgram().dir + "/librace_shim.so"
                                             : HORVANE_RACE_SHIM;
}

// A run of horvane, started through `prefix`, after its preview where the
// launch allows one: which must leave the tree below `dir` as it was and
// agree with the run.
Outcome RunPreviewed(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                     const std::string& dir, const Launch& launch) {
  auto command = [&](const char* name) {
    std::vector<std::string> words = prefix;
    for (const std::string& word : Command(name, args)) words.push_back(word);
    return words;
  };
  if (!launch.preview || launch.out != Launch::Capture || !launch.env.empty())
    return Exec(command("horvane"), dir, launch);
  // A write of content sets the write and change times, which the
  // snapshot keeps; the contents are not read, which on some file systems
  // would set the access time. A tree that the tests cannot walk whole
  // (too deep, or closed to them) is compared by its output alone.
  std::optional<TreeState> before, unchanged, after;
  auto snapshot = [&](std::optional<TreeState>* into) {
    try {
      *into = Snapshot(dir, false);
    } catch (const std::filesystem::filesystem_error&) {
    }
  };
  snapshot(&before);
  Outcome shown = Exec(command("horvane-preview"), dir, launch);
  snapshot(&unchanged);
  if (before && unchanged) {
    EXPECT_EQ(Changes(*before, *unchanged), "") << "horvane-preview changed the tree";
  }
  Outcome run = Exec(command("horvane"), dir, launch);
  snapshot(&after);
  ExpectPreviewAgrees(shown.out, shown.err, shown.status, run.out, run.err, run.status, dir,
                      launch.tz, unchanged && after ? &*unchanged : nullptr,
                      unchanged && after ? &*after : nullptr);
  return run;
}

Outcome RunPreview(const std::vector<std::string>& args, const std::string& dir,
                   const Launch& launch) {
  return Exec(Command("horvane-preview", args), dir, launch);
}

Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tz) {
  Launch launch;
  launch.tz = tz;
  return RunPreviewed({}, args, dir, launch);
}

Outcome RunProgramWith(const std::vector<std::string>& args, const std::string& dir,
                       const Launch& launch) {
  return RunPreviewed({}, args, dir, launch);
}

Outcome RunWithFault(const std::string& call, int nth, const std::vector<std::string>& args,
                     const std::string& dir, bool preview) {
  std::vector<std::string> all{call, std::to_string(nth)};
  if (preview) all.insert(all.begin(), "--preview");
  all.insert(all.end(), args.begin(), args.end());
  return Exec(Command("horvane_fault_runner", all), dir);
}

ZoneAnswer AskWindowsZone(const std::string& tz, std::int64_t utc) {
  Launch launch;
  launch.tz = tz;
  Outcome o = Exec(Command("zone_probe", {std::to_string(utc)}), "/", launch);
  long offset = 0;
  int history = 0;
  if (o.status != 0 || std::sscanf(o.out.c_str(), "%ld %d", &offset, &history) != 2)
    throw std::runtime_error("zone_probe failed");
  return {offset, history == 1};
}

bool SetWindowsAttributes(const std::string& path, unsigned attributes) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", attributes);
  return Exec(Command("set_attributes", {path, hex}), "/").status == 0;
}

std::vector<std::string> ListedByWindows(const std::string& key, const std::string& dir) {
  Outcome o = Exec(Command("list_key", {key}), dir);
  if (o.status > 1) throw std::runtime_error("list_key failed");
  std::vector<std::string> names;
  for (std::size_t start = 0, end; (end = o.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    // Its standard output is in text mode: each line ends in CR LF.
    names.push_back(o.out.substr(start, end - start - (end > start && o.out[end - 1] == '\r')));
  return names;
}

bool IsRoot() { return geteuid() == 0; }

Outcome RunProgramAsNobody(const std::vector<std::string>& args, const std::string& dir) {
  return RunPreviewed(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}, args, dir,
      Launch{});
}

Outcome RunProgramUnprivileged(const std::vector<std::string>& args, const std::string& dir) {
  return IsRoot() ? RunProgramAsNobody(args, dir) : RunProgram(args, dir);
}

void GiveToRunner(const std::string& path) {
  if (IsRoot() && lchown(path.c_str(), 65534, 65534) != 0)
    throw std::runtime_error("lchown failed: " + path);
}

int StartProgram(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>& env) {
  std::vector<std::string> all = Environment("UTC");
  all.insert(all.end(), env.begin(), env.end());
  return Spawn(Command("horvane", args), all, dir, [] {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    // A process group of its own, as a job-control shell gives each job,
    // whose parent (this process) stays in the session: the kernel discards
    // a stop signal sent to an orphaned group, as the tests may be.
    setpgid(0, 0);
  });
}

int WaitForProgram(int pid) {
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return StatusOf(ws);
}

}  // namespace horvane::harness
