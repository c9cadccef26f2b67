// Fuzzes the local-date rule against a brute-force model over made-up
// zones: offsets of any size up to two days, jumps forward and back, and
// up to four changes within three days, so that two can fall within one,
// each offset kept for a quarter of an hour at the least.
// The model tries every offset the zone has: the file's own where it reads
// the new local time, else one that does, else the jump over the gap that
// holds the new local time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/calendar.h"
#include "platform/zone.h"

namespace {

using horvane::FileStamp;
using horvane::LocalTime;
using horvane::TimeDecision;

constexpr std::int64_t Day = 86400;
// Around the year 2000, in seconds since 1601.
constexpr std::int64_t Base = 146000 * Day;

struct Change {
  std::int64_t at;  // UTC seconds since 1601
  long offset;      // in force from `at` on
};
long firstOffset;
std::vector<Change> changes;  // in order

bool MadeUp(std::int64_t utc, long* offset) {
  *offset = firstOffset;
  for (const Change& c : changes)
    if (utc >= c.at) *offset = c.offset;
  return true;
}

long OffsetAt(std::int64_t utc) {
  long o;
  MadeUp(utc, &o);
  return o;
}

struct Rule {
  int hour;  // -1 keeps the own time of day, cut to the second
};

TimeDecision Decide(const LocalTime& own, const void* rule) {
  int hour = static_cast<const Rule*>(rule)->hour;
  TimeDecision d{own, hour < 0};
  if (hour >= 0) d.newLocal.wHour = static_cast<std::uint16_t>(hour);
  if (hour >= 0) d.newLocal.wMinute = d.newLocal.wSecond = 0;
  d.newLocal.wMilliseconds = 0;
  return d;
}

std::int64_t Floor(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&](unsigned range) { return at < size ? data[at++] % range : 0u; };
  // Offsets in quarter hours, up to two days either way.
  auto offset = [&] { return (static_cast<long>(next(193)) - 96) * 900 * 2; };
  firstOffset = offset();
  changes.clear();
  std::int64_t when = Base;
  for (unsigned n = next(5), i = 0; i < n; ++i) {
    // No offset is kept for less than a quarter of an hour.
    when += 900 + static_cast<std::int64_t>(next(73)) * 3600 + next(4) * 900;
    changes.push_back({when, offset()});
  }
  std::int64_t last =
      Base - Day + static_cast<std::int64_t>(next(97)) * 3600 + next(60) * 60 + next(60);
  Rule rule{static_cast<int>(next(25)) - 1};

  FileStamp moved;
  bool skipped;
  std::int64_t ticks = last * horvane::TicksPerSecond + 1234567;
  if (!horvane::MoveByZoneRules(horvane::StampOf(static_cast<std::uint64_t>(ticks)), MadeUp, Decide,
                                &rule, &moved, &skipped))
    std::abort();
  if (skipped != (rule.hour < 0)) std::abort();
  std::int64_t got = static_cast<std::int64_t>(horvane::TicksOf(moved));
  if (got % horvane::TicksPerSecond != 0) std::abort();
  got /= horvane::TicksPerSecond;

  // The new local time, in seconds since 1601 as if it were UTC.
  long own = OffsetAt(last);
  std::int64_t local = last + own;
  std::int64_t wanted = rule.hour < 0 ? local : Floor(local, Day) * Day + rule.hour * 3600;
  if (OffsetAt(wanted - own) == own) {
    if (got != wanted - own) std::abort();
    return 0;
  }
  std::vector<long> offsets = {firstOffset};
  for (const Change& c : changes) offsets.push_back(c.offset);
  bool anyReads = false;
  for (long o : offsets) anyReads = anyReads || OffsetAt(wanted - o) == o;
  if (anyReads) {
    // Some offset in force reads the new local time: the result is one.
    if (OffsetAt(got) + got != wanted) std::abort();
    return 0;
  }
  // The clocks jumped over it: forward by the jump, unless that leaves the
  // date, and then back, at the first change whose gap holds the new local
  // time (two on one day may both hold it).
  long before = firstOffset;
  for (const Change& c : changes) {
    long after = c.offset;
    if (before < after && c.at + before <= wanted && wanted < c.at + after) {
      bool sameDate = Floor(wanted - before + after, Day) == Floor(wanted, Day);
      if (got != (sameDate ? wanted - before : wanted - after)) std::abort();
      return 0;
    }
    before = after;
  }
  std::abort();
}
