#include "platform/zone.h"

#include "platform/calendar.h"

namespace horvane {
namespace {

bool ShiftBy(std::uint64_t ticks, std::int64_t seconds, FileStamp* out) {
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + seconds * TicksPerSecond;
  if (shifted < 0) return false;
  *out = StampOf(static_cast<std::uint64_t>(shifted));
  return true;
}

// Both epochs in use here, 1601 and 1970, begin at midnight.
std::int64_t DayOf(std::int64_t seconds) { return seconds / 86400; }

// A local time back to UTC. `own` is the offset the file's own time had: it
// is kept wherever it holds, so that a time in the hour that repeats when
// summer time ends returns to the very instant it came from.
bool LocalToUtc(std::uint64_t ticks, long own, OffsetAtFn offsetAt, FileStamp* utc) {
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::int64_t seconds = static_cast<std::int64_t>(ticks) / TicksPerSecond;
  long first, second;
  if (offsetAt(seconds - own, &first) && first == own) return ShiftBy(ticks, -own, utc);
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

}  // namespace

bool MoveByZoneRules(const FileStamp& lastWrite, OffsetAtFn offsetAt, win::DecideFn decide,
                     const void* rule, FileStamp* moved, bool* countsAsSkipped) {
  std::uint64_t ticks = TicksOf(lastWrite);
  long own;
  if (ticks > static_cast<std::uint64_t>(INT64_MAX) ||
      !offsetAt(static_cast<std::int64_t>(ticks) / TicksPerSecond, &own))
    return false;
  FileStamp local;
  LocalTime breakdown;
  if (!ShiftBy(ticks, own, &local) || !BreakDownTicks(TicksOf(local), &breakdown)) return false;
  TimeDecision d = decide(breakdown, rule);
  std::uint64_t newTicks;
  if (!ComposeTicks(d.newLocal, &newTicks) || !LocalToUtc(newTicks, own, offsetAt, moved))
    return false;
  *countsAsSkipped = d.countsAsSkipped;
  return true;
}

bool OffsetByInstant(OffsetAtFn lookUp, InstantOffsets* cache, std::int64_t utcSeconds,
                     long* offset) {
  InstantOffsets::Entry& e =
      cache->entries[static_cast<std::size_t>(utcSeconds ^ (utcSeconds >> 6)) % 64];
  if (e.utc == utcSeconds && utcSeconds >= 0) {
    *offset = e.offset;
    return true;
  }
  if (!lookUp(utcSeconds, offset)) return false;
  e = {utcSeconds, *offset};
  return true;
}

}  // namespace horvane
