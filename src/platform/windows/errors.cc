// Why a call failed, as the Windows backend tells it: the last error, in
// words of its own rather than the system's, which speak the language of
// the installation.
#include <cstdio>

#include "platform/windows/run_state.h"
#include "platform/windows/sdk.h"

namespace horvane::win {

DWORD GetLastError() { return static_cast<DWORD>(::GetLastError()); }

const char* DescribeError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another process";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or directory";
    case ERROR_DELETE_PENDING:
      return "being deleted";
    case ERROR_INVALID_NAME:
      return "not a name the system can open";
    case ERROR_WRITE_PROTECT:
      return "the medium is write-protected";
    case ERROR_INVALID_PARAMETER:
      return "a time the system cannot write";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_FILENAME_EXCED_RANGE:
      return "name too long";
  }
  char* text = windows::run.errorText;
  std::snprintf(text, sizeof windows::run.errorText, "Windows error %lu",
                static_cast<unsigned long>(error));
  return text;
}

}  // namespace horvane::win
