// Preloaded by the tests: a file whose name begins with "vanish" is removed
// just before the program opens it, as if someone deleted it between the
// directory search and the open.
// The shim defines open and openat under their own names and aliases the
// 64-bit names to them, so the headers must not rename them.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

using OpenatFn = int (*)(int, const char*, int, ...);

int Openat(int dirfd, const char* path, int flags, mode_t mode) {
  const char* slash = std::strrchr(path, '/');
  if (std::strncmp(slash ? slash + 1 : path, "vanish", 6) == 0) unlinkat(dirfd, path, 0);
  static OpenatFn real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  return real(dirfd, path, flags, mode);
}

mode_t ModeOf(int flags, va_list ap) {
  return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return Openat(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return Openat(dirfd, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
extern "C" int openat64(int dirfd, const char* path, int flags, ...)
    __attribute__((alias("openat")));
