#pragma once

#include <string>

namespace horvane {

struct PatternParts {
  std::string directoryPart;  // up to and including the last separator, or empty
  std::string searchKey;      // what follows it, or the whole pattern
};

// How a pattern's bytes are read.
enum class PatternBytes {
  // The file system's own bytes, as on POSIX: perhaps code page 932, whose
  // second bytes may be 0x5C. The directory part gets each backslash taken
  // as a separator written as '/', the only separator the system knows.
  FileSystem,
  // UTF-8, as on Windows: no byte of a multibyte character is 0x5C or 0x2F,
  // so every one of them is a separator, and the pattern stays as typed.
  // A leading drive letter and colon belong to the directory part, as they
  // do for the system: C:*.log is the key *.log in C:'s own current
  // directory.
  Utf8,
};

// Splits at the last backslash or slash that is a separator. 0x2F always is:
// it is never a second byte of code page 932, nor part of a UTF-8 sequence.
PatternParts SplitPattern(const std::string& patternText, PatternBytes bytes);

}  // namespace horvane
