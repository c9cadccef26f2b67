#include <cstdio>
#include <cstdlib>

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/scan.h"

namespace horvane {

RunSettings runSettings;
RunTally runTally;
char startDirectory[PathBufferSize];

namespace {

bool outputFailed = false;

}  // namespace

void StopRun(int status) {
  EndOpenSearches();
  win::SetCurrentDirectoryA(startDirectory);
  // Output is the run's only report: if it could not be written, the run
  // must not claim success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || outputFailed) status = 1;
  std::exit(status);
}

void WriteError(const char* text) {
  std::fflush(stdout);
  win::WriteText(2, text);
  std::fflush(stderr);
}

void WriteOutput(const char* text) {
  if (!win::WriteText(1, text)) outputFailed = true;
}

}  // namespace horvane
