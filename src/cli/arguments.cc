/*
 * Turns the argument list into run settings in one left-to-right pass, where a later argument
 * overrides an earlier one of its kind. Reading changes no shared state; ParseArguments then
 * either answers a help request or stores the result in runSettings.
 */
#include "cli/arguments.h"

#include "cli/usage.h"
#include "stamp/run_state.h"

namespace horvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ArgumentReading ReadArguments(int argc, const char* const* argv) {
  ArgumentReading r;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' && arg[0] != '/') {
      r.settings.patternText = arg;
      continue;
    }
    // Only the second byte decides; digits alone look at the third.
    char c = arg[1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c == '?' || c == 'h') {
      r.helpAsked = true;
      return r;
    }
    if (c == 'd') {
      r.settings.recurse = true;
    } else if (c == 'z') {
      r.settings.skipMode = SkipMode::ZeroMinuteSecond;
    } else if (c == 's') {
      r.settings.skipMode = SkipMode::ZeroSecond;
    } else if (IsDigit(c)) {
      // At most two digits count, so the hour runs from 0 to 99: -245 gives 2 * 10 + 4 = 24.
      r.settings.targetHour = c - '0';
      if (IsDigit(arg[2])) r.settings.targetHour = r.settings.targetHour * 10 + (arg[2] - '0');
    }
  }
  return r;
}

void ParseArguments(int argc, const char* const* argv) {
  ArgumentReading r = ReadArguments(argc, argv);
  if (r.helpAsked) {
    PrintUsage();
    // Does not return, so runSettings stays untouched after help.
    StopRun(0);
  }
  runSettings = r.settings;
}

}  // namespace horvane
