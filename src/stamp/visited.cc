#include "stamp/visited.h"

#include <new>

namespace horvane {
namespace {

std::size_t Hash(const win::DirectoryIdentity& id) {
  std::uint64_t h = id.index * 0x9E3779B97F4A7C15ull ^ id.volume * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

bool VisitedDirectories::Grow() {
  std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
  // A failed allocation leaves the old table and its entries as they were.
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[capacity]());
  if (!slots) return false;
  for (std::size_t i = 0; i < capacity_; ++i) {
    if (!slots_[i].used) continue;
    // The mask works as a modulo only because the capacity is a power of two.
    std::size_t j = Hash(slots_[i].id) & (capacity - 1);
    while (slots[j].used) j = (j + 1) & (capacity - 1);
    slots[j] = slots_[i];
  }
  slots_ = std::move(slots);
  capacity_ = capacity;
  return true;
}

VisitedDirectories::Added VisitedDirectories::Add(const win::DirectoryIdentity& id,
                                                  int levelsLeft) {
  if (!id.TellsApart()) return Added::New;
  // At most half full, so that a probe soon meets an empty slot.
  if (2 * (count_ + 1) > capacity_ && !Grow()) return Added::NoMemory;
  std::size_t i = Hash(id) & (capacity_ - 1);
  for (; slots_[i].used; i = (i + 1) & (capacity_ - 1)) {
    if (!(slots_[i].id == id)) continue;
    if (slots_[i].levelsLeft >= levelsLeft) return Added::Already;
    slots_[i].levelsLeft = levelsLeft;
    return Added::Deeper;
  }
  slots_[i] = {id, levelsLeft, true};
  ++count_;
  return Added::New;
}

}  // namespace horvane
