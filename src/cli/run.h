#pragma once

namespace horvane {

// How a run treats what it finds: Write sets the times; Preview makes the
// same run, checks and all, sets nothing, and shows a line for each file
// and each directory passed over.
enum class RunMode { Write, Preview };

// The whole run, from the argument list to the exit status. Never returns.
[[noreturn]] void RunHorvane(int argc, const char* const* argv, RunMode mode = RunMode::Write);

}  // namespace horvane
