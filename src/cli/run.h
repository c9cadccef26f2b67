#pragma once

namespace horvane {

// The whole run, from the argument list to the exit status. Never returns.
[[noreturn]] void RunHorvane(int argc, const char* const* argv);

}  // namespace horvane
