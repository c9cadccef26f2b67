#include "testing/wine_races.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/harness.h"
#include "testing/launch_internal.h"

namespace horvane::harness {
namespace {

const char Shim[] = HORVANE_WINE_RACE_SHIM;

// The same prefix's server, asked to stop.
void StopServer(const std::string& prefix) {
  int pid =
      Spawn({"/usr/bin/wineserver", "-k"}, {"WINEPREFIX=" + prefix, "WINEARCH=win32"}, "", [] {});
  WaitForProgram(pid);
}

}  // namespace

WineRaces::WineRaces() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  if (!OnWindows() || !*Shim || (!prefix && !home)) {
    notReady_ = "races under wine need the i386 cross compiler where the test build is made";
    return;
  }
  const std::string shared = prefix ? prefix : std::string(home) + "/.wine";
  namespace fs = std::filesystem;
  prefix_ = shared + "-races-" + std::to_string(getpid());
  plan_ = prefix_ + "/plan";
  std::error_code error;
  fs::remove_all(prefix_, error);
  fs::create_directories(prefix_ + "/dosdevices", error);
  // The registry and the stamp of its last update are the prefix's own, so
  // that wine finds it up to date; its C: drive is the shared one's.
  for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
    fs::copy_file(shared + "/" + file, prefix_ + "/" + file, error);
  fs::create_directory_symlink(fs::absolute(shared + "/drive_c"), prefix_ + "/drive_c", error);
  fs::create_directory_symlink("../drive_c", prefix_ + "/dosdevices/c:", error);
  fs::create_directory_symlink("/", prefix_ + "/dosdevices/z:", error);
  Plan({});
  // It outlives each run by half a minute, not for ever: a case that ends
  // without stopping it leaves no server behind for long.
  int pid = Spawn({"/usr/bin/wineserver", "-p30"},
                  {"WINEPREFIX=" + prefix_, "WINEARCH=win32", std::string("LD_PRELOAD=") + Shim,
                   "HORVANE_WINE_PLAN=" + plan_, "PATH=/usr/bin:/bin"},
                  "", [] {
                    int null = open("/dev/null", O_RDWR);
                    dup2(null, 1);
                    dup2(null, 2);
                  });
  // Where everything the races need is at hand, a prefix that does not
  // start is a failure, not a reason to pass them by.
  if (error || WaitForProgram(pid) != 0) {
    notReady_ = "the races' own wine prefix did not start";
    ADD_FAILURE() << notReady_ << ": " << error.message();
  }
}

WineRaces::~WineRaces() {
  if (prefix_.empty()) return;
  StopServer(prefix_);
  std::error_code error;
  std::filesystem::remove_all(prefix_, error);
}

void WineRaces::Plan(const std::vector<std::string>& steps) {
  std::ofstream plan(plan_ + ".new");
  plan << "generation " << ++generation_ << "\n";
  for (const std::string& step : steps) plan << step << "\n";
  plan.close();
  std::rename((plan_ + ".new").c_str(), plan_.c_str());
}

std::vector<std::string> WineRaces::Env() const { return {"WINEPREFIX=" + prefix_}; }

}  // namespace horvane::harness
