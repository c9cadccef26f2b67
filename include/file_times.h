// The two forms of a file time that every layer passes around, laid out as
// the Windows FILETIME and SYSTEMTIME they stand for, and what the
// time-of-day rule makes of a file's own local time.
#pragma once

#include <cstdint>

namespace horvane {

// 100-nanosecond intervals since 1601-01-01 00:00:00, split in two halves.
struct FileStamp {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

// A calendar breakdown, to the millisecond.
struct LocalTime {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;  // 0 is Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// The local time to write back, always on the file's own date.
struct TimeDecision {
  LocalTime newLocal;
  bool countsAsSkipped;  // newLocal is the own time of day, cut to the second
};

}  // namespace horvane
