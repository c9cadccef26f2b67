// The directories a run has scanned, by identity, and how many levels
// below each were still within reach when it was: so that none is scanned
// again however many ways lead to it, unless a way with more levels left
// reaches it, where the scan before could not reach all of it.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/seam.h"

namespace horvane {

class VisitedDirectories {
 public:
  enum class Added { New, Already, NoMemory };
  // Adds `id` with `levelsLeft`, unless it is there with as many or more
  // (Already); New where it is to be scanned; NoMemory where the set could
  // not grow, and then nothing is known of it.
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
