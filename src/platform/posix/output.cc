// The program's texts on POSIX: in a terminal's character set, or as the
// code page 932 bytes they are; and its lines that name files.
#include <cstdio>
#include <string>

#include "platform/posix/descriptor.h"
#include "platform/posix/terminal_text.h"
#include "platform/seam.h"

namespace horvane::win {

using posix::Faulted;

bool WriteText(int stream, const char* cp932) {
  if (Faulted(Fault::WriteText)) return false;
  std::string buffer;
  return std::fputs(TextForStream(stream, cp932, &buffer), stream == 2 ? stderr : stdout) >= 0;
}

bool WriteLine(int stream, const char* plain, const char* name) {
  if (Faulted(Fault::WriteLine)) return false;
  std::string buffer;
  FILE* out = stream == 2 ? stderr : stdout;
  return std::fputs(plain, out) >= 0 &&
         std::fputs(NameForStream(stream, name, &buffer), out) >= 0 && std::fputc('\n', out) != EOF;
}

}  // namespace horvane::win
