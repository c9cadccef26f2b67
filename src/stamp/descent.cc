#include "stamp/descent.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "stamp/visited.h"

namespace horvane {

using namespace win;

void DescendInto(const char* name, const char* searchKey) {
  if (descentDepth >= MaxDescentDepth) return;
  VisitedDirectories& visited = runState.visited;
  if (!runState.startAsked) {
    runState.startAsked = true;
    DirectoryIdentity start;
    if (IdentifyCurrentDirectory(&start) == Outcome::Done &&
        visited.Add(start, MaxDescentDepth) == VisitedDirectories::Added::NoMemory)
      StopAsNotFound();
  }
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HoldHandle parent;
  Outcome held = HoldCurrentDirectory(&parent);
  if (held == Outcome::Stop) StopAsNotFound();
  if (held == Outcome::PassOver) return;
  Outcome entered = EnterListedDirectory(name);
  if (entered != Outcome::Done) {
    ReleaseHeldDirectory(parent);
    if (entered == Outcome::Stop) StopAsNotFound();
    return;
  }
  DirectoryIdentity id;
  Outcome told = IdentifyCurrentDirectory(&id);
  VisitedDirectories::Added added = told == Outcome::Done
                                        ? visited.Add(id, MaxDescentDepth - descentDepth - 1)
                                        : VisitedDirectories::Added::Already;
  if (added == VisitedDirectories::Added::New || added == VisitedDirectories::Added::Deeper) {
    ++descentDepth;
    ScanDirectory(searchKey, added == VisitedDirectories::Added::New
                                 ? ScanPart::Everything
                                 : ScanPart::SubdirectoriesOnly);
    --descentDepth;
  }
  // Going on here would open the parent's names in the wrong directory.
  if (!ReturnToHeldDirectory(parent)) StopAsNotFound();
  if (added == VisitedDirectories::Added::NoMemory || told == Outcome::Stop) StopAsNotFound();
}

}  // namespace horvane
