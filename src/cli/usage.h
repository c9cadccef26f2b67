/*
 * Shares two texts whose arrays have no bound here, so sizeof cannot measure them.
 */
#pragma once

namespace horvane {

extern const char MsgNoFile[];
extern const char UsageText[];

void PrintUsage();

}  // namespace horvane
