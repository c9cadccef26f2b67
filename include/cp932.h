// Code page 932 byte strings: the one fact the program needs about them.
#pragma once

namespace horvane {

// True for a byte that starts a double-byte character. The ranges are fixed;
// the active code page is never consulted.
constexpr bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || b >= 0xE0; }

}  // namespace horvane
