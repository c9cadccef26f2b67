// Local dates on POSIX, by the zone rules in force on each date, as the C
// library's own breakdown shows them.
#include "platform/posix/offset.h"

#include <cerrno>
#include <ctime>

#include "platform/calendar.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/run_state.h"
#include "platform/seam.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

using posix::Faulted;

// The zone was read once, at the start of the run.
bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
  return posix::OffsetShownAt(secondsSince1601, offset);
}

// localtime_r re-reads the zone's rule string on every call; files of one
// date share the instant of their new time, which is looked up once.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  return OffsetByInstant(LookUpOffset, &posix::run.offsets, secondsSince1601, offset);
}

}  // namespace

namespace posix {

// What the C library's own breakdown shows, read as if it were UTC, less
// the instant. For most zones that is tm_gmtoff; a zone that counts leap
// seconds (right/...) shows them in the breakdown but not in tm_gmtoff, and
// during a leap second the breakdown shows second 60.
bool OffsetShownAt(std::int64_t secondsSince1601, long* offset) {
  std::int64_t unixSeconds = secondsSince1601 - UnixEpochInTicks / TicksPerSecond;
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < -299 || tm.tm_year > 30827 - 1900) return false;
  LocalTime shown = {static_cast<std::uint16_t>(tm.tm_year + 1900),
                     static_cast<std::uint16_t>(tm.tm_mon + 1),
                     0,
                     static_cast<std::uint16_t>(tm.tm_mday),
                     static_cast<std::uint16_t>(tm.tm_hour),
                     static_cast<std::uint16_t>(tm.tm_min),
                     0,
                     0};
  std::uint64_t ticks;
  if (!ComposeTicks(shown, &ticks)) return false;
  std::int64_t shownSeconds = static_cast<std::int64_t>(ticks) / TicksPerSecond + tm.tm_sec;
  *offset = static_cast<long>(shownSeconds - secondsSince1601);
  return true;
}

}  // namespace posix

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped, LocalTime* movedLocal) {
  if (Faulted(Fault::MoveWithinLocalDate, EOVERFLOW)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped, movedLocal);
}

}  // namespace horvane::win
