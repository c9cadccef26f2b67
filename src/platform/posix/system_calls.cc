// The table that the backend's system calls ask before each call.
#include "platform/posix/system_calls.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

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

int FutimensRefusal(int fd, TimeRights* kept) {
  if (Fails(Call::Futimens, EPERM, fd)) return errno;
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_UID | STATX_MNT_ID, &sx) != 0) return errno;
  // A kernel before 5.8 tells no mount id, and an emulator may pass on
  // none (qemu-user's is 0): then each file's mount is asked. The device
  // too must be the one kept.
  bool mountTold = (sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id != 0;
  std::uint64_t device = std::uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
  if (!kept->mountKept || !mountTold || sx.stx_mnt_id != kept->mount || device != kept->device) {
    struct statvfs fs;
    kept->mountReadOnly = ::fstatvfs(fd, &fs) == 0 && (fs.f_flag & ST_RDONLY);
    kept->mountKept = mountTold;
    kept->mount = sx.stx_mnt_id;
    kept->device = device;
  }
  if (kept->mountReadOnly) return EROFS;
  // As far as the file system tells them to statx (ext4, XFS, Btrfs and
  // tmpfs do): one that tells none is taken to keep none.
  if (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) return EPERM;
  if (sx.stx_uid == ::geteuid()) return 0;
  if (kept->fowner < 0) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return errno;
    kept->fowner = data[0].effective >> CAP_FOWNER & 1;
  }
  return kept->fowner ? 0 : EPERM;
}

void WatchCalls(CallWatcher w) { watcher = w; }

void Arm(Call call, int nth, int error, bool persist) { table.Arm(call, nth, error, persist); }

void DisarmAll() { table.DisarmAll(); }

long long CallsMade(Call call) { return table.Made(call); }

bool Reached(Call call) { return table.Reached(call); }

const char* NameOf(Call call) { return Names[static_cast<int>(call)]; }

}  // namespace horvane::win::posix::sys
