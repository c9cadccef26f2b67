// The scan and the descent in-process over the recording fake of the seam:
// every search started is ended, at most one file is open at any moment, and
// each file is opened in the directory being scanned, on every way a run can
// end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/descent.h"
#include "stamp/scan.h"
#include "testing/fake_seam.h"

namespace horvane {
namespace {

using win::Fault;

const std::vector<std::string> Tree = {
    "a", "r:b", "d1/", "d1/c", "d1/d2/", "d1/d2/e", "d1/d2/f", "d3/", "d3/g", "h",
};

struct Row {
  const char* what;
  std::vector<std::string> tree;
  const char* key;
  Fault fault;
  int nth;
  int status;  // -1: the scan returns
  int timesSet;
};

const Row Rows[] = {
    {"flat", {"a", "b", "r:c"}, "*", Fault::Count, 0, -1, 2},
    {"tree", Tree, "*", Fault::Count, 0, -1, 6},
    {"a search that cannot be ended", Tree, "*", Fault::FindClose, 2, -1, 6},
    {"the parent cannot be held", Tree, "*", Fault::HoldCurrentDirectory, 2, -1, 4},
    {"a file that will not close, two levels down", Tree, "*", Fault::CloseHandle, 3, 1, 3},
    {"no way back to the parent", Tree, "*", Fault::ReturnToHeldDirectory, 1, 1, 4},
    {"nothing matches inside a subdirectory",
     {"x.txt/", "x.txt/y.log", "z.txt"},
     "*.txt",
     Fault::Count,
     0,
     1,
     0},
};

void Scan(const Row& row) {
  fake::MakeTree(row.tree);
  runSettings = RunSettings{};
  runSettings.recurse = true;
  runTally = RunTally{};
  if (row.fault != Fault::Count) win::InjectFault(row.fault, row.nth);
  ScanDirectory(row.key);
  if (row.fault != Fault::Count) win::InjectFault(row.fault, 0);
}

TEST(Resources, EveryWayARunEnds) {
  for (const Row& row : Rows) {
    SCOPED_TRACE(row.what);
    if (row.status < 0) {
      Scan(row);
      const fake::Record& r = fake::Recorded();
      EXPECT_EQ(r.searchesOpen, 0);
      EXPECT_EQ(r.searchesEnded, r.searchesStarted);
      EXPECT_EQ(r.mostFilesOpen, 1);
      EXPECT_EQ(r.filesOpen, 0);
      EXPECT_EQ(r.opensOutsideTheScannedDirectory, 0);
      EXPECT_EQ(r.holdsReleased, r.holdsTaken);
      EXPECT_EQ(static_cast<int>(r.timesSet.size()), row.timesSet);
      EXPECT_EQ(descentDepth, 0);
    } else {
      // The run ends itself: what the fake saw is reported as the process ends.
      std::string expected = "searches open 0, started [0-9]+; most files open " +
                             std::string(row.timesSet ? "1" : "0") + "; opens elsewhere 0";
      EXPECT_EXIT(
          {
            fake::ReportAtExit();
            Scan(row);
          },
          ::testing::ExitedWithCode(row.status), expected);
    }
  }
}

}  // namespace
}  // namespace horvane
