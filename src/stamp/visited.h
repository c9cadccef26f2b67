// The directories a run has scanned, by identity, and how many levels
// below each were still within reach when it was: so that none is scanned
// again however many ways lead to it, and a way with more levels left, where
// the scan before could not reach all that is below it, only goes deeper.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/seam.h"

namespace horvane {

class VisitedDirectories {
 public:
  enum class Added { New, Deeper, Already, NoMemory };
  // Adds `id` with `levelsLeft`: New where it was not there, and is to be
  // scanned; Deeper where it was, with fewer levels left, so that only its
  // subdirectories are to be entered again, now with more; Already where it
  // was with as many or more; NoMemory where the set could not grow, and
  // then nothing is known of it. An identity that cannot tell directories
  // apart is never kept, and is New each time: only the depth limit bounds
  // a way round through such directories.
  Added Add(const win::DirectoryIdentity& id, int levelsLeft);

 private:
  struct Slot {
    win::DirectoryIdentity id;
    int levelsLeft;
    bool used;
  };
  bool Grow();
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0, count_ = 0;  // capacity_ is a power of two
};

}  // namespace horvane
