// Proleptic Gregorian arithmetic on FileStamp ticks, without the C library,
// so that every instant from 1601 to 30827 breaks down exactly.
#pragma once

#include <cstdint>

#include "file_times.h"

namespace horvane {

constexpr std::int64_t TicksPerSecond = 10'000'000;

// FILETIME counts from 1601-01-01; Unix time from 1970-01-01. Between them lie
// 369 years with 89 leap days: 134774 days.
constexpr std::int64_t UnixEpochInTicks = 134774LL * 86400 * TicksPerSecond;

inline std::uint64_t TicksOf(const FileStamp& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

inline FileStamp StampOf(std::uint64_t ticks) {
  return FileStamp{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// False outside 1601 to 30827; the day of week is ignored on the way in.
bool BreakDownTicks(std::uint64_t ticks, LocalTime* out);
bool ComposeTicks(const LocalTime& in, std::uint64_t* ticks);

}  // namespace horvane
