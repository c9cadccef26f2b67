// The local-date rule behind MoveWithinLocalDate, given a way to ask for the
// offset in force at a UTC instant. Each backend supplies its own.
#pragma once

#include <cstdint>

#include "platform/seam.h"

namespace horvane::win {

// Writes the offset from UTC in seconds (east positive) in force at the UTC
// instant given in whole seconds since 1601; false when it cannot be known.
using OffsetAtFn = bool (*)(std::int64_t utcSeconds, long* offset);

// MoveWithinLocalDate's contract, by the offsets that offsetAt reports.
bool MoveByZoneRules(const FileStamp& lastWrite, OffsetAtFn offsetAt, DecideFn decide,
                     const void* rule, FileStamp* moved, bool* keepsOwn);

}  // namespace horvane::win
