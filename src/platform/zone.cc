#include "platform/zone.h"

#include "platform/calendar.h"

namespace horvane::win {
namespace {

// The offset of the last conversion to local time. The way back prefers it,
// so that a time in the hour that repeats when summer time ends returns to
// the very instant it came from.
long lastOffset;
bool haveLastOffset;

bool ShiftBy(std::uint64_t ticks, std::int64_t seconds, FILETIME* out) {
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + seconds * TicksPerSecond;
  if (shifted < 0) return false;
  *out = FileTimeOf(static_cast<std::uint64_t>(shifted));
  return true;
}

// Both epochs in use here, 1601 and 1970, begin at midnight.
std::int64_t DayOf(std::int64_t seconds) { return seconds / 86400; }

}  // namespace

bool UtcToLocal(const FILETIME& utc, OffsetAtFn offsetAt, FILETIME* local) {
  std::uint64_t ticks = TicksOf(utc);
  long offset;
  if (ticks > static_cast<std::uint64_t>(INT64_MAX) ||
      !offsetAt(static_cast<std::int64_t>(ticks) / TicksPerSecond, &offset))
    return false;
  lastOffset = offset;
  haveLastOffset = true;
  return ShiftBy(ticks, offset, local);
}

bool LocalToUtc(const FILETIME& local, OffsetAtFn offsetAt, FILETIME* utc) {
  std::uint64_t ticks = TicksOf(local);
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::int64_t seconds = static_cast<std::int64_t>(ticks) / TicksPerSecond;
  long first, second;
  if (haveLastOffset && offsetAt(seconds - lastOffset, &first) && first == lastOffset)
    return ShiftBy(ticks, -first, utc);
  if (!offsetAt(seconds, &first) || !offsetAt(seconds - first, &first) ||
      !offsetAt(seconds - first, &second))
    return false;
  if (first == second) return ShiftBy(ticks, -first, utc);
  // No such local time: the clocks jumped over it. Move forward by the jump,
  // as mktime(3) does, unless that lands on the next date; then move back.
  long before = first < second ? first : second, after = first < second ? second : first;
  if (DayOf(seconds - before + after) == DayOf(seconds)) return ShiftBy(ticks, -before, utc);
  return ShiftBy(ticks, -after, utc);
}

}  // namespace horvane::win
