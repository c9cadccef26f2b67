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
        ASSERT_EQ(visited.Add(id, 3), round == 0 ? Added::New : Added::Already)
            << volume << " " << i << " round " << round;
      }
    }
  }
  // The same index on another volume is another directory.
  EXPECT_EQ(visited.Add({7, 2}, 3), Added::New);
}

// A directory reached again with more levels left below it is to be
// entered deeper; with as many or fewer, it is not.
TEST(VisitedDirectories, AgainOnlyWithMoreLevelsLeft) {
  VisitedDirectories visited;
  const struct {
    int levelsLeft;
    Added added;
  } rows[] = {{0, Added::New},     {0, Added::Already}, {5, Added::Deeper},
              {3, Added::Already}, {5, Added::Already}, {8, Added::Deeper}};
  for (const auto& row : rows) EXPECT_EQ(visited.Add({1, 9}, row.levelsLeft), row.added);
}

// An identity with a volume or an index of 0 may stand for any number of
// directories: each is new, however often it comes back.
TEST(VisitedDirectories, AnIdentityOfNoneIsNeverKept) {
  const win::DirectoryIdentity rows[] = {{0, 9}, {4, 0}, {0, 0}};
  for (const auto& id : rows) {
    VisitedDirectories visited;
    for (int levelsLeft : {3, 3, 5, 1}) EXPECT_EQ(visited.Add(id, levelsLeft), Added::New);
    // And none of them stands in for a directory that tells itself apart.
    EXPECT_EQ(visited.Add({4, 9}, 3), Added::New);
    EXPECT_EQ(visited.Add({4, 9}, 3), Added::Already);
  }
}

}  // namespace
}  // namespace horvane
