#include "stamp/descent.h"

#include <cstddef>
#include <string>

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/preview.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "stamp/visited.h"

namespace horvane {

using namespace win;

namespace {

// The subdirectory `name` of the current directory, as a preview shows it;
// empty where this run is no preview.
struct Subdirectory {
  std::string shown;
  explicit Subdirectory(const char* name) {
    if (Previewing()) (shown = name) += ShownSeparator();
  }
  const char* text() const { return shown.c_str(); }
};

[[noreturn]] void StopAt(const char* why, DWORD error, const char* shown) {
  Show(Shown::Stops, why, error, shown);
  StopAsNotFound();
}

}  // namespace

void DescendInto(const char* name, const char* searchKey) {
  Subdirectory shown(name);
  if (descentDepth >= MaxDescentDepth) {
    Show(Shown::PassedOver, "eight levels down: no deeper", 0, shown.text());
    return;
  }
  VisitedDirectories& visited = runState.visited;
  if (!runState.startAsked) {
    runState.startAsked = true;
    DirectoryIdentity start;
    if (IdentifyCurrentDirectory(&start) == Outcome::Done &&
        visited.Add(start, MaxDescentDepth) == VisitedDirectories::Added::NoMemory)
      StopAt("out of memory", 0, "");
  }
  // Hold the parent rather than trust "..": through a link, ".." is the
  // parent of the link's target, where the parent's bare names mean other files.
  HoldHandle parent;
  Outcome held = HoldCurrentDirectory(&parent);
  if (held == Outcome::Stop) StopAt("cannot hold its directory", GetLastError(), shown.text());
  if (held == Outcome::PassOver) {
    Show(Shown::PassedOver, "cannot hold its directory", GetLastError(), shown.text());
    return;
  }
  Outcome entered = EnterListedDirectory(name);
  if (entered != Outcome::Done) {
    DWORD error = GetLastError();
    ReleaseHeldDirectory(parent);
    if (entered == Outcome::Stop) StopAt("cannot be entered", error, shown.text());
    Show(Shown::PassedOver, "cannot be entered", error, shown.text());
    return;
  }
  DirectoryIdentity id;
  Outcome told = IdentifyCurrentDirectory(&id);
  DWORD notTold = told == Outcome::Done ? 0 : GetLastError();
  VisitedDirectories::Added added = told == Outcome::Done
                                        ? visited.Add(id, MaxDescentDepth - descentDepth - 1)
                                        : VisitedDirectories::Added::Already;
  if (added == VisitedDirectories::Added::New || added == VisitedDirectories::Added::Deeper) {
    if (added == VisitedDirectories::Added::Deeper)
      Show(Shown::Revisited, "reached before with fewer levels below: only its subdirectories", 0,
           shown.text());
    std::size_t mark = EnterInPaths(name);
    ++descentDepth;
    ScanDirectory(searchKey, added == VisitedDirectories::Added::New
                                 ? ScanPart::Everything
                                 : ScanPart::SubdirectoriesOnly);
    --descentDepth;
    EndEntered(mark);
  } else if (told == Outcome::PassOver) {
    Show(Shown::PassedOver, "its identity cannot be told", notTold, shown.text());
  } else if (told == Outcome::Done && added == VisitedDirectories::Added::Already) {
    Show(Shown::PassedOver, "reached before with as many levels below", 0, shown.text());
  }
  // Going on here would open the parent's names in the wrong directory.
  if (!ReturnToHeldDirectory(parent))
    StopAt("cannot return above it", GetLastError(), shown.text());
  if (added == VisitedDirectories::Added::NoMemory) StopAt("out of memory", 0, shown.text());
  if (told == Outcome::Stop) StopAt("its identity cannot be told", notTold, shown.text());
}

}  // namespace horvane
