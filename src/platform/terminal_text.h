// What a person at a POSIX terminal reads: the program's code page 932
// texts in the terminal's own character set.
#pragma once

#include <string>

namespace horvane {

// Whether the character set of the locale's character type is UTF-8; asked
// once, so only after the process has set its locale.
bool LocaleIsUtf8();

// The bytes to write to a standard stream (1 or 2) for a code page 932
// text: its UTF-8 form for a terminal whose locale is UTF-8, the text
// itself for anything else (a pipe or a file gets the exact bytes) or where
// it cannot be converted. The result points into `text` or into `buffer`.
const char* TextForStream(int stream, const char* cp932, std::string* buffer);

}  // namespace horvane
