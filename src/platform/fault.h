// Backend side of the fault table: each seam call asks it first.
#pragma once

#include "platform/seam.h"

namespace horvane::win {

// True when this call of `which` is the one armed to fail; `error` then
// holds the value it should report.
bool FaultDue(Fault which, int* error);

}  // namespace horvane::win
