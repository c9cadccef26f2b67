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
                     const void* rule, FileStamp* moved, bool* countsAsSkipped);

// The offsets at the UTC midnights of the days asked about recently, for
// one lookup function.
struct MidnightOffsets {
  struct Entry {
    std::int64_t day = -1;  // days since 1601
    long offset = 0;
  };
  Entry entries[64];
};

// lookUp's answer, taken from the midnights around the instant where they
// agree. That rests on one assumption: no zone changes its offset twice
// within one UTC day and comes back to where it was, so a day whose two
// midnights have the same offset has it throughout. Files cluster on few
// days, so most need no lookup of their own.
bool OffsetByMidnights(OffsetAtFn lookUp, MidnightOffsets* cache, std::int64_t utcSeconds,
                       long* offset);

}  // namespace horvane
