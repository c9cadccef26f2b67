// Backend side of the fault table: each seam call asks it first.
#pragma once

#include "platform/seam.h"

namespace horvane::win {

// Whether any fault has been armed in this process: never, outside tests,
// so that every seam call pays one load for the table.
extern bool faultsArmed;

bool FaultDueInTable(Fault which, int* error);

// True when this call of `which` is the one armed to fail; `error` then
// holds the value it should report.
inline bool FaultDue(Fault which, int* error) {
  return faultsArmed && FaultDueInTable(which, error);
}

}  // namespace horvane::win
