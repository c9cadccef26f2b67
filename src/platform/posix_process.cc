// The process on POSIX: its setup, its arguments, its output, and local
// dates by the zone rules in force on each date.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/calendar.h"
#include "platform/posix_backend.h"
#include "platform/stops.h"
#include "platform/terminal_text.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

using posix::Failing;

// The zone was read once, at the start of the run.
bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
  time_t t = static_cast<time_t>(secondsSince1601 - UnixEpochInTicks / TicksPerSecond);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

// localtime_r re-reads the zone's rule string on every call; the midnights
// spare most files a call of their own.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  static MidnightOffsets cache;
  return OffsetByMidnights(LookUpOffset, &cache, secondsSince1601, offset);
}

}  // namespace

void PrepareProcess() {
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

bool WriteText(int stream, const char* cp932) {
  if (Failing(Fault::WriteText)) return false;
  std::string buffer;
  return std::fputs(TextForStream(stream, cp932, &buffer), stream == 2 ? stderr : stdout) >= 0;
}

bool RefusedOrGone() {
  return errno == EACCES || errno == EPERM || errno == ENOENT || errno == ENOTDIR;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped) {
  if (Failing(Fault::MoveWithinLocalDate, EOVERFLOW)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped);
}

}  // namespace horvane::win
