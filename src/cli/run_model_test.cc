// The fuzzer's model of whole runs, over inputs made up from a fixed seed,
// in every run of the tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace horvane {
namespace {

TEST(Model, RandomRunsAgreeWithTheModel) {
  std::mt19937 random(20261220);
  std::vector<std::uint8_t> input;
  for (int i = 0; i < 20000; ++i) {
    input.resize(random() % 64);
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace
}  // namespace horvane
