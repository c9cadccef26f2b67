// /proc as a way to open a descriptor of ours again as that very object,
// where it may be trusted to be, and a link's target opened again.
#include "platform/posix/proc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/descriptor.h"
#include "platform/posix/reasons.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/walk.h"

namespace horvane::win::posix {
namespace {

constexpr long ProcSuperMagic = 0x9fa0;

// What a failure during the check of /proc says: nothing, where it was for
// want of descriptors or memory.
ProcTrust AfterFailure(int error) {
  run.proc.error = error;
  return OutOfResources(error) ? ProcTrust::Unknown : ProcTrust::Untrusted;
}

// The kernel's process file system, and /proc/self this process's own: a
// pipe made now, which no other process has, is found through it. A /proc
// of some other process, or of another kind, may hold anything.
ProcTrust AskProc() {
  Opened proc = OpenedFrom(sys::Open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!proc.Valid()) return AfterFailure(proc.error);
  struct statfs fs;
  if (sys::Fstatfs(proc.fd.Get(), &fs) != 0) return AfterFailure(errno);
  if (static_cast<long>(fs.f_type) != ProcSuperMagic) return ProcTrust::Untrusted;
  int ends[2];
  if (sys::Pipe2(ends, O_CLOEXEC) != 0) return AfterFailure(errno);
  Descriptor in(ends[0]), out(ends[1]);
  char name[16];
  std::snprintf(name, sizeof name, "%d", in.Get());
  struct stat mine, found;
  if (sys::Fstat(in.Get(), &mine) != 0) return AfterFailure(errno);
  if (sys::Fstatat(proc.fd.Get(), name, &found, 0) != 0) return AfterFailure(errno);
  if (mine.st_dev != found.st_dev || mine.st_ino != found.st_ino) return ProcTrust::Untrusted;
  run.proc.fds = std::move(proc.fd);
  return ProcTrust::Trusted;
}

}  // namespace

// `object` opened with `flags` through the trusted /proc.
Opened OpenThroughProc(const Descriptor& object, int flags) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", object.Get());
  return OpenedFrom(sys::Openat(run.proc.fds.Get(), number, flags));
}

Opened OpenOwnMountInfo() {
  int error = 0;
  switch (TrustInProc(&error)) {
    case ProcTrust::Trusted:
      break;
    case ProcTrust::Untrusted:
      return NotOpened(EACCES);
    case ProcTrust::Unknown:
      return NotOpened(error);
  }
  // From /proc/self/fd, whose process is this one.
  return OpenedFrom(sys::Openat(run.proc.fds.Get(), "../mountinfo", O_RDONLY | O_CLOEXEC));
}

ProcTrust TrustInProc(int* error) {
  if (run.proc.trust == ProcTrust::Unknown) run.proc.trust = AskProc();
  if (run.proc.trust == ProcTrust::Unknown && error) *error = run.proc.error;
  return run.proc.trust;
}

Opened Reopen(int dirFd, const Descriptor& target, const LinkTarget& link, int flags,
              struct stat* st) {
  int error = 0;
  ProcTrust trust = TrustInProc(&error);
  if (trust == ProcTrust::Unknown) return NotOpened(error);
  Opened fd = trust == ProcTrust::Trusted
                  ? OpenThroughProc(target, flags)
                  : OpenedFrom(sys::Openat(link.parent.Valid() ? link.parent.Get() : dirFd,
                                           link.last, flags | O_NOFOLLOW));
  if (!fd.Valid()) return fd;
  if (sys::Fstat(fd.fd.Get(), st) != 0) return NotOpened(errno);
  // No longer the object that was checked.
  if (st->st_dev != link.dev || st->st_ino != link.ino) return NotOpened(ESTALE);
  return fd;
}

}  // namespace horvane::win::posix
