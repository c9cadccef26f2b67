#include "platform/fault.h"

#include <cstring>

namespace horvane::win {
namespace {

struct Entry {
  const char* name;
  int countdown;
  int error;
};

// In the order of the Fault enumeration.
Entry table[] = {
    {"WriteText", 0, 0},
    {"GetCurrentDirectory", 0, 0},
    {"SetCurrentDirectory", 0, 0},
    {"HoldCurrentDirectory", 0, 0},
    {"ReturnToHeldDirectory", 0, 0},
    {"FindFirstFile", 0, 0},
    {"FindNextFile", 0, 0},
    {"FindClose", 0, 0},
    {"CreateFile", 0, 0},
    {"FileLease", 0, 0},
    {"SetFileTime", 0, 0},
    {"CloseHandle", 0, 0},
    {"MoveWithinLocalDate", 0, 0},
};
static_assert(sizeof table / sizeof table[0] == static_cast<int>(Fault::Count));

}  // namespace

void InjectFault(Fault which, int nth, int error) {
  table[static_cast<int>(which)].countdown = nth;
  table[static_cast<int>(which)].error = error;
}

bool FaultNamed(const char* name, Fault* which) {
  for (int i = 0; i < static_cast<int>(Fault::Count); ++i) {
    if (std::strcmp(table[i].name, name) == 0) {
      *which = static_cast<Fault>(i);
      return true;
    }
  }
  return false;
}

bool FaultDue(Fault which, int* error) {
  Entry& e = table[static_cast<int>(which)];
  if (e.countdown <= 0 || --e.countdown != 0) return false;
  *error = e.error;
  return true;
}

}  // namespace horvane::win
