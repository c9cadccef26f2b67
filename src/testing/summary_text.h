// The summary for given counts, exactly as the program prints it: for the
// tests in process and for those that run the program.
#pragma once

#include <string>

#include "stamp/summary.h"

namespace horvane::testing_text {

inline std::string SummaryFor(int processed, int skipped, int failed) {
  std::string s = "\n";
  auto line = [&](int n, const char* text) {
    if (n != 0) s += SummaryPrefix + std::to_string(n) + text;
  };
  line(processed, MsgProcessed);
  line(skipped, MsgSkipped);
  line(failed, MsgFailed);
  return s;
}

}  // namespace horvane::testing_text
