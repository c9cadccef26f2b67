/*
 * Defines the backend's single state object and how its levels are closed, deepest first, and its
 * kept answers dropped.
 */
#include "platform/posix/run_state.h"

#include "platform/posix/directory.h"

namespace horvane::win::posix {

RunState run;

void RunState::CloseAbove(int keep) {
  for (; current > keep; --current) {
    way[current].dir.Close();
    way[current].holds = 0;
  }
}

void RunState::Reset() {
  CloseAbove(0);
  // CloseAbove(0) leaves level 0 itself untouched, so its fields are cleared one by one.
  Level& base = way[0];
  base.checked.Forget();
  base.dir.Close();
  base.holds = 0;
  base.listed = false;
  base.statKnown = false;
  base.trustKnown = false;
  moved = false;
  searching = Searching::NotAsked;
  proc = ProcCheck{};
  privateGroup = PrivateGroup{};
  mounts.Forget();
  devices.Forget();
  spareFile.reset();
  offsets = InstantOffsets{};
  timeRights = sys::TimeRights{};
}

}  // namespace horvane::win::posix
