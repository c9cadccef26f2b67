// The program's texts on POSIX: in a terminal's character set, or as the
// code page 932 bytes they are.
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

}  // namespace horvane::win
