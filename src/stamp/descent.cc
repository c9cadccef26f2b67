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

}  // namespace

void DescendInto(const char* name, const char* searchKey) {
  if (descentDepth >= MaxDescentDepth) return;
  if (!startAsked) {
    startAsked = true;
    DirectoryIdentity start;
    if (IdentifyCurrentDirectory(&start) == Outcome::Done &&
        visited.Add(start) == VisitedDirectories::Added::NoMemory)
      StopAsNotFound();
  }
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HANDLE parent;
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
  VisitedDirectories::Added added =
      told == Outcome::Done ? visited.Add(id) : VisitedDirectories::Added::Already;
  if (added == VisitedDirectories::Added::New) {
    ++descentDepth;
    ScanDirectory(searchKey);
    --descentDepth;
  }
  // Going on here would open the parent's names in the wrong directory.
  if (!ReturnToHeldDirectory(parent)) StopAsNotFound();
  if (added == VisitedDirectories::Added::NoMemory || told == Outcome::Stop) StopAsNotFound();
}

}  // namespace horvane
