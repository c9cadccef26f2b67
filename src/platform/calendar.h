// Proleptic Gregorian arithmetic on FILETIME ticks, without the C library, so
// that every instant from 1601 to 30827 breaks down exactly.
#pragma once

#include <cstdint>

#include "platform/winapi.h"

namespace horvane::win {

constexpr std::int64_t TicksPerSecond = 10'000'000;

// FILETIME counts from 1601-01-01; Unix time from 1970-01-01. Between them lie
// 369 years with 89 leap days: 134774 days.
constexpr std::int64_t UnixEpochInTicks = 134774LL * 86400 * TicksPerSecond;

inline std::uint64_t TicksOf(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

inline FILETIME FileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool BreakDownTicks(std::uint64_t ticks, SYSTEMTIME* out);
bool ComposeTicks(const SYSTEMTIME& in, std::uint64_t* ticks);

}  // namespace horvane::win
