#include "platform/fault.h"

namespace horvane::win {
namespace {

int countdown[static_cast<int>(Fault::Count)];

}  // namespace

void InjectFault(Fault which, int nth) { countdown[static_cast<int>(which)] = nth; }

bool FaultDue(Fault which) {
  int& n = countdown[static_cast<int>(which)];
  return n > 0 && --n == 0;
}

}  // namespace horvane::win
