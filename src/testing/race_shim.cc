// Preloaded by the tests, to race the program at the moment it opens a name
// from its directory search: a file whose name begins with "vanish" is
// removed just before the open, as if someone deleted it; one whose name
// begins with "swap" is replaced by the entry named "next-" and that name,
// as another user may rename an object of theirs over it.
// The shim defines open and openat under their own names and aliases the
// 64-bit names to them, so the headers must not rename them.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using OpenatFn = int (*)(int, const char*, int, ...);

int Openat(int dirfd, const char* path, int flags, mode_t mode) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  if (std::strncmp(name, "vanish", 6) == 0) unlinkat(dirfd, path, 0);
  if (std::strncmp(name, "swap", 4) == 0 && !slash) {
    char next[256] = "next-";
    std::strncat(next, name, sizeof next - 6);
    renameat(dirfd, next, dirfd, path);
  }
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
