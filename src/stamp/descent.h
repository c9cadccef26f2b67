#pragma once

namespace horvane {

constexpr int MaxDescentDepth = 8;

// Levels entered below the starting directory, which is level 0.
extern int descentDepth;

// Scans the subdirectory `name` of the current directory with the same key,
// down to MaxDescentDepth, then returns to the current directory. A
// subdirectory that cannot be entered is passed over without a word.
void DescendInto(const char* name, const char* searchKey);

}  // namespace horvane
