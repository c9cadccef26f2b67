// The table that the backend's system calls ask before each call.
#include "platform/posix/system_calls.h"

#include "platform/fault_table.h"

namespace horvane::win::posix::sys {
namespace {

FaultTable<Call, static_cast<int>(Call::Count)> table;
CallWatcher watcher = nullptr;

const char* const Names[] = {"open",     "openat",     "close",     "fstat",      "fstatat",
                             "fstatfs",  "readlinkat", "faccessat", "getdents64", "read",
                             "lseek",    "fcntl",      "flock",     "futimens",   "getcwd",
                             "pipe2",    "fgetxattr",  "fsetxattr", "getpwuid",   "getgrgid",
                             "getpwent", "capget"};
static_assert(sizeof Names / sizeof Names[0] == static_cast<int>(Call::Count));

}  // namespace

bool Due(Call call, int plain, int fd, const char* path, int flags) {
  int error;
  bool due = table.Due(call, &error);
  if (!due && watcher) watcher(call, fd, path, flags, false);
  if (!due) return false;
  if (!error) error = plain;
  errno = error;
  if (watcher) watcher(call, fd, path, flags, true);
  errno = error;
  return true;
}

void WatchCalls(CallWatcher w) { watcher = w; }

void Arm(Call call, int nth, int error, bool persist) { table.Arm(call, nth, error, persist); }

void DisarmAll() { table.DisarmAll(); }

long long CallsMade(Call call) { return table.Made(call); }

bool Reached(Call call) { return table.Reached(call); }

const char* NameOf(Call call) { return Names[static_cast<int>(call)]; }

}  // namespace horvane::win::posix::sys
