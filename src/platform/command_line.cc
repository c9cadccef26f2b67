#include "platform/command_line.h"

namespace horvane {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(const wchar_t* s) {
  std::vector<std::wstring> args(1);
  if (*s == L'"') {
    for (++s; *s && *s != L'"'; ++s) args[0] += *s;
    if (*s) ++s;
  } else {
    for (; *s && !IsBlank(*s); ++s) args[0] += *s;
  }
  for (;;) {
    while (IsBlank(*s)) ++s;
    if (!*s) return args;
    std::wstring arg;
    // 0 outside quotes, 1 inside; a run of quotes counts up, and a third
    // one in a run stands for a literal quote.
    int quotes = 0;
    while (*s && (quotes != 0 || !IsBlank(*s))) {
      if (*s == L'\\') {
        std::size_t n = 0;
        while (*s == L'\\') ++n, ++s;
        if (*s != L'"') {
          arg.append(n, L'\\');
          continue;
        }
        arg.append(n / 2, L'\\');
        if (n % 2 == 1) {
          arg += L'"';
          ++s;
          continue;
        }
      }
      if (*s != L'"') {
        arg += *s++;
        continue;
      }
      ++quotes, ++s;
      for (; *s == L'"'; ++s) {
        if (++quotes == 3) {
          arg += L'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    }
    args.push_back(arg);
  }
}

}  // namespace horvane
