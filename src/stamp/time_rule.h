#pragma once

#include "horvane.h"

namespace horvane {

// The local time to write back, on the file's own date, and whether the skip
// mode leaves the file at its own time of day.
TimeDecision ComposeNewTime(const LocalTime& localTime, int targetHour, SkipMode skipMode);

}  // namespace horvane
