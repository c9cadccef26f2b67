#include "cli/pattern.h"

#include "cp932.h"

namespace horvane {

PatternParts SplitPattern(const std::string& patternText) {
  // The system's path calls take '/' as well as '\'. A second byte may be
  // 0x5C (never 0x2F), so the walk steps over each double-byte character.
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < patternText.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(patternText[i]);
    if (b == 0x5C || b == 0x2F)
      last = i;
    else if (IsLeadByte(b))
      ++i;
  }
  if (last == std::string::npos) return {"", patternText};
  return {patternText.substr(0, last + 1), patternText.substr(last + 1)};
}

}  // namespace horvane
