// The local-date rule behind MoveWithinLocalDate, given a way to ask for the
// offset in force at a UTC instant. Each backend supplies its own.
#pragma once

#include <cstdint>

#include "platform/seam.h"

namespace horvane {

// Writes the offset from UTC in seconds (east positive) in force at the UTC
// instant given in whole seconds since 1601; false when it cannot be known.
using OffsetAtFn = bool (*)(std::int64_t utcSeconds, long* offset);

// MoveWithinLocalDate's contract, by the offsets that offsetAt reports.
bool MoveByZoneRules(const FileStamp& lastWrite, OffsetAtFn offsetAt, win::DecideFn decide,
                     const void* rule, FileStamp* moved, bool* countsAsSkipped,
                     LocalTime* movedLocal = nullptr);

// The offsets at the instants asked about recently, for one lookup
// function. Only the very instant asked about is ever answered from it, so
// it is as exact as the lookup itself, whatever the zone does within a day.
// Files of one date share the instant of their new time, so most of those
// lookups are answered here.
struct InstantOffsets {
  struct Entry {
    std::int64_t utc = -1;  // seconds since 1601
    long offset = 0;
  };
  Entry entries[64];
};

// lookUp's answer for utcSeconds, from the cache where it holds that instant.
bool OffsetByInstant(OffsetAtFn lookUp, InstantOffsets* cache, std::int64_t utcSeconds,
                     long* offset);

}  // namespace horvane
