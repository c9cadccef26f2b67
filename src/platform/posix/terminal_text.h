// What a person at a POSIX terminal reads: the program's code page 932
// texts in the terminal's own character set wherever it can hold them.
#pragma once

#include <string>

namespace horvane {

// Whether the character set of the locale's character type is UTF-8; asked
// once, so only after the process has set its locale.
bool LocaleIsUtf8();

// The character set a terminal is written in, told from the locale's
// (nl_langinfo(CODESET)). A locale that names no set beyond ASCII (no LANG,
// C, POSIX, one that is not installed) is taken as UTF-8, which today's
// terminals are. Any other set is the terminal's own, where iconv has it
// and it holds the text; otherwise the text stays code page 932.
enum class TerminalSet { Utf8, Own };
TerminalSet TerminalSetFor(const char* codeset);

// The bytes to write to a standard stream (1 or 2) for a code page 932
// text: at a terminal, the text in the terminal's set as above; anywhere
// else (a pipe, a file) the exact bytes given. The result points into
// `cp932` or into `buffer`.
const char* TextForStream(int stream, const char* cp932, std::string* buffer);

// The bytes to write to a standard stream for a name in the file system's
// bytes: at a terminal, the name with each control character, each byte
// that does not decode in the terminal's set and each backslash escaped
// as ls -b does (\n, \t, \\, \ooo); anywhere else the exact bytes given.
// The result points into `name` or into `buffer`.
const char* NameForStream(int stream, const char* name, std::string* buffer);

// The name as a terminal in the UTF-8 set (`utf8`) or in the locale's own
// is to show it, escaped as above, appended to *out.
void EscapeName(const char* name, bool utf8, std::string* out);

}  // namespace horvane
