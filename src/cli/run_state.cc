#include <cstdio>
#include <cstdlib>

#include "horvane.h"

namespace horvane {

RunSettings runSettings;
RunTally runTally;
char startDirectory[PathBufferSize];

void StopRun(int status) {
  win::SetCurrentDirectoryA(startDirectory);
  std::fflush(stdout);
  std::exit(status);
}

void WriteError(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace horvane
