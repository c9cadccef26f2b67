/*
 * Defines the single `run` object through which the backend's calls share state.
 */
#include "platform/windows/run_state.h"

namespace horvane::win::windows {

RunState run;

}  // namespace horvane::win::windows
