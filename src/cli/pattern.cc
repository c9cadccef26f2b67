#include "cli/pattern.h"

#include "cp932.h"

namespace horvane {
namespace {

// Whether the bytes are well-formed UTF-8. No code page 932 text that holds
// a double-byte character with a 0x5C second byte is, but for rare runs of
// bytes that read as both.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int more = -1;
    if (b < 0x80)
      more = 0;
    else if (b >= 0xC2 && b <= 0xDF)
      more = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      more = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      more = 3;
    if (more < 0 || s.size() - i <= static_cast<std::size_t>(more)) return false;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(more); ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

bool HasDrive(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

PatternParts SplitPattern(const std::string& patternText, PatternBytes bytes) {
  const bool fileSystem = bytes == PatternBytes::FileSystem;
  // A file system's bytes are UTF-8 for most users; where they are not, a
  // byte after a lead byte is that character's second byte, even 0x5C.
  const bool walk = fileSystem && !IsUtf8(patternText);
  std::string directory = patternText;
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < patternText.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(patternText[i]);
    if (b == 0x5C || b == 0x2F) {
      last = i;
      if (fileSystem) directory[i] = '/';
    } else if (walk && IsLeadByte(b) && i + 1 < patternText.size() && patternText[i + 1] != '/') {
      ++i;
    }
  }
  if (last == std::string::npos && !fileSystem && HasDrive(patternText))
    return {patternText.substr(0, 2), patternText.substr(2)};
  if (last == std::string::npos) return {"", patternText};
  return {directory.substr(0, last + 1), patternText.substr(last + 1)};
}

}  // namespace horvane
