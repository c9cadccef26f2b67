/*
 * Checks ReadArguments against a table of argument lists and the settings each must yield. The
 * loop puts a program name before each list, reads it and compares the fields one by one. Nothing
 * is run or printed by the code under test, so the rows need no order or cleanup.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace horvane {
namespace {

struct Row {
  std::vector<const char*> args;  // after the program's name
  int hour;
  SkipMode mode;
  bool recurse;
  // Counts in the full argv, where the program's name is 0, so the first of args is 1; -1 expects
  // a null patternText.
  int fileIndex;
  bool help;
};

TEST(ReadArguments, Grammar) {
  const SkipMode N = SkipMode::None, Z = SkipMode::ZeroMinuteSecond, S = SkipMode::ZeroSecond;
  // The rows pin that the last hour, mode or file wins, that -zs sets only the mode of its first
  // letter, and that an empty argument is a pattern.
  const Row rows[] = {
      {{"a.txt"}, 12, N, false, 1, false},
      {{"-d", "-5"}, 5, N, true, -1, false},
      {{"-7", "x"}, 7, N, false, 2, false},
      {{"-07", "x"}, 7, N, false, 2, false},
      {{"-0", "x"}, 0, N, false, 2, false},
      {{"-23", "x"}, 23, N, false, 2, false},
      {{"-24", "x"}, 24, N, false, 2, false},  // the driver brings it back to 12
      {{"-99", "x"}, 99, N, false, 2, false},
      {{"-245", "x"}, 24, N, false, 2, false},
      {{"-123", "x"}, 12, N, false, 2, false},
      {{"-1x", "x"}, 1, N, false, 2, false},
      {{"-5", "-7", "x"}, 7, N, false, 3, false},
      {{"/9", "x"}, 9, N, false, 2, false},
      {{"-dz", "x"}, 12, N, true, 2, false},
      {{"-zs", "x"}, 12, Z, false, 2, false},
      {{"-s5", "x"}, 12, S, false, 2, false},
      {{"-z", "-s", "x"}, 12, S, false, 3, false},
      {{"-s", "-z", "x"}, 12, Z, false, 3, false},
      {{"-Z", "/S", "/D", "x"}, 12, S, true, 4, false},
      {{"/S", "-Z", "x"}, 12, Z, false, 3, false},
      {{"-", "/", "x"}, 12, N, false, 3, false},
      {{"-q", "-x", "x"}, 12, N, false, 3, false},
      {{"a", "b"}, 12, N, false, 2, false},
      {{"a", "/b"}, 12, N, false, 1, false},  // '/' always starts an option
      {{""}, 12, N, false, 1, false},
      {{"x", "-?"}, 12, N, false, 1, true},
      {{"-h", "x"}, 12, N, false, -1, true},
      {{"/?"}, 12, N, false, -1, true},
      {{"-H"}, 12, N, false, -1, true},
      {{"/h", "-5"}, 12, N, false, -1, true},  // nothing after help is read
  };
  for (const Row& row : rows) {
    // Reading starts at index 1, so without this entry the first argument would be passed over.
    std::vector<const char*> argv{"horvane"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ArgumentReading r = ReadArguments(static_cast<int>(argv.size()), argv.data());
    std::string where = ::testing::PrintToString(row.args);
    EXPECT_EQ(r.helpAsked, row.help) << where;
    // Settings are not compared after help, so the other columns of such rows have no effect.
    if (row.help) continue;
    EXPECT_EQ(r.settings.targetHour, row.hour) << where;
    EXPECT_EQ(r.settings.skipMode, row.mode) << where;
    EXPECT_EQ(r.settings.recurse, row.recurse) << where;
    // The very argument, not a copy of it.
    EXPECT_EQ(r.settings.patternText,
              row.fileIndex < 0 ? nullptr : argv[static_cast<std::size_t>(row.fileIndex)])
        << where;
  }
}

}  // namespace
}  // namespace horvane
