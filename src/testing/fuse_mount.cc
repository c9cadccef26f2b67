// The tests' own FUSE file system, served by horvane_test_fuse in a child
// for as long as a FuseMount lives.
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/harness.h"

namespace horvane::harness {

FuseMount::FuseMount(const std::string& tree, unsigned server) : mountPoint_(dir_ / "mnt") {
  const std::string program = HORVANE_TEST_FUSE;
  if (geteuid() != 0) {
    why_ = "mounting needs root";
  } else if (program.empty()) {
    why_ = "the tests' FUSE server was not built (no libfuse3 here)";
  } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no /dev/fuse";
  } else if (mkdir(mountPoint_.c_str(), 0755) != 0) {
    why_ = "no mount point";
  }
  if (!why_.empty()) return;
  WriteFile(dir_ / "tree", tree);
  std::string owner = std::to_string(server), treeFile = dir_ / "tree", log = dir_ / "log";
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies while its mount lives takes the server with it,
    // which unmounts on SIGTERM.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
    if (!freopen(log.c_str(), "w", stderr)) _exit(126);
    execl(program.c_str(), program.c_str(), treeFile.c_str(), mountPoint_.c_str(), owner.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  struct stat top, mnt;
  for (int tries = 0; tries < 500; ++tries) {
    if (stat(dir_.path().c_str(), &top) == 0 && stat(mountPoint_.c_str(), &mnt) == 0 &&
        top.st_dev != mnt.st_dev)
      return;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "the FUSE server could not mount here: " + ReadFile(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why_ = "the FUSE server did not mount in 5 s";
}

FuseMount::~FuseMount() {
  if (pid_ < 0) return;
  // The server ends as its mount goes.
  umount2(mountPoint_.c_str(), MNT_DETACH);
  for (int tries = 0; tries < 200; ++tries) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace horvane::harness
