#pragma once

#include <string>

namespace horvane {

struct PatternParts {
  std::string directoryPart;  // up to and including the last separator, or empty
  std::string searchKey;      // what follows it, or the whole pattern
};

// Splits at the last backslash or slash that is not the second byte of a
// double-byte character.
PatternParts SplitPattern(const std::string& patternText);

}  // namespace horvane
