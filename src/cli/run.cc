#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/arguments.h"
#include "cli/pattern.h"
#include "cli/usage.h"
#include "horvane.h"
#include "platform/seam.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "stamp/summary.h"

namespace horvane {

void RunHorvane(int argc, const char* const* argv) {
  win::PrepareProcess();
  if (argc < 2) {
    // The start directory is not known yet, so StopRun cannot be used.
    WriteError(MsgNoFile);
    PrintUsage();
    std::fflush(stdout);
    std::exit(1);  // already the failure status, written or not
  }
  BeginRun();
  win::GetCurrentDirectoryA(PathBufferSize, startDirectory);

  ParseArguments(argc, argv);
  if (!runSettings.patternText) {
    WriteError(MsgNoFile);
    PrintUsage();
    StopRun(1);
  }
  // 12, not 23: an hour out of range falls back to the default.
  if (runSettings.targetHour > 23) runSettings.targetHour = DefaultTargetHour;

  // A pattern that would not fit a path buffer can match nothing.
  if (std::strlen(runSettings.patternText) >= PathBufferSize) {
    StopAsNotFound();
  }
  PatternParts parts = SplitPattern(
      runSettings.patternText, win::NamesAreUtf8() ? PatternBytes::Utf8 : PatternBytes::FileSystem);
  if (!parts.directoryPart.empty() && !win::SetCurrentDirectoryA(parts.directoryPart.c_str())) {
    StopAsNotFound();
  }
  ScanDirectory(parts.searchKey.c_str());
  PrintSummary();
  StopRun(0);
}

}  // namespace horvane
