#pragma once

namespace horvane {

extern const char SummaryPrefix[];
extern const char MsgProcessed[];
extern const char MsgSkipped[];
extern const char MsgFailed[];

// An empty line, then one line for each counter of runTally that is not zero.
void PrintSummary();

}  // namespace horvane
