/*
 * Holds SplitCommandLine to a table of command lines, each with the full list of arguments it must
 * give, the program's name first.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace horvane {
namespace {

TEST(SplitCommandLine, Table) {
  const struct {
    // The lines carry C++ escapes on top of their own: the row giving \a b is really h \\"a b",
    // where two backslashes make one and the quote opens a part.
    const wchar_t* line;
    std::vector<std::wstring> args;
  } rows[] = {
      {L"horvane.exe", {L"horvane.exe"}},
      {L"horvane.exe -9 *.log", {L"horvane.exe", L"-9", L"*.log"}},
      {L"  horvane.exe", {L"", L"horvane.exe"}},  // the name ends at the first blank
      {L"\"C:\\Program Files\\h.exe\" a", {L"C:\\Program Files\\h.exe", L"a"}},
      {L"\"C:\\a\\\"b c", {L"C:\\a\\", L"b", L"c"}},  // no escapes in the name
      {L"h \t a\t\tb  ", {L"h", L"a", L"b"}},
      {L"h \"a b\" c", {L"h", L"a b", L"c"}},
      {L"h a\"b c\"d", {L"h", L"ab cd"}},
      {L"h \"\"", {L"h", L""}},
      {L"h \"\" \"\"", {L"h", L"", L""}},
      {L"h \\\"a", {L"h", L"\"a"}},
      {L"h \\\\\"a b\"", {L"h", L"\\a b"}},
      {L"h \\\\\\\"a", {L"h", L"\\\"a"}},
      {L"h a\\b\\\\c\\", {L"h", L"a\\b\\\\c\\"}},
      {L"h \"C:\\dir\\\\\" x", {L"h", L"C:\\dir\\", L"x"}},
      {L"h \"C:\\dir\\\" x", {L"h", L"C:\\dir\" x"}},
      // Two quotes inside a quoted part: one literal quote, and the part ends.
      {L"h \"a\"\"b c\"", {L"h", L"a\"b", L"c"}},
      {L"h \"a\"\"\"b\"", {L"h", L"a\"b"}},
      {L"h a\"\"b", {L"h", L"ab"}},
      {L"h \"\"\"a\"\"\"", {L"h", L"\"a\""}},
      {L"h \"unclosed and all", {L"h", L"unclosed and all"}},
      {L"h \x5199\x771f\\*.jpg \"Caf\xe9\\*.txt\"",
       {L"h", L"\x5199\x771f\\*.jpg", L"Caf\xe9\\*.txt"}},
  };
  for (const auto& row : rows) {
    // Whole vectors are compared, so an extra empty argument from trailing blanks, or a lost one
    // from an empty pair of quotes, fails too.
    EXPECT_EQ(SplitCommandLine(row.line), row.args) << ::testing::PrintToString(row.line);
  }
}

}  // namespace
}  // namespace horvane
