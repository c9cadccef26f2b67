/*
 * Keeps the table of seam faults and maps each fault to and from its name. InjectFault arms an
 * entry and raises faultsArmed, the flag that the inline FaultDue tests before it asks
 * FaultDueInTable, so calls made through it before the first arming are not counted.
 */
#include "platform/fault.h"

#include <cstring>

#include "platform/fault_table.h"

namespace horvane::win {
namespace {

// In the order of the Fault enumeration.
const char* const Names[] = {
    "WriteText",
    "GetCurrentDirectory",
    "SetCurrentDirectory",
    "EnterListedDirectory",
    "HoldCurrentDirectory",
    "ReturnToHeldDirectory",
    "IdentifyCurrentDirectory",
    "FindFirstFile",
    "FindNextFile",
    "FindClose",
    "CreateFile",
    "FileLease",
    "SetFileTime",
    "CloseHandle",
    "MoveWithinLocalDate",
    "WriteLine",
};
// Catches a missing or surplus name at build time, but not two names in the wrong order.
static_assert(sizeof Names / sizeof Names[0] == static_cast<int>(Fault::Count));

FaultTable<Fault, static_cast<int>(Fault::Count)> table;

}  // namespace

bool faultsArmed = false;

void InjectFault(Fault which, int nth, int error, bool persist) {
  // Raised even for nth = 0, which disarms this one entry while others may still be armed.
  faultsArmed = true;
  table.Arm(which, nth, error, persist);
}

bool FaultReached(Fault which) { return table.Reached(which); }

// Where no name matches, *which is left as it was.
bool FaultNamed(const char* name, Fault* which) {
  for (int i = 0; i < static_cast<int>(Fault::Count); ++i) {
    if (std::strcmp(Names[i], name) == 0) {
      *which = static_cast<Fault>(i);
      return true;
    }
  }
  return false;
}

const char* NameOfFault(Fault which) { return Names[static_cast<int>(which)]; }

bool FaultDueInTable(Fault which, int* error) { return table.Due(which, error); }

}  // namespace horvane::win
