#pragma once

#include "horvane.h"

namespace horvane {

// What the argument list says, read without side effects.
struct ArgumentReading {
  RunSettings settings;
  bool helpAsked = false;
};

ArgumentReading ReadArguments(int argc, const char* const* argv);

// Fills runSettings; answers the help option with the usage and StopRun(0).
void ParseArguments(int argc, const char* const* argv);

}  // namespace horvane
