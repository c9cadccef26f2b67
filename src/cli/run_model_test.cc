// The fuzzer's model of whole runs, over inputs made up from a fixed seed,
// in every run of the tests.
#include <gtest/gtest.h>

#include "testing/seeded_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace horvane {
namespace {

TEST(Model, RandomRunsAgreeWithTheModel) {
  EXPECT_TRUE(seeded_inputs::Feed(LLVMFuzzerTestOneInput, 20261220, 20000, 64));
}

}  // namespace
}  // namespace horvane
