// Every text the program writes, against its Japanese converted to code page
// 932 by the C library, so that a wrong byte in a table cannot hide.
#include <gtest/gtest.h>

#include <string>

#include "cli/usage.h"
#include "stamp/scan.h"
#include "stamp/summary.h"
#include "testing/harness.h"

namespace horvane {
namespace {

// The target encoding goes first and the source second.
std::string ToCp932(const std::string& utf8) { return harness::Convert("CP932", "UTF-8", utf8); }

// SummaryPrefix is the one row without a newline; the other texts carry their own, so a lost
// newline fails here too.
TEST(Texts, MessagesAreCp932) {
  const struct {
    const char* text;
    const char* utf8;
  } rows[] = {
      {MsgNoFile, "ファイルを指定して下さい\n"},
      {MsgNotFound, "ファイルが見付からないか、その他のエラーです\n"},
      {MsgCloseFailed, "ファイルがうまく閉じませんでした\n"},
      {SummaryPrefix, " > "},
      {MsgProcessed, " 個のファイルを処理しました\n"},
      {MsgSkipped, " 個のファイル処理を飛ばしました\n"},
      {MsgFailed, " 個のファイル処理を失敗しました\n"},
  };
  // The std::string makes this a comparison of bytes, where two char pointers would be compared by
  // address. The UTF-8 form labels a failure.
  for (const auto& row : rows) EXPECT_EQ(std::string(row.text), ToCp932(row.utf8)) << row.utf8;
}

TEST(Texts, UsageScreen) {
  // One entry per screen line, without its newline. Empty entries are blank lines, so the text
  // must begin with two newlines and end with a blank line.
  const char* lines[] = {
      "",
      "",
      " ---- Horvane ---- ver. 0.6 ----",
      "  Copyright (c) The Horvane developers",
      "  MIT License: free to use, copy and pass on, with no warranty",
      "",
      ">> Horvane ([Option]) [File Name] ([Option])",
      "",
      "[Option] (指定しなくても構いません)",
      "  -?? : ?? は数字(１桁か、２桁)",
      "        合わせる時間を指定します (def = 12)",
      "  -z : 分と秒が 0 の時は処理を飛ばします",
      "  -s : 秒が 0 の時は処理を飛ばします",
      "  -d : 子フォルダ(ディレクトリ)も処理します",
      "       (但し、８階層までしか処理しません)",
      "  -? / -h : Usage",
      "    (後指定有効, 数字以外の場合1文字目しか見ません)",
      "[File Name]",
      "  時間を設定するファイル名を指定します",
      "  システムが認識するワイルドカードを使用出来ます",
      "  例) Horvane -9 -z \"*.log\"",
      "",
  };
  std::string expected;
  for (const char* line : lines) expected += ToCp932(line) + "\n";
  // Compared whole, so that a missing, extra or misplaced line fails as well as a wrong byte.
  EXPECT_EQ(std::string(UsageText), expected);
}

}  // namespace
}  // namespace horvane
