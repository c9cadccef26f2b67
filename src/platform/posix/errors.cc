// Why a call failed, as the POSIX backend tells it: errno, in words.
#include <cerrno>
#include <cstring>

#include "platform/seam.h"

namespace horvane::win {

DWORD GetLastError() { return static_cast<DWORD>(errno); }

const char* DescribeError(DWORD error) {
  switch (static_cast<int>(error)) {
    case EACCES:
      return "permission denied";
    case EPERM:
      return "not permitted: another user's file, or an immutable one";
    case ENOENT:
      return "no such file or directory";
    case ENOTDIR:
      return "not a directory";
    case ESTALE:
      return "no longer the object that was listed";
    case EAGAIN:
    case EBUSY:
      return "in use by another process";
    case EROFS:
      return "read-only file system";
    case EIO:
      return "input/output error";
    case ENAMETOOLONG:
      return "name too long";
    case ELOOP:
      return "too many levels of links";
    case EISDIR:
      return "a directory";
    case EINVAL:
      return "not a regular file";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ENOMEM:
      return "out of memory";
    case EOVERFLOW:
      return "out of range";
  }
  // The C library's words: its messages are not translated, as the
  // process sets only its locale's character type.
  return std::strerror(static_cast<int>(error));
}

}  // namespace horvane::win
