// The run as a user sees it: the built program on real files, TZ pinned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/usage.h"
#include "stamp/scan.h"
#include "testing/harness.h"

namespace horvane {
namespace {

using harness::ChangedTimes;
using harness::Instant;
using harness::MakeFile;
using harness::Old;
using harness::Outcome;
using harness::RunProgram;
using harness::Snapshot;
using harness::Summary;
using harness::TempDir;
using harness::TreeState;
using harness::Utc;

TEST(Run, RefusedCommandLines) {
  const std::string usage = UsageText, notFound = MsgNotFound;
  const std::string noFile = MsgNoFile;
  const std::string tooLong(4096, 'a');
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } rows[] = {
      {{}, 1, usage, noFile},
      {{"-d", "-5"}, 1, usage, noFile},
      {{"a.txt", "-?"}, 0, usage, ""},
      {{""}, 1, "", notFound},
      {{"sub\\"}, 1, "", notFound},
      {{"sub/"}, 1, "", notFound},
      {{"missing/*.txt"}, 1, "", notFound},
      {{"*.none"}, 1, "", notFound},
      {{tooLong}, 1, "", notFound},
      {{"sub/" + tooLong}, 1, "", notFound},
  };
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  MakeFile(dir / "a.txt");
  MakeFile(dir / "sub/b.txt");
  for (const auto& row : rows) {
    Outcome o = RunProgram(row.args, dir.path());
    std::string where = ::testing::PrintToString(row.args).substr(0, 80);
    EXPECT_EQ(o.status, row.status) << where;
    EXPECT_EQ(o.out, row.out) << where;
    EXPECT_EQ(o.err, row.err) << where;
  }
  // Nothing was touched by any of them.
  EXPECT_EQ(harness::WriteTime(dir / "a.txt"), Old);
  EXPECT_EQ(harness::WriteTime(dir / "sub/b.txt"), Old);
}

// The typical run: -9 -z on a directory of logs.
TEST(Run, TypicalRun) {
  TempDir dir;
  mkdir((dir / "data").c_str(), 0755);
  const Instant a{Utc(2024, 5, 17, 17, 42, 10), 250000000};
  const Instant b{Utc(2024, 5, 18, 10, 0, 0), 300000000};
  const Instant old{Utc(2023, 1, 2, 3, 4, 5), 600000000};
  for (const char* name : {"data/a.log", "data/b.log", "data/old.log", "data/notes.txt"})
    harness::WriteFile(dir / name, name);
  harness::SetTimes(dir / "data/a.log", a, a);
  harness::SetTimes(dir / "data/b.log", b, b);
  harness::SetTimes(dir / "data/old.log", old, old);
  harness::SetTimes(dir / "data/notes.txt", old, old);
  chmod((dir / "data/old.log").c_str(), 0444);

  Outcome o = RunProgram({"-9", "-z", "data/*.log"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Summary(1, 2, 0));
  const Instant nine{Utc(2024, 5, 17, 9, 0, 0), 0}, ten{Utc(2024, 5, 18, 10, 0, 0), 0};
  EXPECT_EQ(harness::WriteTime(dir / "data/a.log"), nine);
  EXPECT_EQ(harness::AccessTime(dir / "data/a.log"), nine);
  EXPECT_EQ(harness::WriteTime(dir / "data/b.log"), ten);
  EXPECT_EQ(harness::AccessTime(dir / "data/b.log"), ten);
  EXPECT_EQ(harness::WriteTime(dir / "data/old.log"), old);
  EXPECT_EQ(harness::WriteTime(dir / "data/notes.txt"), old);
  for (const char* name : {"data/a.log", "data/b.log", "data/old.log"})
    EXPECT_EQ(harness::ReadFile(dir / name), name);
}

// The search runs in the pattern's directory, and so do the opens: a file of
// the same name in the start directory stays as it was.
TEST(Run, DirectoryPartIsWhereFilesAreOpened) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  MakeFile(dir / "x.log");
  MakeFile(dir / "sub/x.log");
  Outcome o = RunProgram({"sub/*.log"}, dir.path());
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  EXPECT_EQ(harness::WriteTime(dir / "sub/x.log"), (Instant{Utc(2024, 5, 17, 12, 0, 0), 0}));
  EXPECT_EQ(harness::WriteTime(dir / "x.log"), Old);
}

// A directory part far longer than the 260 characters of MAX_PATH.
TEST(Run, LongDirectoryPart) {
  TempDir dir;
  std::string path;
  for (int i = 0; i < 6; ++i) {
    path += std::string(60, 'd') + std::to_string(i) + "/";
    mkdir((dir / path).c_str(), 0755);
  }
  MakeFile(dir / path + "a.txt");
  Outcome o = RunProgram({path + "*.txt"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  EXPECT_EQ(harness::WriteTime(dir / path + "a.txt"), (Instant{Utc(2024, 5, 17, 12, 0, 0), 0}));
}

// 表 ends in byte 0x5C, which must not be taken for a separator.
TEST(Run, DoubleByteNameIsNotSplit) {
  TempDir dir;
  const std::string name = harness::OnDisk("\x95\x5C.txt");
  MakeFile(dir / name);
  Outcome o = RunProgram({harness::OnDisk("\x95\x5C*")}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Summary(1, 0, 0));
  EXPECT_EQ(harness::WriteTime(dir / name), (Instant{Utc(2024, 5, 17, 12, 0, 0), 0}));
}

// A pattern longer than a path buffer matches nothing, whole or in parts.
TEST(Run, LongPatternsAreRefused) {
  TempDir dir;
  MakeFile(dir / "a");
  std::string longDirectory;
  while (longDirectory.size() < 5000) longDirectory += "d/";
  TreeState before = Snapshot(dir.path());
  for (const std::string& pattern : {std::string(5000, '*'), longDirectory + "*"}) {
    Outcome o = RunProgram({pattern}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, MsgNotFound);
  }
  EXPECT_TRUE(ChangedTimes(before, Snapshot(dir.path())).empty());
}

}  // namespace
}  // namespace horvane
