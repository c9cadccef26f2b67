#pragma once

#include "platform/seam.h"

namespace horvane {

constexpr int MaxDescentDepth = 8;
static_assert(MaxDescentDepth <= win::DirectoriesEnteredAtMost,
              "every level of a descent is one that the backend has room to enter");

// Scans the subdirectory `name` of the current directory with the same key,
// down to MaxDescentDepth, then returns to the current directory. A
// subdirectory that may not be entered or told, that went or was replaced,
// or that this run has entered already (by a link, or by another way) with
// as many levels below it within reach, is passed over without a word; one
// entered before with fewer has only its subdirectories entered again, its
// files being counted already. Where identities cannot tell directories
// apart, none is taken for another. One that cannot be entered or told for
// any other reason ends the run, but the start directory, which is told
// only so that a way back to it is known.
void DescendInto(const char* name, const char* searchKey);

}  // namespace horvane
