// The zone fuzzer's brute-force model, over inputs made up from a fixed
// seed, in every run of the tests.
#include <gtest/gtest.h>

#include "testing/seeded_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace horvane {
namespace {

TEST(ZoneModel, MadeUpZonesAgreeWithTheModel) {
  EXPECT_TRUE(seeded_inputs::Feed(LLVMFuzzerTestOneInput, 1601, 200000, 24));
}

}  // namespace
}  // namespace horvane
