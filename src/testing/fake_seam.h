// A recording fake of the seam, linked in place of the real backend, so that
// the scan and the descent run in-process over a tree held in memory.
#pragma once

#include <string>
#include <vector>

namespace horvane::fake {

// One entry of the tree: "name" is a file, "name/" a directory; a leading
// "r:" makes a file read-only. Paths use '/'.
void MakeTree(const std::vector<std::string>& entries);

struct Record {
  int searchesStarted = 0, searchesEnded = 0, searchesOpen = 0;
  int filesOpen = 0, mostFilesOpen = 0;
  int opensOutsideTheScannedDirectory = 0;
  int holdsTaken = 0, holdsReleased = 0;
  std::vector<std::string> timesSet;  // paths, in order
};
const Record& Recorded();

// Writes the record's resource counts to standard error when the process
// ends, for a run that ends itself.
void ReportAtExit();

}  // namespace horvane::fake
