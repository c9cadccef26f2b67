// Everything that one run keeps, in one place, made afresh as the run
// begins: so that a run in-process after another starts as the program
// does.
#pragma once

#include <string>

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/descent.h"
#include "stamp/visited.h"

namespace horvane {

struct RunState {
  RunSettings settings;
  RunTally tally;
  char startDirectory[PathBufferSize] = "";
  int descentDepth = 0;  // levels entered below the starting directory
  // The searches of the levels now being scanned, outermost first.
  win::SearchHandle openSearches[MaxDescentDepth + 1] = {};
  int openSearchCount = 0;
  // Every directory scanned, the starting one first once it has been asked
  // for, with the levels below it then within reach: one reached again,
  // through a link or by another way, would be scanned again, and through
  // links that fan out, again and again down to the depth limit. Where
  // more levels below it are within reach than before, its subdirectories
  // are entered again, so that every file within the limit is reached; its
  // own files are counted once, and no directory is listed more than eight
  // times.
  VisitedDirectories visited;
  bool startAsked = false;
  bool outputFailed = false;  // some output could not be written
  // A preview's: the path of the current directory as shown, from the
  // start, ending in a separator where not empty; the line being written.
  struct Preview {
    bool on = false;
    std::string path, line;
  } preview;
};

extern RunState runState;

// The names that every part of the run knows them by.
inline RunSettings& runSettings = runState.settings;
inline RunTally& runTally = runState.tally;
inline char (&startDirectory)[PathBufferSize] = runState.startDirectory;
inline int& descentDepth = runState.descentDepth;

// Makes the run's state afresh.
void BeginRun();

// What StopRun does before the process ends: ends every search still open,
// returns to startDirectory and flushes standard output. Returns the status
// to end with: `status`, or 1 where some output was lost.
int FinishRun(int status);

}  // namespace horvane
