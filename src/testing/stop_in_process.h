// For tests that run whole runs in-process: linked in place of the
// program's StopRun, which ends the process, this one ends the run as the
// program's does and then throws Stopped back to the test.
#pragma once

namespace horvane::testing_stop {

struct Stopped {
  int status;  // the status the program would have ended with
};

}  // namespace horvane::testing_stop
