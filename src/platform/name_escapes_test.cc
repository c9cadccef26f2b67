/*
 * Runs EscapeUtf8Name over a table of names and compares the whole output, which exercises
 * ShownUtf8Length and AppendEscape through it. The rows sit on both sides of the limits where a
 * sequence stops being shown.
 */
#include "platform/name_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace horvane {
namespace {

// A broken sequence is escaped byte by byte, not as a unit: in "\xE5\x86x" the lead byte asks for
// three bytes, x is no continuation byte, so E5 and 86 each become an octal escape and x is shown
// as it is.
TEST(NameEscapes, EachByteShownOrEscaped) {
  // A hex escape in a literal takes in every hex digit after it, so a row's plain text right after
  // one must start with another character, as the x after \x86 does.
  const struct {
    const char* name;
    Backslash backslash;
    const char* shown;
  } rows[] = {
      {"plain name.txt", Backslash::Escaped, "plain name.txt"},
      {"~ and !", Backslash::Escaped, "~ and !"},
      {"a\nb\tc", Backslash::Escaped, "a\\nb\\tc"},
      {"\x01\x1F\x7F", Backslash::Escaped, "\\001\\037\\177"},
      {" \x7E", Backslash::Escaped, " ~"},
      {"back\\slash", Backslash::Escaped, "back\\\\slash"},
      {"C:\\photos", Backslash::Shown, "C:\\photos"},
      // Two, three and four bytes; the first and last of each length.
      {"\xC2\xA0\xDF\xBF", Backslash::Escaped, "\xC2\xA0\xDF\xBF"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", Backslash::Escaped, "\xE0\xA0\x80\xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", Backslash::Escaped, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      // C1 controls, overlong forms, surrogates, past U+10FFFF, cut short.
      {"\xC2\x85", Backslash::Escaped, "\\302\\205"},
      {"\xC2\x9F", Backslash::Escaped, "\\302\\237"},
      {"\xC1\xBF", Backslash::Escaped, "\\301\\277"},
      {"\xE0\x9F\xBF", Backslash::Escaped, "\\340\\237\\277"},
      {"\xED\xA0\x80", Backslash::Escaped, "\\355\\240\\200"},
      {"\xED\xBF\xBF", Backslash::Escaped, "\\355\\277\\277"},
      {"\xED\x9F\xBF", Backslash::Escaped, "\xED\x9F\xBF"},
      {"\xEE\x80\x80", Backslash::Escaped, "\xEE\x80\x80"},
      {"\xF0\x8F\xBF\xBF", Backslash::Escaped, "\\360\\217\\277\\277"},
      {"\xF4\x90\x80\x80", Backslash::Escaped, "\\364\\220\\200\\200"},
      {"\xF5\x80\x80\x80", Backslash::Escaped, "\\365\\200\\200\\200"},
      {"\xE5\x86", Backslash::Escaped, "\\345\\206"},
      {"\xE5\x86x", Backslash::Escaped, "\\345\\206x"},
      {"\x82\xA0", Backslash::Shown, "\\202\\240"},  // code page 932, not UTF-8
      {"\xFF", Backslash::Escaped, "\\377"},
  };
  for (const auto& row : rows) {
    // Starts with text already in the string, to prove that the function appends and does not
    // overwrite.
    std::string out = "> ";
    EscapeUtf8Name(row.name, row.backslash, &out);
    EXPECT_EQ(out, std::string("> ") + row.shown) << row.shown;
  }
}

}  // namespace
}  // namespace horvane
