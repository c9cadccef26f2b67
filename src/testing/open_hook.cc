#include "testing/open_trampolines.h"
// The hooked calls are defined under their own names, which no header may
// rename.
#include "testing/open_hook.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace horvane::open_hook {
namespace {

std::string beforeName, failPrefix, statName;
std::function<void()> beforeAction;
int failError = 0, fired = 0, statError = 0;
int listingLeft = -1, listingError = 0;
bool beforeAnyKind = false, hideTypes = false, misreport = false, otherProcess = false;

const char* LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int Hooked(int dirfd, const char* path, int flags, mode_t mode) {
  if (!failPrefix.empty() && std::strncmp(path, failPrefix.c_str(), failPrefix.size()) == 0) {
    ++fired;
    errno = failError;
    return -1;
  }
  if (beforeAction && (beforeAnyKind || !(flags & O_PATH)) && beforeName == LastComponent(path)) {
    std::function<void()> action = std::move(beforeAction);
    beforeAction = nullptr;
    ++fired;
    action();
  }
  return open_trampolines::RealOpenat(dirfd, path, flags, mode);
}

}  // namespace

void BeforeOpenOf(const std::string& name, std::function<void()> action) {
  beforeName = name;
  beforeAction = std::move(action);
  beforeAnyKind = false;
}

void BeforeAnyOpenOf(const std::string& name, std::function<void()> action) {
  BeforeOpenOf(name, std::move(action));
  beforeAnyKind = true;
}

void FailOpensUnder(const std::string& prefix, int error) {
  failPrefix = prefix;
  failError = error;
}

int Fired() { return fired; }

void FailListingAfter(int entries, int error) {
  listingLeft = entries;
  listingError = error;
}

void HideEntryTypes() { hideTypes = true; }

void MisreportFileSystems() { misreport = true; }

void ShowAnotherProcess() { otherProcess = true; }

void FailStatOf(const std::string& name, int error) {
  statName = name;
  statError = error;
}

void Disarm() {
  beforeAction = nullptr;
  beforeAnyKind = false;
  failPrefix.clear();
  statName.clear();
  listingLeft = -1;
  hideTypes = false;
  misreport = false;
  otherProcess = false;
  fired = 0;
}

ssize_t HookedGetdents(int fd, void* buffer, std::size_t size) {
  if (listingLeft == 0) {
    ++fired;
    errno = listingError;
    return -1;
  }
  using GetdentsFn = ssize_t (*)(int, void*, std::size_t);
  static GetdentsFn real = reinterpret_cast<GetdentsFn>(dlsym(RTLD_NEXT, "getdents64"));
  ssize_t n = real(fd, buffer, size);
  char* records = static_cast<char*>(buffer);
  for (ssize_t at = 0; at < n;) {
    auto* e = reinterpret_cast<struct dirent64*>(records + at);
    // The entries past the last one allowed are never seen: the next read fails.
    if (listingLeft == 0) return at;
    if (listingLeft > 0) --listingLeft;
    if (hideTypes) e->d_type = DT_UNKNOWN;
    at += e->d_reclen;
  }
  return n;
}

int HookedFstatfs(int fd, struct statfs* fs) {
  using FstatfsFn = int (*)(int, struct statfs*);
  static FstatfsFn real = reinterpret_cast<FstatfsFn>(dlsym(RTLD_NEXT, "fstatfs"));
  int rc = real(fd, fs);
  if (rc == 0 && misreport) fs->f_type = 0xEF53;
  return rc;
}

int HookedFstatat(int dirfd, const char* path, struct stat64* st, int flags) {
  if (!statName.empty() && statName == LastComponent(path)) {
    ++fired;
    errno = statError;
    return -1;
  }
  using FstatatFn = int (*)(int, const char*, struct stat64*, int);
  static FstatatFn real = reinterpret_cast<FstatatFn>(dlsym(RTLD_NEXT, "fstatat64"));
  // A descriptor looked up by its number alone, in a /proc/self/fd that
  // is another process's: some other object, of the same kind.
  if (otherProcess && path[0] >= '0' && path[0] <= '9') {
    // The new pipe gives the caller a valid stat of an object other than the one it asked about.
    ++fired;
    int ends[2];
    if (pipe(ends) != 0) return -1;
    int rc = fstat64(ends[0], st);
    close(ends[0]);
    close(ends[1]);
    return rc;
  }
  return real(dirfd, path, st, flags);
}

}  // namespace horvane::open_hook

int horvane::open_trampolines::OpenHook(int dirfd, const char* path, int flags, mode_t mode) {
  return horvane::open_hook::Hooked(dirfd, path, flags, mode);
}

extern "C" ssize_t getdents64(int fd, void* buffer, std::size_t size) {
  return horvane::open_hook::HookedGetdents(fd, buffer, size);
}
extern "C" int fstatfs(int fd, struct statfs* fs) {
  return horvane::open_hook::HookedFstatfs(fd, fs);
}
extern "C" int fstatfs64(int fd, struct statfs64* fs) {
  return horvane::open_hook::HookedFstatfs(fd, reinterpret_cast<struct statfs*>(fs));
}
extern "C" int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
  return horvane::open_hook::HookedFstatat(dirfd, path, st, flags);
}
extern "C" int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return horvane::open_hook::HookedFstatat(dirfd, path, reinterpret_cast<struct stat64*>(st),
                                           flags);
}
