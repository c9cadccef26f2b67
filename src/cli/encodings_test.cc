// Names, wildcards and texts in the user's own encoding: UTF-8 directory
// names, '\' and '/' as separators, wildcards by character of the locale,
// and text that a terminal can show. TZ is UTC.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <clocale>
#include <iostream>

#include "cli/usage.h"
#include "stamp/scan.h"
#include "stamp/summary.h"
#include "testing/harness.h"

namespace horvane {
namespace {

using harness::ExpectTimes;
using harness::MakeFile;
using harness::Noon;
using harness::Old;
using harness::Outcome;
using harness::Summary;
using harness::TempDir;

std::string Utf8(const std::string& cp932) { return harness::Convert("UTF-8", "CP932", cp932); }

// Each name ends in a byte that code page 932 takes for a lead byte, or in
// the case of Café holds one.
TEST(Encodings, DirectoryNames) {
  const char* names[] = {"あ", "画像", "사진", "FOTOS_ÉTÉ", "Café"};
  for (const char* name : names) {
    for (const char* separator : {"/", "\\"}) {
      TempDir dir;
      mkdir((dir / name).c_str(), 0755);
      MakeFile(dir / name + "/a.txt");
      MakeFile(dir / "a.txt");
      std::string pattern = std::string(name) + separator + "*.txt";
      Outcome o = harness::RunProgram({pattern}, dir.path());
      EXPECT_EQ(o.status, 0) << pattern;
      EXPECT_EQ(o.out, Summary(1, 0, 0)) << pattern;
      ExpectTimes(dir / name + "/a.txt", Noon);
      ExpectTimes(dir / "a.txt", Old);
    }
  }
}

// Names that the code page cannot spell, and two that a code page maps to
// one look-alike: each is processed once, as itself.
TEST(Encodings, NamesOutsideTheCodePage) {
  const std::vector<std::string> names = {"é.txt", "e.txt", "ü.txt", "あ.txt",
                                          "\xF0\x9F\x98\x80.txt"};  // an emoji
  TempDir dir;
  for (const std::string& name : names) MakeFile(dir / name);
  Outcome all = harness::RunProgram({"*.txt"}, dir.path());
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, Summary(5, 0, 0));
  for (const std::string& name : names) ExpectTimes(dir / name, Noon);

  for (const std::string& name : names) MakeFile(dir / name);
  Outcome one = harness::RunProgram({"é.txt"}, dir.path());
  EXPECT_EQ(one.out, Summary(1, 0, 0));
  ExpectTimes(dir / "é.txt", Noon);
  ExpectTimes(dir / "e.txt", Old);
}

// The wildcards match characters of the locale, and a name that is not
// valid in it still matches by its bytes.
TEST(Encodings, WildcardsByCharacter) {
  if (harness::OnWindows()) GTEST_SKIP() << "Windows matches by its own rules";
  const std::string cp932Name = "\x82\xA0.txt";  // あ.txt in code page 932
  const struct {
    const char* locale;
    std::string pattern;
    int processed;  // 0: nothing matches
  } rows[] = {
      {"C.UTF-8", "?.txt", 1},     {"C", "?.txt", 0},       {"C.UTF-8", "[あい].txt", 1},
      {"C", "[あい].txt", 0},      {"C.UTF-8", "*.txt", 3}, {"C.UTF-8", cp932Name, 1},
      {"C.UTF-8", "\x82?.txt", 1}, {"C", "*.txt", 3},
  };
  for (const auto& row : rows) {
    TempDir dir;
    for (const std::string& name : {std::string("あ.txt"), std::string("ab.txt"), cp932Name})
      MakeFile(dir / name);
    harness::Launch launch;
    launch.env = {std::string("LC_ALL=") + row.locale};
    Outcome o = harness::RunProgramWith({row.pattern}, dir.path(), launch);
    std::string where = std::string(row.locale) + " " + row.pattern;
    if (row.processed == 0) {
      EXPECT_EQ(o.status, 1) << where;
      EXPECT_EQ(o.err, MsgNotFound) << where;
    } else {
      EXPECT_EQ(o.status, 0) << where;
      EXPECT_EQ(o.out, Summary(row.processed, 0, 0)) << where;
    }
  }
}

// A person at a UTF-8 terminal reads UTF-8; a program reading a pipe, and a
// terminal of another character set, get the code page 932 bytes.
// Whether this machine has the locale; a row in a locale it has not is
// passed over, as a user could not pick it either.
bool Installed(const char* name) {
  locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr);
  if (l) freelocale(l);
  return l != nullptr;
}

// At a terminal the texts come in its character set wherever it holds them;
// a pipe gets the code page 932 bytes in every locale.
TEST(Encodings, TextForATerminal) {
  if (harness::OnWindows()) GTEST_SKIP() << "a Windows console is the next case";
  const std::string summary = Summary(1, 0, 0), notFound = MsgNotFound;
  const struct {
    const char* lang;  // null: no LANG at all
    bool terminal;
    std::vector<std::string> args;
    std::string expected;  // what the terminal or the pipe receives
    bool mustBeInstalled;
  } rows[] = {
      {"C.UTF-8", true, {"a"}, Utf8(summary), false},
      {"C.UTF-8", true, {"none"}, Utf8(notFound), false},
      {"C.UTF-8", true, {"-?"}, Utf8(UsageText), false},
      // A locale that names no set beyond ASCII: today's terminals are UTF-8.
      {nullptr, true, {"a"}, Utf8(summary), false},
      {"C", true, {"none"}, Utf8(notFound), false},
      {"POSIX", true, {"a"}, Utf8(summary), false},
      {"zz_ZZ.UTF-8", true, {"a"}, Utf8(summary), false},  // not installed
      {"ja_JP.EUC-JP", true, {"-?"}, harness::Convert("EUC-JP", "CP932", UsageText), true},
      {"ja_JP.EUC-JP", true, {"none"}, harness::Convert("EUC-JP", "CP932", notFound), true},
      {"ja_JP.SJIS", true, {"a"}, harness::Convert("SHIFT_JIS", "CP932", summary), true},
      // A set that cannot hold Japanese keeps code page 932.
      {"en_US.ISO-8859-1", true, {"a"}, summary, true},
      {"C.UTF-8", false, {"a"}, summary, false},
      {"ja_JP.EUC-JP", false, {"-?"}, UsageText, true},
  };
  for (const auto& row : rows) {
    std::string where = std::string(row.lang ? row.lang : "no LANG") +
                        (row.terminal ? " terminal " : " pipe ") + row.args[0];
    if (row.mustBeInstalled && !Installed(row.lang)) {
      std::cout << "passed over, not installed here: " << where << "\n";
      continue;
    }
    TempDir dir;
    MakeFile(dir / "a");
    harness::Launch launch;
    if (row.lang) launch.env = {std::string("LANG=") + row.lang};
    if (row.terminal) launch.out = harness::Launch::Terminal;
    Outcome o = harness::RunProgramWith(row.args, dir.path(), launch);
    EXPECT_EQ(o.out + o.err, row.expected) << where;
  }
}

// What a person reads on a terminal: its bytes without the control
// sequences and carriage returns that a console emulation adds.
std::string Readable(const std::string& terminal) {
  std::string text;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    if (terminal[i] == '\x1B' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
      for (i += 2; i < terminal.size() && !(terminal[i] >= '@' && terminal[i] <= '~');) ++i;
    } else if (terminal[i] != '\r') {
      text += terminal[i];
    }
  }
  return text;
}

// wine on a pseudo-terminal gives the program a console, which renders the
// text it is given in the terminal's own character set.
TEST(Encodings, ConsoleOnWindows) {
  if (!harness::OnWindows()) GTEST_SKIP() << "consoles are Windows'";
  TempDir dir;
  MakeFile(dir / "a");
  harness::Launch launch;
  launch.env = {"LANG=C.UTF-8"};
  launch.out = harness::Launch::Terminal;
  Outcome done = harness::RunProgramWith({"a"}, dir.path(), launch);
  EXPECT_EQ(done.status, 0);
  std::string processed = Utf8(MsgProcessed);  // " 個のファイルを処理しました\n"
  EXPECT_NE(Readable(done.out).find(processed.substr(1, processed.size() - 2)), std::string::npos)
      << done.out;
  Outcome none = harness::RunProgramWith({"none"}, dir.path(), launch);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(Readable(none.out), Utf8(MsgNotFound)) << none.out;
}

// A preview names each file in the console's own characters, whatever the
// code page, and in UTF-8 in a pipe; its words and summary are the run's.
TEST(Encodings, PreviewNamesOnWindows) {
  if (!harness::OnWindows()) GTEST_SKIP() << "consoles are Windows'";
  TempDir dir;
  const std::string name = "\xE5\x86\x99\xE7\x9C\x9F \xC3\xA9t\xC3\xA9.jpg";  // 写真 été.jpg
  MakeFile(dir / name);
  const std::string line = "processed\t2024-05-17 17:42:10.250 -> 12:00:00.000\t" + name;
  for (const char* lang : {"LANG=ja_JP.UTF-8", "LANG=C.UTF-8"}) {
    SCOPED_TRACE(lang);
    harness::Launch launch;
    launch.env = {lang};
    Outcome piped = harness::RunPreview({"*"}, dir.path(), launch);
    EXPECT_EQ(piped.out, line + "\n" + harness::Summary(1, 0, 0));
    launch.out = harness::Launch::Terminal;
    Outcome shown = harness::RunPreview({"*"}, dir.path(), launch);
    EXPECT_EQ(shown.status, 0);
    // The console shows each tab as spaces.
    EXPECT_NE(Readable(shown.out).find("-> 12:00:00.000"), std::string::npos) << shown.out;
    EXPECT_NE(Readable(shown.out).find(name), std::string::npos) << shown.out;
  }
  harness::ExpectTimes(dir / name, harness::Old);
}

}  // namespace
}  // namespace horvane
