#include "platform/posix/terminal_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace horvane {
namespace {

// A terminal of the locale's own set shows a name's characters of that
// set as they are, whichever their bytes (a second byte of 0x5C in
// Shift_JIS too), and escapes every other byte.
TEST(TerminalText, NamesInTheLocalesOwnSet) {
  const struct {
    const char* locale;
    const char* name;
    const char* shown;
  } rows[] = {
      {"ja_JP.eucjp", "\xBC\xCC \xBF\xBF.jpg", "\xBC\xCC \xBF\xBF.jpg"},  // 写真.jpg
      {"ja_JP.eucjp", "a\xFF\xBC", "a\\377\\274"},
      {"ja_JP.eucjp", "t\tn\nb\\e\x1B", "t\\tn\\nb\\\\e\\033"},
      {"ja_JP.sjis", "\x95\x5C.txt", "\x95\x5C.txt"},  // 表.txt
      {"ja_JP.sjis", "\\\x82", "\\\\\\202"},
      {"en_US.iso88591", "caf\xE9", "caf\xE9"},
      {"en_US.iso88591", "\x85\x9F", "\\205\\237"},  // C1 controls
  };
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    if (!std::setlocale(LC_CTYPE, row.locale)) {
      std::printf("no locale %s here\n", row.locale);
      continue;
    }
    std::string out = "> ";
    EscapeName(row.name, false, &out);
    EXPECT_EQ(out, std::string("> ") + row.shown);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace horvane
