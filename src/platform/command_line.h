// A Windows command line split into its arguments by the rules that the
// system's own splitter (CommandLineToArgvW) applies, without the DLL that
// holds it: loading SHELL32 loads a dozen more at every start.
#pragma once

#include <string>
#include <vector>

namespace horvane {

// The first argument, the program's name, ends at the next quote if it
// begins with one, else at the first space or tab; it knows no escapes.
// The others are separated by spaces and tabs outside quotes; 2n
// backslashes before a quote are n backslashes and the quote opens or
// closes a quoted part, 2n+1 are n backslashes and a literal quote, and
// backslashes before anything else are themselves. Inside a quoted part,
// two quotes in a row are one literal quote, and close the part.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line);

}  // namespace horvane
