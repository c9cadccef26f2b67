// The directories a run has entered, by identity, so that none is entered
// twice however many ways lead to it.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/seam.h"

namespace horvane {

class VisitedDirectories {
 public:
  enum class Added { New, Already, NoMemory };
  // Adds `id`, unless it is there already; NoMemory where the set could not
  // grow, and then nothing is known of it.
  Added Add(const win::DirectoryIdentity& id);

 private:
  struct Slot {
    win::DirectoryIdentity id;
    bool used;
  };
  bool Grow();
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0, count_ = 0;  // capacity_ is a power of two
};

}  // namespace horvane
