// Fuzzes the time-of-day rule: the date never changes, and the new time is
// the target hour on the dot, or the file's own time cut to the second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stamp/time_rule.h"

using horvane::LocalTime;
using horvane::SkipMode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != sizeof(LocalTime) + 2) return 0;
  LocalTime in;
  std::memcpy(&in, data, sizeof in);
  int hour = data[sizeof in] % 24;
  SkipMode mode = static_cast<SkipMode>(data[sizeof in + 1] % 3);
  horvane::TimeDecision d = horvane::ComposeNewTime(in, hour, mode);
  const LocalTime& n = d.newLocal;
  if (n.wYear != in.wYear || n.wMonth != in.wMonth || n.wDay != in.wDay ||
      n.wDayOfWeek != in.wDayOfWeek || n.wMilliseconds != 0)
    std::abort();
  bool own = n.wHour == in.wHour && n.wMinute == in.wMinute && n.wSecond == in.wSecond;
  bool target = n.wHour == hour && n.wMinute == 0 && n.wSecond == 0;
  if (d.countsAsSkipped ? !own : !target) std::abort();
  if (d.countsAsSkipped && (mode == SkipMode::None || in.wSecond != 0)) std::abort();
  if (mode == SkipMode::ZeroSecond && in.wSecond == 0 && !d.countsAsSkipped) std::abort();
  return 0;
}
