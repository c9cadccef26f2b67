// Names as a terminal or console shows them: each control character, each
// byte that does not decode and, where asked, each backslash as an escape,
// as ls -b writes them, so that what is shown is one line and says which
// bytes the name holds.
#pragma once

#include <cstddef>
#include <string>

namespace horvane {

// Appends the escape of one byte: \n, \t, \\, or \ooo in octal.
void AppendEscape(unsigned char byte, std::string* out);

// The length of the UTF-8 sequence that starts at `s`, where it is a
// character to show as it is (not a control, C0 or C1, nor DEL); 0 where it
// is none, or no valid sequence (overlong, a surrogate, past U+10FFFF, cut
// short).
std::size_t ShownUtf8Length(const char* s);

// Whether a backslash is a character to show (a Windows separator) or a
// byte to escape (POSIX, where it starts every escape).
enum class Backslash { Shown, Escaped };

// Appends the UTF-8 name `name` as shown: characters that ShownUtf8Length
// takes as they are, every other byte escaped.
void EscapeUtf8Name(const char* name, Backslash backslash, std::string* out);

}  // namespace horvane
