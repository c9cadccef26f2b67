// The table that a test build's system calls ask before each call.
#include "platform/posix_system_calls.h"

namespace horvane::win::posix::sys {
namespace {

// Each wrapper asks Due before its system call; Due counts the call, steps the entry that Arm set
// and answers whether to fail it. Tests read the result through CallsMade and Reached. DisarmAll
// clears the table but leaves the watcher set.
struct Entry {
  int made;       // calls since the counts started again
  int countdown;  // calls until the one that fails; 0 once it has, or unarmed
  int error;
  bool persist, reached;
};

Entry table[static_cast<int>(Call::Count)];
CallWatcher watcher = nullptr;

const char* const Names[] = {
    "open",      "openat",     "close",     "fstat",    "fstatat",  "fstatfs",  "readlinkat",
    "faccessat", "getdents64", "lseek",     "fcntl",    "flock",    "futimens", "getcwd",
    "pipe2",     "fgetxattr",  "fsetxattr", "getpwuid", "getgrgid", "getpwent", "capget"};
// Catches a missing name, not a misplaced one: Names must follow the order of Call.
static_assert(sizeof Names / sizeof Names[0] == static_cast<int>(Call::Count));

}  // namespace

bool Due(Call call, int plain, int fd, const char* path, int flags) {
  Entry& e = table[static_cast<int>(call)];
  ++e.made;
  // Armed with nth 2, the first call leaves 1 and passes, the second reaches 0 and fails; later
  // ones fail only with persist.
  bool due = e.countdown > 0 ? --e.countdown == 0 : e.persist && e.reached;
  if (!due && watcher) watcher(call, fd, path, flags, false);
  if (!due) return false;
  e.reached = true;
  int error = e.error ? e.error : plain;
  errno = error;
  if (watcher) watcher(call, fd, path, flags, true);
  // The watcher may have changed errno.
  errno = error;
  return true;
}

void WatchCalls(CallWatcher w) { watcher = w; }

void Arm(Call call, int nth, int error, bool persist) {
  Entry& e = table[static_cast<int>(call)];
  // Keeps the count, but forgets an earlier failure.
  e = {e.made, nth, error, persist, false};
}

void DisarmAll() {
  for (Entry& e : table) e = {};
}

int CallsMade(Call call) { return table[static_cast<int>(call)].made; }

bool Reached(Call call) { return table[static_cast<int>(call)].reached; }

const char* NameOf(Call call) { return Names[static_cast<int>(call)]; }

}  // namespace horvane::win::posix::sys
