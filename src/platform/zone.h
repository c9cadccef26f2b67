// Conversions between UTC and local FILETIMEs by the zone rules in force at
// each instant, given a way to ask for the offset in force at a UTC instant.
#pragma once

#include <cstdint>

#include "platform/winapi.h"

namespace horvane::win {

// Writes the offset from UTC in seconds (east positive) in force at the UTC
// instant given in whole seconds since 1601; false when it cannot be known.
using OffsetAtFn = bool (*)(std::int64_t utcSeconds, long* offset);

bool UtcToLocal(const FILETIME& utc, OffsetAtFn offsetAt, FILETIME* local);
bool LocalToUtc(const FILETIME& local, OffsetAtFn offsetAt, FILETIME* utc);

}  // namespace horvane::win
