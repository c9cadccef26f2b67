// The zone fuzzer's brute-force model, over inputs made up from a fixed
// seed, in every run of the tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace horvane {
namespace {

TEST(ZoneModel, MadeUpZonesAgreeWithTheModel) {
  std::mt19937 random(1601);
  std::vector<std::uint8_t> input;
  for (int i = 0; i < 200000; ++i) {
    input.resize(random() % 24);
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace
}  // namespace horvane
