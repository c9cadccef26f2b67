// Preloaded by the tests: a file whose name begins with "vanish" is removed
// just before the program opens it, as if someone deleted it between the
// directory search and the open.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);

int Open(const char* path, int flags, mode_t mode) {
  const char* slash = std::strrchr(path, '/');
  if (std::strncmp(slash ? slash + 1 : path, "vanish", 6) == 0) unlink(path);
  static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return Open(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
