#include <cstdio>
#include <cstdlib>

#include "horvane.h"

namespace horvane {

RunSettings runSettings;
RunTally runTally;
char startDirectory[PathBufferSize];

void StopRun(int status) {
  win::SetCurrentDirectoryA(startDirectory);
  // Output is the run's only report: if it could not be written, the run
  // must not claim success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
  std::exit(status);
}

void WriteError(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace horvane
