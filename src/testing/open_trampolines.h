// The C library's open calls, under every name its headers may route them
// to, each handed to OpenHook, which the including file defines and which
// calls RealOpenat to open. Included once in a binary or a preloaded
// library, before any other header, so that none renames them.
#pragma once

#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>

namespace horvane::open_trampolines {

int OpenHook(int dirfd, const char* path, int flags, mode_t mode);

// The C library's own openat.
inline int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  using OpenatFn = int (*)(int, const char*, int, ...);
  static OpenatFn real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  return real(dirfd, path, flags, mode);
}

inline mode_t ModeOf(int flags, va_list ap) {
  return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace horvane::open_trampolines

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = horvane::open_trampolines::ModeOf(flags, ap);
  va_end(ap);
  return horvane::open_trampolines::OpenHook(dirfd, path, flags, mode);
}
extern "C" int openat64(int dirfd, const char* path, int flags, ...)
    __attribute__((alias("openat")));

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = horvane::open_trampolines::ModeOf(flags, ap);
  va_end(ap);
  return horvane::open_trampolines::OpenHook(AT_FDCWD, path, flags, mode);
}
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// Where the checked C library cannot see the flags at compile time.
extern "C" int __open_2(const char* path, int flags) {
  return horvane::open_trampolines::OpenHook(AT_FDCWD, path, flags, 0);
}
extern "C" int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
extern "C" int __openat_2(int dirfd, const char* path, int flags) {
  return horvane::open_trampolines::OpenHook(dirfd, path, flags, 0);
}
extern "C" int __openat64_2(int dirfd, const char* path, int flags)
    __attribute__((alias("__openat_2")));
