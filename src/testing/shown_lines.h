// The lines of a preview's standard output, read back.
#pragma once

#include <string>
#include <vector>

namespace horvane::harness {

// One line of a preview: its outcome, why, and the path.
struct ShownLine {
  std::string outcome, why, path;
  // The new time of day that a re-timed file's line ends with, or empty.
  std::string NewTime() const {
    std::size_t arrow = why.find(" -> ");
    return arrow == std::string::npos ? "" : why.substr(arrow + 4);
  }
};

// The lines of a preview's standard output `out` that come before
// `summary`, the run's own standard output; false where it does not end so.
// A name with a line end in it goes on in the next line.
inline bool ShownLines(const std::string& out, const std::string& summary,
                       std::vector<ShownLine>* lines) {
  if (out.size() < summary.size() ||
      out.compare(out.size() - summary.size(), summary.size(), summary))
    return false;
  std::string shown = out.substr(0, out.size() - summary.size());
  for (std::size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = shown.substr(at, end - at);
    std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
    bool outcome = false;
    for (const char* word : {"processed", "skipped", "failed", "passed over", "revisited", "stops"})
      outcome |= line.compare(0, first, word) == 0;
    if ((!outcome || second == std::string::npos) && !lines->empty()) {
      lines->back().path += "\n" + line;
      continue;
    }
    if (second == std::string::npos) return false;
    lines->push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                      line.substr(second + 1)});
  }
  return true;
}

}  // namespace horvane::harness
