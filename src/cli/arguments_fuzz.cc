// Fuzzes the argument grammar and the pattern split on argument lists made
// of the input's bytes, one argument per zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8000) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"horvane"};
  for (std::size_t start = 0;;) {
    std::size_t end = bytes.find('\0', start);
    args.push_back(bytes.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  horvane::ArgumentReading r = horvane::ReadArguments(static_cast<int>(argv.size()), argv.data());
  if (r.settings.targetHour < 0 || r.settings.targetHour > 99) std::abort();
  if (r.helpAsked || !r.settings.patternText) return 0;
  // The pattern is the last argument that is not an option, up to a help
  // option, itself and not a copy.
  const char* last = nullptr;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i][0] != '-' && argv[i][0] != '/') last = argv[i];
  }
  if (r.settings.patternText != last) std::abort();
  std::string pattern = r.settings.patternText;
  using horvane::PatternBytes;
  horvane::PatternParts utf8 = horvane::SplitPattern(pattern, PatternBytes::Utf8);
  if (utf8.directoryPart + utf8.searchKey != pattern) std::abort();
  if (!utf8.directoryPart.empty() && utf8.directoryPart.back() != '\\' &&
      utf8.directoryPart.back() != '/' && utf8.directoryPart.back() != ':')
    std::abort();
  // The file system's bytes: only separators change, each to '/'.
  horvane::PatternParts fs = horvane::SplitPattern(pattern, PatternBytes::FileSystem);
  std::string joined = fs.directoryPart + fs.searchKey;
  if (joined.size() != pattern.size()) std::abort();
  for (std::size_t i = 0; i < joined.size(); ++i)
    if (joined[i] != pattern[i] && !(joined[i] == '/' && pattern[i] == '\\')) std::abort();
  if (!fs.directoryPart.empty() && fs.directoryPart.back() != '/') std::abort();
  if (fs.searchKey.size() < utf8.searchKey.size()) std::abort();  // fewer separators
  return 0;
}
