/*
 * Copies the local time, then either keeps its hour, minute and second or sets them to the target
 * hour on the dot.
 */
#include "stamp/time_rule.h"

namespace horvane {

TimeDecision ComposeNewTime(const LocalTime& localTime, int targetHour, SkipMode skipMode) {
  TimeDecision d{localTime, false};
  bool keepOwn = (skipMode == SkipMode::ZeroMinuteSecond && localTime.wMinute == 0 &&
                  localTime.wSecond == 0) ||
                 (skipMode == SkipMode::ZeroSecond && localTime.wSecond == 0);
  if (keepOwn) {
    d.countsAsSkipped = true;
  } else {
    d.newLocal.wHour = static_cast<std::uint16_t>(targetHour);
    d.newLocal.wMinute = 0;
    d.newLocal.wSecond = 0;
  }
  // Kept files lose their milliseconds too: under ZeroSecond, 10:37:00.900 becomes 10:37:00.000
  // and still counts as skipped.
  d.newLocal.wMilliseconds = 0;
  return d;
}

}  // namespace horvane
