// Other processes beside a run: one that holds a file open, one that keeps
// opening every file.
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

#include "testing/launch_internal.h"

namespace horvane::harness {
namespace {

// Waits for a line from the child on `fd`, then closes it.
bool ToldReady(int fd) {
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
    fd_ = open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    held_ = fd_ >= 0;
    return;
  }
  // A Windows helper holds it with share mode 0 and says so on its output.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Spawn(Command("hold_open", {path, forWriting ? "w" : "r"}), Environment("UTC"), "", [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
  });
  close(in[0]);
  close(out[1]);
  fd_ = in[1];
  held_ = ToldReady(out[0]);
}

HeldOpen::~HeldOpen() {
  if (fd_ >= 0) close(fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

BusyOpener::BusyOpener(const std::string& dir) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  // On POSIX the child opens them itself and starts no program.
  std::vector<std::string> command;
  if (OnWindows()) command = Command("open_loop", {dir});
  pid_ = Spawn(command, Environment("UTC"), "", [&] {
    close(ready[0]);
    if (!OnWindows()) {
      if (chdir(dir.c_str()) != 0) _exit(1);
      OpenEverythingForever(ready[1]);
    }
    dup2(ready[1], 1);
  });
  close(ready[1]);
  running_ = ToldReady(ready[0]);
}

BusyOpener::~BusyOpener() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace horvane::harness
