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

// How far a zone's offset may be from UTC, either way, and how long it is
// kept at the least: no zone on record comes near either.
constexpr std::int64_t MaxOffset = 48 * 3600;
constexpr std::int64_t ShortestKept = 900;

// The first second at which the offset is no longer `before`, between
// `from`, where it is, and `to`, where it is not.
bool ChangeBetween(OffsetAtFn offsetAt, std::int64_t from, long before, std::int64_t to,
                   std::int64_t* at, long* after) {
  while (to - from > 1) {
    std::int64_t mid = from + (to - from) / 2;
    long offset;
    if (!offsetAt(mid, &offset)) return false;
    (offset == before ? from : to) = mid;
  }
  *at = to;
  return offsetAt(to, after);
}

// A local time that neither the file's own offset nor the one in force
// where that leads reads, as the zone's changes around it have it: an
// offset in force at an instant that reads it, or else the change whose
// jump forward went over it. Each offset that could read it is in force
// somewhere within MaxOffset of it, and is found by looking every
// ShortestKept seconds.
bool AcrossChanges(std::int64_t seconds, OffsetAtFn offsetAt, std::int64_t* utc) {
  std::int64_t from = seconds - MaxOffset;
  long before, back;
  if (!offsetAt(from, &before) || !offsetAt(seconds - before, &back)) return false;
  if (back == before) {
    *utc = seconds - before;
    return true;
  }
  bool jumped = false;
  for (std::int64_t to = from + ShortestKept; from < seconds + MaxOffset; to += ShortestKept) {
    long offset;
    if (!offsetAt(to, &offset)) return false;
    if (offset == before) {
      from = to;
      continue;
    }
    std::int64_t at;
    long after;
    if (!ChangeBetween(offsetAt, from, before, to, &at, &after)) return false;
    if (!offsetAt(seconds - after, &back)) return false;
    if (back == after) {
      *utc = seconds - after;
      return true;
    }
    // Forward by the jump, as mktime(3) does, unless that lands on the
    // next date; then back.
    if (!jumped && before < after && at + before <= seconds && seconds < at + after) {
      jumped = true;
      *utc = DayOf(seconds - before + after) == DayOf(seconds) ? seconds - before : seconds - after;
    }
    from = at;
    before = after;
  }
  return jumped;
}

// A local time back to UTC. `own` is the offset the file's own time had: it
// is kept wherever it holds, so that a time in the hour that repeats when
// summer time ends returns to the very instant it came from; next comes the
// offset in force where that leads, which is what holds but for a day the
// zone changes on.
bool LocalToUtc(std::uint64_t ticks, long own, OffsetAtFn offsetAt, FileStamp* utc) {
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::int64_t seconds = static_cast<std::int64_t>(ticks) / TicksPerSecond;
  long first, second;
  if (!offsetAt(seconds - own, &first)) return false;
  if (first == own) return ShiftBy(ticks, -own, utc);
  if (!offsetAt(seconds - first, &second)) return false;
  if (second == first) return ShiftBy(ticks, -first, utc);
  std::int64_t moved;
  if (!AcrossChanges(seconds, offsetAt, &moved)) return false;
  return ShiftBy(ticks, moved - seconds, utc);
}

}  // namespace

bool MoveByZoneRules(const FileStamp& lastWrite, OffsetAtFn offsetAt, win::DecideFn decide,
                     const void* rule, FileStamp* moved, bool* countsAsSkipped,
                     LocalTime* movedLocal) {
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
  if (movedLocal) {
    // The offset just found for it; the decision stands where it is not.
    long after;
    std::uint64_t movedTicks = TicksOf(*moved);
    LocalTime shown;
    bool told = offsetAt(static_cast<std::int64_t>(movedTicks) / TicksPerSecond, &after) &&
                ShiftBy(movedTicks, after, &local) && BreakDownTicks(TicksOf(local), &shown);
    *movedLocal = told ? shown : d.newLocal;
  }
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
