#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/arguments.h"
#include "cli/pattern.h"
#include "cli/usage.h"
#include "horvane.h"
#include "platform/seam.h"
#include "stamp/preview.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "stamp/summary.h"

namespace horvane {

void RunHorvane(int argc, const char* const* argv, RunMode mode) {
  win::PrepareProcess();
  if (argc < 2) {
    // The start directory is not known yet, so StopRun cannot be used.
    WriteError(MsgNoFile);
    PrintUsage();
    std::fflush(stdout);
    std::exit(1);  // already the failure status, written or not
  }
  BeginRun();
  if (mode == RunMode::Preview) BeginPreview();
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
    Show(Shown::Stops, "the pattern is too long", 0, "");
    StopAsNotFound();
  }
  PatternParts parts = SplitPattern(
      runSettings.patternText, win::NamesAreUtf8() ? PatternBytes::Utf8 : PatternBytes::FileSystem);
  PathsBeginAt(parts.directoryPart.c_str());
  if (!parts.directoryPart.empty() && !win::SetCurrentDirectoryA(parts.directoryPart.c_str())) {
    Show(Shown::Stops, "cannot go to the directory", win::GetLastError(), "");
    StopAsNotFound();
  }
  ScanDirectory(parts.searchKey.c_str());
  PrintSummary();
  StopRun(0);
}

}  // namespace horvane
