#include "stamp/descent.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/scan.h"

namespace horvane {

using namespace win;

int descentDepth = 0;

namespace {

// The directories on the current path, the starting one first: a
// subdirectory that is one of them (reached through a link) would be
// scanned again and again, down to the depth limit.
DirectoryIdentity onPath[MaxDescentDepth + 1];
bool startKnown = false, startAsked = false;

bool OnCurrentPath(const DirectoryIdentity& id) {
  for (int level = startKnown ? 0 : 1; level <= descentDepth; ++level)
    if (onPath[level] == id) return true;
  return false;
}

// Without descriptors, handles or memory a subdirectory cannot be told from
// one that may not be entered; going on would leave out what could not be
// reached, so the run ends as when a search cannot start.
void StopIfOutOfResources(bool outOfResources) {
  if (!outOfResources) return;
  WriteError(MsgNotFound);
  StopRun(1);
}

}  // namespace

void DescendInto(const char* name, const char* searchKey) {
  if (descentDepth >= MaxDescentDepth) return;
  if (!startAsked) {
    startAsked = true;
    startKnown = IdentifyCurrentDirectory(&onPath[0]);
  }
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HANDLE parent = HoldCurrentDirectory();
  if (parent == InvalidHandle) return StopIfOutOfResources(OutOfResources());
  if (!SetCurrentDirectoryA(name)) {
    bool outOfResources = OutOfResources();
    ReleaseHeldDirectory(parent);
    return StopIfOutOfResources(outOfResources);
  }
  DirectoryIdentity id;
  bool known = IdentifyCurrentDirectory(&id);
  bool outOfResources = !known && OutOfResources();
  bool enter = known && !OnCurrentPath(id);
  if (enter) {
    onPath[++descentDepth] = id;
    ScanDirectory(searchKey);
    --descentDepth;
  }
  if (!ReturnToHeldDirectory(parent)) {
    // Going on here would open the parent's names in the wrong directory.
    WriteError(MsgNotFound);
    StopRun(1);
  }
  StopIfOutOfResources(outOfResources);
}

}  // namespace horvane
