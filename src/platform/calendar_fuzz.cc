// Fuzzes the calendar arithmetic: a FILETIME broken down and composed again
// is itself cut to the millisecond, and a valid breakdown survives the trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/calendar.h"

using namespace horvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 8) {
    std::uint64_t ticks;
    std::memcpy(&ticks, data, 8);
    LocalTime t;
    std::uint64_t back;
    if (!BreakDownTicks(ticks, &t)) return 0;
    if (!ComposeTicks(t, &back) || back != ticks - ticks % 10'000) std::abort();
  } else if (size == sizeof(LocalTime)) {
    LocalTime t, again;
    std::memcpy(&t, data, sizeof t);
    std::uint64_t ticks;
    if (!ComposeTicks(t, &ticks)) return 0;
    if (!BreakDownTicks(ticks, &again)) std::abort();
    if (again.wYear != t.wYear || again.wMonth != t.wMonth || again.wDay != t.wDay ||
        again.wHour != t.wHour || again.wMinute != t.wMinute || again.wSecond != t.wSecond ||
        again.wMilliseconds != t.wMilliseconds || again.wDayOfWeek > 6)
      std::abort();
  }
  return 0;
}
