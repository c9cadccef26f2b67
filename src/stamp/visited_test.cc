#include "stamp/visited.h"

#include <gtest/gtest.h>

namespace horvane {
namespace {

using Added = VisitedDirectories::Added;

// Many directories, on two volumes and with indexes far apart, as the set
// grows past its first sizes: each is new once, and known ever after.
TEST(VisitedDirectories, EachOnceThroughEveryGrowth) {
  VisitedDirectories visited;
  const std::uint64_t volumes[] = {1, 0xFFFFFFFF00000001ull};
  for (int round = 0; round < 2; ++round) {
    for (std::uint64_t volume : volumes) {
      for (std::uint64_t i = 0; i < 5000; ++i) {
        win::DirectoryIdentity id{volume, i * 4096 + 2};
        ASSERT_EQ(visited.Add(id), round == 0 ? Added::New : Added::Already)
            << volume << " " << i << " round " << round;
      }
    }
  }
  // The same index on another volume is another directory.
  EXPECT_EQ(visited.Add({7, 2}), Added::New);
}

}  // namespace
}  // namespace horvane
