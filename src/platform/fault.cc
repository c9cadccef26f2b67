#include "platform/fault.h"

#include <cstring>

namespace horvane::win {
namespace {

struct Entry {
  const char* name;
  int countdown;  // calls until the one that fails; 0 once it has, or unarmed
  int error;
  bool persist;
  bool reached;
};

// In the order of the Fault enumeration.
Entry table[] = {
    {"WriteText", 0, 0, false, false},
    {"GetCurrentDirectory", 0, 0, false, false},
    {"SetCurrentDirectory", 0, 0, false, false},
    {"EnterListedDirectory", 0, 0, false, false},
    {"HoldCurrentDirectory", 0, 0, false, false},
    {"ReturnToHeldDirectory", 0, 0, false, false},
    {"IdentifyCurrentDirectory", 0, 0, false, false},
    {"FindFirstFile", 0, 0, false, false},
    {"FindNextFile", 0, 0, false, false},
    {"FindClose", 0, 0, false, false},
    {"CreateFile", 0, 0, false, false},
    {"FileLease", 0, 0, false, false},
    {"SetFileTime", 0, 0, false, false},
    {"CloseHandle", 0, 0, false, false},
    {"MoveWithinLocalDate", 0, 0, false, false},
};
static_assert(sizeof table / sizeof table[0] == static_cast<int>(Fault::Count));

}  // namespace

bool faultsArmed = false;

void InjectFault(Fault which, int nth, int error, bool persist) {
  faultsArmed = true;
  table[static_cast<int>(which)] = {table[static_cast<int>(which)].name, nth, error, persist,
                                    false};
}

bool FaultReached(Fault which) { return table[static_cast<int>(which)].reached; }

bool FaultNamed(const char* name, Fault* which) {
  for (int i = 0; i < static_cast<int>(Fault::Count); ++i) {
    if (std::strcmp(table[i].name, name) == 0) {
      *which = static_cast<Fault>(i);
      return true;
    }
  }
  return false;
}

const char* NameOfFault(Fault which) { return table[static_cast<int>(which)].name; }

bool FaultDueInTable(Fault which, int* error) {
  Entry& e = table[static_cast<int>(which)];
  bool due = e.countdown > 0 ? --e.countdown == 0 : e.persist && e.reached;
  if (!due) return false;
  e.reached = true;
  *error = e.error;
  return true;
}

}  // namespace horvane::win
