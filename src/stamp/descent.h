#pragma once

namespace horvane {

constexpr int MaxDescentDepth = 8;

// Levels entered below the starting directory, which is level 0.
extern int descentDepth;

// Scans the subdirectory `name` of the current directory with the same key,
// down to MaxDescentDepth, then returns to the current directory. A
// subdirectory that cannot be entered, or that is a directory already on
// the current path (reached again through a link), is passed over without
// a word; one that cannot be entered for want of resources ends the run.
void DescendInto(const char* name, const char* searchKey);

}  // namespace horvane
