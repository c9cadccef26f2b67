// Backend side of fault injection: counts calls down to the armed one.
#pragma once

#include "platform/winapi.h"

namespace horvane::win {

bool FaultDue(Fault which);

}  // namespace horvane::win
