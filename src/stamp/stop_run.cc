// Alone in its file, so that a test that runs whole runs in-process can
// link a StopRun of its own, which returns to the test instead.
#include <cstdlib>

#include "horvane.h"
#include "stamp/run_state.h"

namespace horvane {

void StopRun(int status) { std::exit(FinishRun(status)); }

}  // namespace horvane
