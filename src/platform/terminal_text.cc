#include "platform/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstring>

namespace horvane {
namespace {

// A person reads this stream: a terminal, in a locale whose character set
// is UTF-8. Asked once per stream.
bool ShowsUtf8(int stream) {
  static int answer[3] = {-1, -1, -1};
  int& a = answer[stream == 2 ? 2 : 1];
  if (a < 0) a = isatty(stream) && LocaleIsUtf8();
  return a == 1;
}

bool Cp932ToUtf8(const char* cp932, std::string* utf8) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // No code page 932 character takes more than three bytes in UTF-8.
  std::size_t inLeft = std::strlen(cp932), outLeft = inLeft * 3;
  utf8->assign(outLeft, '\0');
  char* in = const_cast<char*>(cp932);
  char* out = utf8->data();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
  utf8->resize(utf8->size() - outLeft);
  return true;
}

}  // namespace

bool LocaleIsUtf8() {
  static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return utf8;
}

const char* TextForStream(int stream, const char* cp932, std::string* buffer) {
  if (ShowsUtf8(stream) && Cp932ToUtf8(cp932, buffer)) return buffer->c_str();
  return cp932;
}

}  // namespace horvane
