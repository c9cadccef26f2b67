// What every part of a run shares: its settings, its tally and the one way
// it ends.
#pragma once

#include <cstdint>

#include "file_times.h"
#include "path_buffer.h"

namespace horvane {

constexpr int DefaultTargetHour = 12;

enum class SkipMode { None = 0, ZeroMinuteSecond = 1, ZeroSecond = 2 };

struct RunSettings {
  int targetHour = DefaultTargetHour;
  SkipMode skipMode = SkipMode::None;
  bool recurse = false;
  const char* patternText = nullptr;  // the file argument's bytes, as typed
};

struct RunTally {
  std::int32_t processed = 0;
  std::int32_t skipped = 0;
  std::int32_t failed = 0;
};

// Ends every directory search still open, returns to the directory the run
// started in, flushes standard output and ends the process.
[[noreturn]] void StopRun(int status);

// Writes a text to standard output; a failure makes the run's status 1.
void WriteOutput(const char* text);

// Writes a message to standard error, after whatever standard output holds,
// so that the two streams keep the order in which they were written.
void WriteError(const char* text);

}  // namespace horvane
