/*
 * Turns the bytes of a name into text fit for one line. EscapeUtf8Name asks ShownUtf8Length how
 * many bytes at its position form a character to show, then copies those or hands a single byte to
 * AppendEscape. After an escaped byte it goes on at the very next one.
 */
#include "platform/name_escapes.h"

#include <cstdio>

namespace horvane {

void AppendEscape(unsigned char byte, std::string* out) {
  if (byte == '\\') return out->append("\\\\"), void();
  if (byte == '\n') return out->append("\\n"), void();
  if (byte == '\t') return out->append("\\t"), void();
  char octal[8];
  // Padded to three digits, so that a digit following in the name cannot be read as part of the
  // escape.
  std::snprintf(octal, sizeof octal, "\\%03o", unsigned{byte});
  out->append(octal);
}

std::size_t ShownUtf8Length(const char* text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  unsigned c = s[0];
  if (c >= 0x20 && c < 0x7F) return 1;
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0) return 0;
  // Keeps the lead byte's payload bits: for n = 3 the mask is 0x0F, and 0xE5 gives 5.
  unsigned code = c & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    // The terminating zero fails this test too, so a sequence cut short is never read past its
    // end.
    if ((s[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (s[i] & 0x3Fu);
  }
  static const unsigned least[] = {0, 0, 0xA0, 0x800, 0x10000};  // past C1, and no overlong form
  if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return n;
}

void EscapeUtf8Name(const char* name, Backslash backslash, std::string* out) {
  for (const char* s = name; *s;) {
    std::size_t n = *s == '\\' && backslash == Backslash::Escaped ? 0 : ShownUtf8Length(s);
    if (n) {
      out->append(s, n);
      s += n;
    } else {
      AppendEscape(static_cast<unsigned char>(*s++), out);
    }
  }
}

}  // namespace horvane
