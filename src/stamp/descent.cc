#include "stamp/descent.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/scan.h"

namespace horvane {

using namespace win;

int descentDepth = 0;

void DescendInto(const char* name, const char* searchKey) {
  if (descentDepth >= MaxDescentDepth) return;
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HANDLE parent = HoldCurrentDirectory();
  if (parent == InvalidHandle) return;
  if (!SetCurrentDirectoryA(name)) {
    ReleaseHeldDirectory(parent);
    return;
  }
  ++descentDepth;
  ScanDirectory(searchKey);
  --descentDepth;
  if (!ReturnToHeldDirectory(parent)) {
    // Going on here would open the parent's names in the wrong directory.
    WriteError(MsgNotFound);
    StopRun(1);
  }
}

}  // namespace horvane
