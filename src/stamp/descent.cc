#include "stamp/descent.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/scan.h"
#include "stamp/visited.h"

namespace horvane {

using namespace win;

int descentDepth = 0;

namespace {

// Every directory entered in this run, the starting one first: one reached
// again, through a link or by another way, would be scanned again, and
// through links that fan out, again and again down to the depth limit.
VisitedDirectories visited;
bool startAsked = false;

// Ends the run as when a search cannot start.
[[noreturn]] void StopAsNotFound() {
  WriteError(MsgNotFound);
  StopRun(1);
}

// A subdirectory that may not be entered, or that went or was replaced, is
// passed over. Any other failure (no descriptors, memory or handles; an I/O
// error) says nothing of what is inside: going on would leave out what it
// could not reach.
void StopUnlessRefusedOrGone() {
  if (!RefusedOrGone()) StopAsNotFound();
}

}  // namespace

void DescendInto(const char* name, const char* searchKey) {
  if (descentDepth >= MaxDescentDepth) return;
  if (!startAsked) {
    startAsked = true;
    DirectoryIdentity start;
    if (IdentifyCurrentDirectory(&start) &&
        visited.Add(start) == VisitedDirectories::Added::NoMemory)
      StopAsNotFound();
  }
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HANDLE parent = HoldCurrentDirectory();
  if (parent == InvalidHandle) return StopUnlessRefusedOrGone();
  if (!EnterListedDirectory(name)) {
    // Told before the release, which may be a call of its own.
    bool passOver = RefusedOrGone();
    ReleaseHeldDirectory(parent);
    if (!passOver) StopAsNotFound();
    return;
  }
  DirectoryIdentity id;
  bool known = IdentifyCurrentDirectory(&id);
  bool refused = !known && RefusedOrGone();
  VisitedDirectories::Added added = known ? visited.Add(id) : VisitedDirectories::Added::Already;
  if (added == VisitedDirectories::Added::New) {
    ++descentDepth;
    ScanDirectory(searchKey);
    --descentDepth;
  }
  // Going on here would open the parent's names in the wrong directory.
  if (!ReturnToHeldDirectory(parent)) StopAsNotFound();
  if (added == VisitedDirectories::Added::NoMemory || (!known && !refused)) StopAsNotFound();
}

}  // namespace horvane
