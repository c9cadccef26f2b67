// The process on POSIX: its setup and its arguments.
#include <clocale>
#include <csignal>
#include <ctime>

#include "platform/posix/run_state.h"
#include "platform/posix/stops.h"
#include "platform/seam.h"

namespace horvane::win {

void PrepareProcess() {
  posix::run.Reset();
  // The user's character type, so that fnmatch(3) matches characters of
  // their locale and a terminal's character set can be told.
  setlocale(LC_CTYPE, "");
  // A closed pipe must fail the write, which the exit status then reports,
  // instead of killing the run halfway through its summary.
  signal(SIGPIPE, SIG_IGN);
  // The kernel breaks a write lease as soon as another process opens the
  // file: that open waits until the holder releases the lease (or until
  // /proc/sys/fs/lease-break-time has passed), and the holder is told with
  // SIGIO, whose default action ends the process. The notice is not needed:
  // the lease is released within microseconds anyway, once the times are set.
  signal(SIGIO, SIG_IGN);
  PutOffStopsWhileHeld();
  // The zone's file is read now, before any file is held, and once.
  tzset();
}

bool NamesAreUtf8() { return false; }

const char* const* ProgramArguments(int* /*argc*/, char** argv) { return argv; }

}  // namespace horvane::win
