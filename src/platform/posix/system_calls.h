// Every system call that the POSIX backend makes about a file, a directory,
// a user or its own rights, each through one wrapper here, which counts it
// and asks a table first: a test can fail the nth call of any of them with
// a chosen errno, below the seam, where the backend's own error paths are.
// The program and the tests build the same backend; unarmed, the table
// costs a count and a comparison a call. Calls that cannot fail (geteuid,
// getegid) and the process's own set-up (isatty, sigaction) go to the
// system directly.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace horvane::win::posix::sys {

enum class Call {
  Open,
  Openat,
  Close,
  Fstat,
  Fstatat,
  Fstatfs,
  Readlinkat,
  Faccessat,
  Getdents,
  Read,
  Lseek,
  Fcntl,
  Flock,
  Futimens,
  Getcwd,
  Pipe2,
  Fgetxattr,
  Fsetxattr,
  Getpwuid,
  Getgrgid,
  Getpwent,
  Capget,
  Count
};

// Counts a call of `call` on the descriptor `fd` (a directory's, for a path
// relative to it) and `path`, with `flags` (open's flags, fcntl's argument,
// flock's operation); true, with errno set, where it is the one armed to
// fail: to the error it was armed with, or where that is 0, to `plain`, the
// one the call most plainly fails with.
bool Due(Call call, int plain, int fd, const char* path, int flags);

// For tests: the nth call of `call` from now fails (n = 1 is the very next;
// 0 disarms) with `error` as its errno; with `persist`, so does every call
// after it.
void Arm(Call call, int nth, int error, bool persist = false);
// Disarms every call and starts every count again from 0.
void DisarmAll();
// Calls of `call` since the counts last started again.
long long CallsMade(Call call);
// Whether a call of `call` has failed since it was armed.
bool Reached(Call call);
const char* NameOf(Call call);
// Told of each call before the system is asked anything, so that the
// descriptor still names its object, and whether it is made to fail; if
// so, with errno set as it will be.
using CallWatcher = void (*)(Call call, int fd, const char* path, int flags, bool failing);
void WatchCalls(CallWatcher watcher);

inline bool Fails(Call call, int plain, int fd = -1, const char* path = nullptr, int flags = 0) {
  return Due(call, plain, fd, path, flags);
}

inline int Open(const char* path, int flags) {
  return Fails(Call::Open, EIO, AT_FDCWD, path, flags) ? -1 : ::open(path, flags);
}
inline int Openat(int dir, const char* path, int flags) {
  return Fails(Call::Openat, EIO, dir, path, flags) ? -1 : ::openat(dir, path, flags);
}
// The descriptor is gone whatever close(2) answers.
inline int Close(int fd) {
  bool failing = Fails(Call::Close, EIO, fd);
  int error = errno;
  int rc = ::close(fd);
  if (!failing) return rc;
  errno = error;
  return -1;
}
inline int Fstat(int fd, struct stat* st) {
  return Fails(Call::Fstat, EIO, fd) ? -1 : ::fstat(fd, st);
}
inline int Fstatat(int dir, const char* path, struct stat* st, int flags) {
  return Fails(Call::Fstatat, EIO, dir, path, flags) ? -1 : ::fstatat(dir, path, st, flags);
}
inline int Fstatfs(int fd, struct statfs* fs) {
  return Fails(Call::Fstatfs, EIO, fd) ? -1 : ::fstatfs(fd, fs);
}
inline ssize_t Readlinkat(int dir, const char* path, char* buffer, std::size_t size) {
  return Fails(Call::Readlinkat, EIO, dir, path) ? -1 : ::readlinkat(dir, path, buffer, size);
}
inline int Faccessat(int dir, const char* path, int mode, int flags) {
  return Fails(Call::Faccessat, EACCES, dir, path) ? -1 : ::faccessat(dir, path, mode, flags);
}
// The next entries of the directory open as `fd`, as struct dirent64
// records into buffer[size]: the bytes filled, 0 at the end of the listing.
inline ssize_t Getdents(int fd, void* buffer, std::size_t size) {
  return Fails(Call::Getdents, EIO, fd) ? -1 : ::getdents64(fd, buffer, size);
}
inline ssize_t Read(int fd, void* buffer, std::size_t size) {
  return Fails(Call::Read, EIO, fd) ? -1 : ::read(fd, buffer, size);
}
inline off_t Lseek(int fd, off_t offset, int whence) {
  return Fails(Call::Lseek, EIO, fd) ? -1 : ::lseek(fd, offset, whence);
}
inline int Fcntl(int fd, int command, int argument) {
  return Fails(Call::Fcntl, EINVAL, fd, nullptr, argument) ? -1 : ::fcntl(fd, command, argument);
}
inline int Flock(int fd, int operation) {
  return Fails(Call::Flock, EINVAL, fd, nullptr, operation) ? -1 : ::flock(fd, operation);
}
inline int Futimens(int fd, const struct timespec times[2]) {
  return Fails(Call::Futimens, EPERM, fd) ? -1 : ::futimens(fd, times);
}
// What a futimens needs of the kernel beyond the file itself, kept from
// one file to the next: whether the mount asked about last is read-only,
// and whether this process may act as the owner of any file.
struct TimeRights {
  bool mountKept = false;
  std::uint64_t mount = 0, device = 0;  // its mount id and device, where kept
  bool mountReadOnly = false;
  int fowner = -1;  // CAP_FOWNER: 1 or 0; -1 not asked yet
};

// The futimens with explicit times that a preview does not make: counted
// as one and failing where one is armed to, and otherwise 0 where the
// kernel would let this process make it on the file open as `fd`, or the
// errno it would refuse with: EROFS on a mount that is read-only; EPERM
// for a file that statx tells is immutable or append-only, or one that
// this process neither owns nor has CAP_FOWNER over. One statx a file, and what it asks the
// kernel besides (a mount's flags, the capability) once until it changes;
// all of it is part of this one call.
int FutimensRefusal(int fd, TimeRights* kept);
inline int Pipe2(int ends[2], int flags) {
  return Fails(Call::Pipe2, EMFILE) ? -1 : ::pipe2(ends, flags);
}
inline ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return Fails(Call::Fgetxattr, EIO, fd) ? -1 : ::fgetxattr(fd, name, value, size);
}
inline int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return Fails(Call::Fsetxattr, EIO, fd, nullptr, flags)
             ? -1
             : ::fsetxattr(fd, name, value, size, flags);
}
// The user database's calls answer with their error, not in errno: 0 with
// *result null where there is no such entry (or no further one).
inline int Getpwuid(uid_t uid, struct passwd* entry, char* buffer, std::size_t size,
                    struct passwd** result) {
  *result = nullptr;
  return Fails(Call::Getpwuid, EIO) ? errno : ::getpwuid_r(uid, entry, buffer, size, result);
}
inline int Getgrgid(gid_t gid, struct group* entry, char* buffer, std::size_t size,
                    struct group** result) {
  *result = nullptr;
  return Fails(Call::Getgrgid, EIO) ? errno : ::getgrgid_r(gid, entry, buffer, size, result);
}
// The enumeration of every user, from its start; its end frees what it kept.
inline void Setpwent() { ::setpwent(); }
inline void Endpwent() { ::endpwent(); }
// The next user of the enumeration; ENOENT past the last one.
inline int Getpwent(struct passwd* entry, char* buffer, std::size_t size, struct passwd** result) {
  *result = nullptr;
  return Fails(Call::Getpwent, EIO) ? errno : ::getpwent_r(entry, buffer, size, result);
}
// This process's effective capabilities, one bit each (CAP_*); false where
// they cannot be told.
inline bool EffectiveCapabilities(std::uint64_t* caps) {
  if (Fails(Call::Capget, EPERM)) return false;
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  *caps = std::uint64_t{data[1].effective} << 32 | data[0].effective;
  return true;
}
inline char* Getcwd(char* buffer, std::size_t size) {
  return Fails(Call::Getcwd, ENOENT) ? nullptr : ::getcwd(buffer, size);
}

}  // namespace horvane::win::posix::sys
