// A fuzz target's inputs made up from a fixed seed, so that a test can run
// the target's checks in every run of the tests, the same each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace horvane::seeded_inputs {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

// Feeds `target` `count` inputs of fewer than `maxSize` bytes; false at the
// first it does not accept.
inline bool Feed(Target target, unsigned seed, int count, std::size_t maxSize) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> input;
  for (int i = 0; i < count; ++i) {
    input.resize(random() % maxSize);
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    if (target(input.data(), input.size()) != 0) return false;
  }
  return true;
}

}  // namespace horvane::seeded_inputs
