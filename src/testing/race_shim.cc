// Preloaded by the tests, to race the program at the moment it opens a name
// from its directory search: a file whose name begins with "vanish" is
// removed just before the open, as if someone deleted it; one whose name
// begins with "swap" is replaced by the entry named "next-" and that name,
// as another user may rename an object of theirs over it.
#include "testing/open_trampolines.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

int horvane::open_trampolines::OpenHook(int dirfd, const char* path, int flags, mode_t mode) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  if (std::strncmp(name, "vanish", 6) == 0) unlinkat(dirfd, path, 0);
  if (std::strncmp(name, "swap", 4) == 0 && !slash) {
    char next[256] = "next-";
    std::strncat(next, name, sizeof next - 6);
    renameat(dirfd, next, dirfd, path);
  }
  return RealOpenat(dirfd, path, flags, mode);
}
