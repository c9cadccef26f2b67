#include "platform/posix/run_state.h"

#include "platform/posix/directory.h"

namespace horvane::win::posix {

RunState run;

void RunState::Reset() {
  for (; top > 0; --top) {
    levels[top].dir.Close();
    levels[top].holds = 0;
  }
  Level& base = levels[0];
  base.checked.Forget();
  base.dir.Close();
  base.holds = 0;
  base.listed = false;
  base.told = false;
  base.trustTold = false;
  moved = false;
  searching = Searching::Untold;
  proc = ProcCheck{};
  privateGroup = PrivateGroup{};
  mounts.Forget();
  devices.Forget();
  spareFile.reset();
  offsets = InstantOffsets{};
}

}  // namespace horvane::win::posix
