// The open calls are defined under all the names the C library's headers may
// route them to, so these must not rename them.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#undef _FORTIFY_SOURCE
#include "testing/open_hook.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace horvane::open_hook {
namespace {

std::string beforeName, failPrefix;
std::function<void()> beforeAction;
int failError = 0, fired = 0;

using OpenatFn = int (*)(int, const char*, int, ...);

int Hooked(int dirfd, const char* path, int flags, mode_t mode) {
  if (!failPrefix.empty() && std::strncmp(path, failPrefix.c_str(), failPrefix.size()) == 0) {
    ++fired;
    errno = failError;
    return -1;
  }
  const char* slash = std::strrchr(path, '/');
  if (beforeAction && !(flags & O_PATH) && beforeName == (slash ? slash + 1 : path)) {
    std::function<void()> action = std::move(beforeAction);
    beforeAction = nullptr;
    ++fired;
    action();
  }
  static OpenatFn real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  return real(dirfd, path, flags, mode);
}

mode_t ModeOf(int flags, va_list ap) {
  return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

void BeforeOpenOf(const std::string& name, std::function<void()> action) {
  beforeName = name;
  beforeAction = std::move(action);
}

void FailOpensUnder(const std::string& prefix, int error) {
  failPrefix = prefix;
  failError = error;
}

int Fired() { return fired; }

void Disarm() {
  beforeAction = nullptr;
  failPrefix.clear();
  fired = 0;
}

}  // namespace horvane::open_hook

using horvane::open_hook::Hooked;

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = horvane::open_hook::ModeOf(flags, ap);
  va_end(ap);
  return Hooked(dirfd, path, flags, mode);
}

extern "C" int openat64(int dirfd, const char* path, int flags, ...)
    __attribute__((alias("openat")));

// Where the checked C library cannot see the flags at compile time.
extern "C" int __openat_2(int dirfd, const char* path, int flags) {
  return Hooked(dirfd, path, flags, 0);
}
extern "C" int __openat64_2(int dirfd, const char* path, int flags)
    __attribute__((alias("__openat_2")));
