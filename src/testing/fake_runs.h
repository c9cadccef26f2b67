// Whole runs in-process over the fake of the seam, in either mode, and
// what a preview must be to the run that follows it there.
#pragma once

#include <string>
#include <vector>

#include "cli/run.h"
#include "testing/fake_seam.h"

namespace horvane::fake {

// The run as the program would make it over the fake as it is set now,
// in `mode`; its exit status, with what it wrote in Written().
int RunInMode(const std::vector<const char*>& args, RunMode mode);

// Why a preview (its status, standard output and error, and what the fake
// recorded of it) does not agree with the run made after it over the same
// tree and fault: empty where it does. They agree where their status and
// messages are the same, the preview set no time, and its output is the
// run's after lines whose re-timed files are exactly those the run set,
// each to the time of day it said (the fake's zone is UTC).
std::string PreviewDisagrees(int shownStatus, const std::string& shownOut,
                             const std::string& shownErr, const Record& shownRecord, int status,
                             const std::string& out, const std::string& err, const Record& record);

}  // namespace horvane::fake
