// FileStamp ticks to and from the kernel's timespec.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/calendar.h"

namespace horvane::win::posix {

inline std::uint64_t TicksOfTimespec(const struct timespec& ts) {
  // Before 1601, or too late for 63 bits of ticks, the result has its top bit
  // set, which every conversion refuses (as it refuses a year after 30827).
  constexpr std::int64_t MaxSeconds = (INT64_MAX - UnixEpochInTicks) / TicksPerSecond;
  constexpr std::int64_t MinSeconds = -UnixEpochInTicks / TicksPerSecond;
  if (ts.tv_sec >= MaxSeconds || ts.tv_sec < MinSeconds) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(ts.tv_sec * TicksPerSecond + ts.tv_nsec / 100 +
                                    UnixEpochInTicks);
}

inline struct timespec TimespecOfTicks(std::uint64_t ticks) {
  std::int64_t sinceUnix = static_cast<std::int64_t>(ticks) - UnixEpochInTicks;
  std::int64_t sec = sinceUnix / TicksPerSecond, rest = sinceUnix % TicksPerSecond;
  if (rest < 0) rest += TicksPerSecond, --sec;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

}  // namespace horvane::win::posix
