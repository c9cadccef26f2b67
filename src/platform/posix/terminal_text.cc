#include "platform/posix/terminal_text.h"

#include "platform/name_escapes.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace horvane {
namespace {

const char* Codeset() {
  static const char* const codeset = nl_langinfo(CODESET);
  return codeset;
}

// The iconv set that a stream is written in, or null for none: not a
// terminal, or a terminal that gets code page 932 as it is. Asked once per
// stream.
const char* TargetOf(int stream) {
  static const char* answer[3];
  static bool asked[3];
  int i = stream == 2 ? 2 : 1;
  if (!asked[i]) {
    asked[i] = true;
    if (isatty(stream))
      answer[i] = TerminalSetFor(Codeset()) == TerminalSet::Utf8 ? "UTF-8" : Codeset();
  }
  return answer[i];
}

// False where iconv has no such set, or the text holds a character the set
// has not.
bool Convert(const char* to, const char* cp932, std::string* out) {
  static const char* openFor = nullptr;
  static iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (openFor != to) {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    cd = iconv_open(to, "CP932");
    openFor = to;
  }
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // No code page 932 character takes more than four bytes in any set.
  std::size_t inLeft = std::strlen(cp932), outLeft = inLeft * 4;
  out->assign(outLeft, '\0');
  char* in = const_cast<char*>(cp932);
  char* o = out->data();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1))
    return false;
  out->resize(out->size() - outLeft);
  return true;
}

// The length of the character of the locale's own set that starts at
// `s`, where it is one to show as it is; 0 otherwise.
std::size_t ShownInLocale(const char* s, std::mbstate_t* state) {
  wchar_t wc;
  std::size_t n = std::mbrtowc(&wc, s, MB_LEN_MAX, state);
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 ||
      !std::iswprint(static_cast<wint_t>(wc))) {
    *state = std::mbstate_t{};
    return 0;
  }
  return n;
}

}  // namespace

void EscapeName(const char* name, bool utf8, std::string* out) {
  if (utf8) return EscapeUtf8Name(name, Backslash::Escaped, out);
  std::mbstate_t state{};
  for (const char* s = name; *s;) {
    std::size_t n = *s == '\\' ? 0 : ShownInLocale(s, &state);
    if (n) {
      out->append(s, n);
      s += n;
    } else {
      AppendEscape(static_cast<unsigned char>(*s++), out);
    }
  }
}

const char* NameForStream(int stream, const char* name, std::string* buffer) {
  if (!TargetOf(stream)) return name;
  buffer->clear();
  EscapeName(name, TerminalSetFor(Codeset()) == TerminalSet::Utf8, buffer);
  return buffer->c_str();
}

bool LocaleIsUtf8() { return std::strcmp(Codeset(), "UTF-8") == 0; }

TerminalSet TerminalSetFor(const char* codeset) {
  for (const char* ascii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "UTF-8"})
    if (std::strcmp(codeset, ascii) == 0) return TerminalSet::Utf8;
  return TerminalSet::Own;
}

const char* TextForStream(int stream, const char* cp932, std::string* buffer) {
  const char* to = TargetOf(stream);
  if (to && Convert(to, cp932, buffer)) return buffer->c_str();
  return cp932;
}

}  // namespace horvane
