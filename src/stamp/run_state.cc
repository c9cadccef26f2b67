#include "stamp/run_state.h"

#include <cstdio>

#include "platform/seam.h"
#include "stamp/scan.h"

namespace horvane {

RunState runState;

void BeginRun() { runState = RunState{}; }

int FinishRun(int status) {
  EndOpenSearches();
  win::SetCurrentDirectoryA(startDirectory);
  // Output is the run's only report: if it could not be written, the run
  // must not claim success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || runState.outputFailed) status = 1;
  return status;
}

void WriteError(const char* text) {
  std::fflush(stdout);
  win::WriteText(2, text);
  std::fflush(stderr);
}

void WriteOutput(const char* text) {
  if (!win::WriteText(1, text)) runState.outputFailed = true;
}

}  // namespace horvane
