/*
 * Turns a run's end into an exception.
 */
#include "testing/stop_in_process.h"

#include "horvane.h"
#include "stamp/run_state.h"

namespace horvane {

// Stopped carries FinishRun's result, not the raw argument.
void StopRun(int status) { throw testing_stop::Stopped{FinishRun(status)}; }

}  // namespace horvane
