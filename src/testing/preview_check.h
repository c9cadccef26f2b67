// What a preview must be to the run made after it, on real trees: the same
// status and messages, the run's standard output at its end, nothing on
// disk changed by it, and the files it shows re-timed exactly the files the
// run then re-times, each to the time it said.
#pragma once

#include <string>
#include <vector>

#include "testing/harness.h"
#include "testing/shown_lines.h"

namespace horvane::harness {

// What changed between two snapshots, one entry a line; empty where none.
// A directory's access time is left out: listing it may set that.
std::string Changes(const TreeState& before, const TreeState& after);

// Checks, as test failures, that a preview's output and status (`shownOut`,
// `shownErr`, `shownStatus`) agree with the run's, made in `dir` with TZ
// `tz` from the tree `before` it and leaving `after` (where both are
// given): every file whose times the run changed is in a line with a new
// time, and every such line's file has the time it said.
void ExpectPreviewAgrees(const std::string& shownOut, const std::string& shownErr, int shownStatus,
                         const std::string& runOut, const std::string& runErr, int runStatus,
                         const std::string& dir, const std::string& tz, const TreeState* before,
                         const TreeState* after);

}  // namespace horvane::harness
