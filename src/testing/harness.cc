/*
 * Starts the program under test and its helpers as child processes and collects what they leave:
 * exit status, output, files and times. TheProgram settles once, from the environment, which build
 * is meant; Command and Environment turn that into the words and variables that Spawn hands to
 * execve. Exec ties these together with an output channel, either the files of Capture or the
 * pseudo-terminal of Terminal, and the Run functions are thin layers over it. Helper processes
 * that must act during a test report "ready" on a pipe before their constructor returns. The
 * remaining functions build files with known times and compare trees before and after a run.
 */
#include "testing/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
  // An empty TMPDIR counts as unset; otherwise the template would start at the root directory.
  return t && *t ? t : "/tmp";
}

// Holds the child's standard output and error until it has ended.
struct Capture {
  // dir has to stay the first member: the two paths below are built from it, and members are
  // initialised in the order they are declared.
  TempDir dir;
  std::string outPath = dir / "out", errPath = dir / "err";
  // Runs in the forked child before execve. Failures leave through _exit with 126, which skips the
  // exit handlers and stream buffers copied from the test process.
  void Redirect(const Launch& launch) const {
    int out = -1;
    if (launch.out == Launch::DevFull) {
      // Each write to /dev/full fails with ENOSPC, as on a full disk.
      out = open("/dev/full", O_WRONLY);
    } else if (launch.out == Launch::ClosedPipe) {
      int ends[2];
      // With the read end closed, nobody can read what the program writes, so its writes meet a
      // broken pipe. If pipe fails, out stays -1 and the check below ends the child.
      if (pipe(ends) == 0) close(ends[0]), out = ends[1];
      // An ignored signal stays ignored across execve, so the default is restored here. A program
      // that then dies of SIGPIPE is reported as 128 + 13 = 141.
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
    // The files are read after the child has ended, so they hold its whole output. Files also
    // cannot fill up as a pipe would, which could block the child while this side waits.
    int status = WaitForProgram(pid);
    return {status, ReadFile(outPath), ReadFile(errPath)};
  }
};

struct Program {
  std::vector<std::string> launcher;
  std::string dir, suffix;
  bool windows = false;
};

// Treats a variable that is set but empty as if it were not set.
const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

const Program& TheProgram() {
  // The lambda runs on the first call and its result is kept, so later changes to these variables
  // in the test process have no effect.
  static const Program program = [] {
    Program p;
    const char* windowsDir = Setting("HORVANE_TEST_WINDOWS_DIR");
    const char* programDir = Setting("HORVANE_TEST_PROGRAM_DIR");
    const char* launcher = Setting("HORVANE_TEST_LAUNCHER");
    // The Windows directory takes precedence when both directories are set.
    if (windowsDir) {
      p.dir = windowsDir;
      p.suffix = ".exe";
      p.windows = true;
      if (!launcher) launcher = "/usr/bin/wine";
    } else {
      p.dir = programDir ? programDir : HORVANE_BINARY_DIR;
    }
    // The launcher is split at white space, with no quoting: "qemu-arm-static -L
    // /usr/arm-linux-gnueabihf" gives three words. With no launcher the list stays empty, which
    // Emulated reads as a native run.
    std::istringstream words(launcher ? launcher : "");
    for (std::string w; words >> w;) p.launcher.push_back(w);
    return p;
  }();
  return program;
}

std::vector<std::string> Command(const std::string& name, const std::vector<std::string>& args) {
  const Program& p = TheProgram();
  // The launcher's words go first, so a Windows run becomes /usr/bin/wine, then the .exe path,
  // then the arguments. Without a launcher the program's own path is the first word.
  std::vector<std::string> command = p.launcher;
  command.push_back(p.dir + "/" + name + p.suffix);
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
    // These are passed on for Windows builds alone; a native program sees TZ and whatever the
    // Launch adds.
    if (value && TheProgram().windows) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  // The pointers borrow from `strings`, which must outlive the result and stay unchanged. execve
  // does not write through them, so the const_cast is harmless, and it needs the null entry that
  // ends the list.
  for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// chdir that also reaches a directory whose path is longer than PATH_MAX.
bool ChangeDirectory(const std::string& dir) {
  if (chdir(dir.c_str()) == 0) return true;
  // The slow way is for absolute paths that are too long for a single call. A failure part of the
  // way leaves the process in some directory in between; the child that calls this exits then.
  if (errno != ENAMETOOLONG || dir.empty() || dir[0] != '/' || chdir("/") != 0) return false;
  std::istringstream parts(dir.substr(1));
  // Going down one component at a time keeps each chdir short. "/a//b" yields "a", "" and "b", and
  // the empty part is skipped.
  for (std::string part; std::getline(parts, part, '/');)
    if (!part.empty() && chdir(part.c_str()) != 0) return false;
  return true;
}

// An exit status as a shell reports it: the status, or 128 + the signal.
int StatusOf(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws); }

// Starts `command` with exactly the environment `env`, in `dir` unless it is
// empty, and with only the standard streams open. In the child, `setup`
// runs first: it sets up those streams, or does the child's whole work and
// never returns.
pid_t Spawn(
    const std::vector<std::string>& command, const std::vector<std::string>& env,
    const std::string& dir, const std::function<void()>& setup = [] {}) {
  std::vector<char*> argv = Pointers(command), envp = Pointers(env);
  // fork copies unwritten stdio buffers too; flushing first leaves nothing in the child's copy
  // that could appear twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // setup must come before the closing below: it needs descriptors such as pipe ends numbered 3
    // and up, and what it has copied onto 0, 1 or 2 survives.
    setup();
    // Only the standard streams go on: whatever else this process has open
    // is not the program's to count against its limits.
    close_range(3, ~0U, 0);
    // As a shell with job control starts a job, whatever the tests were
    // started with (a CI runner may ignore them).
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
    // The child's own failures have statuses apart: 125 for the directory, 126 for the streams or
    // limits, and 127 when execve fails.
    if (!dir.empty() && !ChangeDirectory(dir)) _exit(125);
    // execve does not search PATH, so the first word, launcher included, has to be a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A raw pseudo-terminal: its slave's name, and the master to read it by.
// This side keeps the slave open too, so that reading never meets a
// terminal without a writer before the child has opened it.
struct Terminal {
  int master = -1, slaveFd = -1;
  std::string slave;
  Terminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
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
    // A new session has no controlling terminal, so opening the slave next, without O_NOCTTY,
    // makes it the child's. Standard input is left as it was.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    close(fd);
  }
  // Everything the child writes until it has ended, and its status.
  std::string ReadUntilEnd(pid_t pid, int* status) const {
    std::string all;
    char buffer[4096];
    // While the child runs, each round waits up to 20 ms for output and asks after the child when
    // none came. Once it has ended, the loop goes on with a timeout of 0 until the terminal is
    // empty. That picks up bytes written between the last empty poll and the child's end, which
    // returning at once would lose.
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
  // Attach runs in the child; the parent keeps its own descriptors for master and slave until
  // `terminal` goes out of scope.
  pid_t pid = Spawn(command, env, dir, [&] { terminal.Attach(); });
  int status = -1;
  std::string out = terminal.ReadUntilEnd(pid, &status);
  // Both streams arrive mixed on the one terminal, so they are returned as `out` and the error
  // text is empty.
  return {status, out, ""};
}

Outcome Exec(const std::vector<std::string>& command, const std::string& dir,
             const Launch& launch = {}) {
  Capture capture;
  std::vector<std::string> env = Environment(launch.tz);
  for (const std::string& entry : launch.env) {
    // The name keeps its "=", so "TZ=Asia/Tokyo" looks for "TZ=" and replaces "TZ=UTC" without
    // touching a variable such as TZDIR. An entry must contain "=": without it the name is empty
    // and matches all variables.
    std::string name = entry.substr(0, entry.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(entry);
  }
  if (launch.out == Launch::Terminal) return ExecOnTerminal(command, env, dir);
  return capture.Wait(Spawn(command, env, dir, [&] {
    capture.Redirect(launch);
    // Soft and hard limit are both lowered, so an unprivileged program cannot raise its limit
    // again. This comes after Redirect, whose own opens are thus not limited, and 0 leaves the
    // limits alone.
    struct rlimit limit = {static_cast<rlim_t>(launch.openFiles),
                           static_cast<rlim_t>(launch.openFiles)};
    if (launch.openFiles && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }));
}

}  // namespace

TempDir::TempDir() {
  // The buffer must be writable, because mkdtemp puts the final name in place of the X's.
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
    // The rights are restored before increment, which is when the iterator enters the directory,
    // so the walk can go on below it. Links are left out because chmod would change their targets.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  // ec takes any error, so a failed removal leaves files behind rather than throwing from the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

bool OnWindows() { return TheProgram().windows; }

// The test is whether there is a launcher at all, so any command set as launcher counts as
// emulation.
bool Emulated() { return !TheProgram().launcher.empty(); }

std::string RaceShim() {
  // A preloaded library has to match the machine type of the program, so a program directory
  // brings its own shim. Otherwise the path fixed at build time is used.
  return Setting("HORVANE_TEST_PROGRAM_DIR") ? TheProgram().dir + "/librace_shim.so"
                                             : HORVANE_RACE_SHIM;
}

Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tz) {
  Launch launch;
  launch.tz = tz;
  return Exec(Command("horvane", args), dir, launch);
}

Outcome RunProgramWith(const std::vector<std::string>& args, const std::string& dir,
                       const Launch& launch) {
  return Exec(Command("horvane", args), dir, launch);
}

Outcome RunWithFault(const std::string& call, int nth, const std::vector<std::string>& args,
                     const std::string& dir) {
  // The runner expects the call and its number ahead of the program's arguments: call
  // "SetFileTime", nth 2 and args {"a.txt"} become "SetFileTime 2 a.txt".
  std::vector<std::string> all{call, std::to_string(nth)};
  all.insert(all.end(), args.begin(), args.end());
  return Exec(Command("horvane_fault_runner", all), dir);
}

ZoneAnswer AskWindowsZone(const std::string& tz, std::int64_t utc) {
  Launch launch;
  launch.tz = tz;
  Outcome o = Exec(Command("zone_probe", {std::to_string(utc)}), "/", launch);
  long offset = 0;
  int history = 0;
  // The helper must print two numbers, the offset in seconds and a flag: "32400 1" becomes {32400,
  // true}. A failed run or fewer numbers throws, so that a broken helper is not taken for an
  // offset of 0.
  if (o.status != 0 || std::sscanf(o.out.c_str(), "%ld %d", &offset, &history) != 2)
    throw std::runtime_error("zone_probe failed");
  return {offset, history == 1};
}

bool SetWindowsAttributes(const std::string& path, unsigned attributes) {
  char hex[16];
  // The value is passed in hexadecimal without a 0x prefix, so 33 is sent as "21". A 32-bit value
  // needs at most 8 digits, which fits the buffer.
  std::snprintf(hex, sizeof hex, "%x", attributes);
  return Exec(Command("set_attributes", {path, hex}), "/").status == 0;
}

bool IsRoot() { return geteuid() == 0; }

Outcome RunProgramAsNobody(const std::vector<std::string>& args, const std::string& dir) {
  // Changing the user alone would keep root's supplementary groups, which could still open files
  // to the program; --clear-groups drops them. The "--" ends setpriv's own options.
  std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "--"};
  // setpriv comes before the launcher, if there is one, so that the launcher runs without root's
  // rights as well.
  for (const std::string& word : Command("horvane", args)) command.push_back(word);
  return Exec(command, dir);
}

Outcome RunProgramUnprivileged(const std::vector<std::string>& args, const std::string& dir) {
  return IsRoot() ? RunProgramAsNobody(args, dir) : RunProgram(args, dir);
}

void GiveToRunner(const std::string& path) {
  // The id is the one RunProgramAsNobody switches to. When the tests are not root, the program
  // runs as the same user and there is nothing to hand over. lchown changes a link itself, not its
  // target.
  if (IsRoot() && lchown(path.c_str(), 65534, 65534) != 0)
    throw std::runtime_error("lchown failed: " + path);
}

namespace {

// Waits for a line from the child on `fd`, then closes it.
bool ToldReady(int fd) {
  // Reads one byte at a time until "ready" has appeared, whatever came before it. A helper that
  // dies early closes its end and the read returns 0, giving false instead of a hang; for that the
  // caller must have closed its own copy of the write end.
  std::string said;
  char c;
  while (said.find("ready") == std::string::npos && read(fd, &c, 1) == 1) said += c;
  close(fd);
  return said.find("ready") != std::string::npos;
}

// Opens and closes every entry of the current directory, over and over,
// saying "ready" after the first pass.
[[noreturn]] void OpenEverythingForever(int readyFd) {
  for (bool first = true;; first = false) {
    DIR* d = opendir(".");
    if (!d) _exit(1);
    while (struct dirent* e = readdir(d)) {
      // O_NONBLOCK keeps the loop from getting stuck on a FIFO that has no writer. Entries that
      // cannot be opened are passed over.
      int fd = open(e->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    closedir(d);
    if (first && (write(readyFd, "ready", 5) != 5 || close(readyFd) != 0)) _exit(1);
  }
}

}  // namespace

HeldOpen::HeldOpen(const std::string& path, bool forWriting) {
  if (!OnWindows()) {
    // In a native run the descriptor in this process holds the file; no helper is started and pid_
    // stays -1.
    fd_ = open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    held_ = fd_ >= 0;
    return;
  }
  // A Windows helper holds it with share mode 0 and says so on its output.
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other programs started while the object lives. The
  // copies that dup2 makes in the child do not carry the flag, so the helper keeps its input and
  // output.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Spawn(Command("hold_open", {path, forWriting ? "w" : "r"}), Environment("UTC"), "", [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
  });
  // The helper's ends are closed on this side. An open out[1] here would leave ToldReady waiting
  // forever if the helper died without a word.
  close(in[0]);
  close(out[1]);
  // The write end of the helper's input stays open for the life of the object, and the destructor
  // closes it.
  fd_ = in[1];
  held_ = ToldReady(out[0]);
}

HeldOpen::~HeldOpen() {
  // The close comes first because it gives the helper the end of its input. Waiting first could
  // last forever, with the helper waiting for that end in turn.
  if (fd_ >= 0) close(fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

BusyOpener::BusyOpener(const std::string& dir) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  // In a native run the setup function does the work itself and never returns, so the open_loop
  // command is not executed. For Windows it just connects the output, and execve starts the
  // helper.
  pid_ = Spawn(Command("open_loop", {dir}), Environment("UTC"), "", [&] {
    close(ready[0]);
    if (!OnWindows()) {
      if (chdir(dir.c_str()) != 0) _exit(1);
      OpenEverythingForever(ready[1]);
    }
    dup2(ready[1], 1);
  });
  // With this copy closed, the child holds the last write end, so its death ends the wait for
  // "ready".
  close(ready[1]);
  running_ = ToldReady(ready[0]);
}

BusyOpener::~BusyOpener() {
  // The guard matters: kill with a pid of -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // The loop has no end of its own, hence SIGKILL; waitpid then collects the child so that no
  // zombie stays behind.
  waitpid(pid_, nullptr, 0);
}

int StartProgram(const std::vector<std::string>& args, const std::string& dir) {
  // The program's output is discarded and its zone is UTC. The pid returned must be collected with
  // WaitForProgram, or the ended child remains a zombie.
  return Spawn(Command("horvane", args), Environment("UTC"), dir, [] {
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
  // A signal that arrives during the wait makes waitpid fail with EINTR, and the wait starts
  // again. WUNTRACED is not given, so a child that is merely stopped does not end it.
  while (waitpid(pid, &ws, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return StatusOf(ws);
}

void PrintTo(const Instant& t, std::ostream* os) {
  time_t sec = static_cast<time_t>(t.sec);
  struct tm tm;
  char text[64] = "?";
  if (gmtime_r(&sec, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  *os << text << "." << t.nsec << " UTC";
}

std::int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  // The fields not set below must be zero, tm_isdst among them. timegm also carries values out of
  // range, so day 32 of January becomes 1 February.
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

// Reads a file without moving its access time, so that looking changes nothing.
std::string ReadWithoutAccess(const std::string& path) {
  // O_NOATIME is refused for a file that belongs to someone else unless the caller is privileged;
  // the result is then the marker, not an exception.
  int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return content;
}

void MakeFile(const std::string& path, Instant t) {
  WriteFile(path, "content of " + path);
  SetTimes(path, t, t);
}

void ExpectTimes(const std::string& path, Instant t) {
  EXPECT_EQ(WriteTime(path), t) << path;
  EXPECT_EQ(AccessTime(path), t) << path;
  EXPECT_EQ(ReadWithoutAccess(path), "content of " + path) << path;
}

void MakeNumberedFiles(int dirFd, int files, Instant t) {
  for (int i = 0; i < files; ++i) {
    std::string name = "f" + std::to_string(i);
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A short write counts as a failure too: "f12" has to be written as exactly 3 bytes.
    bool written =
        fd >= 0 && write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    if (fd >= 0) close(fd);
    if (!written) throw std::runtime_error("cannot make " + name);
  }
  // The times are set in a second pass, after all the writes, which would otherwise have moved
  // them.
  SetNumberedTimes(dirFd, files, t);
}

void SetNumberedTimes(int dirFd, int files, Instant t) {
  struct timespec ts[2] = {{static_cast<time_t>(t.sec), t.nsec},
                           {static_cast<time_t>(t.sec), t.nsec}};
  // The names are rebuilt from the same numbering as in MakeNumberedFiles, so `files` must not
  // exceed the number made; a missing file throws.
  for (int i = 0; i < files; ++i)
    if (utimensat(dirFd, ("f" + std::to_string(i)).c_str(), ts, 0) != 0)
      throw std::runtime_error("utimensat failed");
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

std::string Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string in = text, out(text.size() * 3 + 1, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv reports -1 for a sequence that is invalid or cut short in `from`, which the message
  // names. The descriptor has been closed by then.
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error(std::string("not ") + from);
  out.resize(out.size() - dstLeft);
  return out;
}

std::string OnDisk(const std::string& cp932) {
  // A native run takes the CP932 bytes unchanged as the file name, since Linux names are plain
  // bytes.
  return OnWindows() ? Convert("UTF-8", "CP932", cp932) : cp932;
}

TreeState Snapshot(const std::string& root) {
  TreeState state;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().string();
    // operator[] creates the entry and the reference is filled in below. A directory keeps empty
    // content, so its times are what can differ.
    EntryState& s = state[path.substr(root.size() + 1)];
    if (e.is_symlink()) {
      s.content = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      s.content = ReadWithoutAccess(path);
    }
    s.atime = AccessTime(path);
    s.mtime = WriteTime(path);
  }
  return state;
}

std::set<std::string> ChangedTimes(const TreeState& before, const TreeState& after,
                                   const std::set<std::string>& gone) {
  std::set<std::string> changed;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      // These checks are non-fatal, so one run reports each difference and the comparison still
      // finishes.
      EXPECT_EQ(gone.count(path), 1u) << "gone: " << path;
      continue;
    }
    EXPECT_EQ(now->second.content, was.content) << "content changed: " << path;
    // One differing time, access or write, is enough to list the path, down to the nanosecond.
    if (!(now->second.atime == was.atime && now->second.mtime == was.mtime)) changed.insert(path);
  }
  for (const auto& entry : after)
    EXPECT_EQ(before.count(entry.first), 1u) << "new: " << entry.first;
  return changed;
}

std::string Summary(int processed, int skipped, int failed) {
  return testing_text::SummaryFor(processed, skipped, failed);
}

}  // namespace horvane::harness
