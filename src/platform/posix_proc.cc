// /proc as a way to open a descriptor of ours again as that very object,
// where it may be trusted to be, and a link's target opened again.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix_backend.h"

namespace horvane::win::posix {
namespace {

constexpr long ProcSuperMagic = 0x9fa0;

ProcTrust procTrust = ProcTrust::Unknown;  // not asked yet, or no answer
// Where /proc is trusted, its /proc/self/fd, kept for the run: a file is
// opened again through it by its number alone, with no path to resolve.
Descriptor procFds;

// What a failure during the check of /proc says: nothing, where it was for
// want of descriptors or memory.
ProcTrust Failed() { return OutOfResources() ? ProcTrust::Unknown : ProcTrust::Untrusted; }

// The kernel's process file system, and /proc/self this process's own: a
// pipe made now, which no other process has, is found through it. A /proc
// of some other process, or of another kind, may hold anything.
ProcTrust AskProc() {
  Descriptor proc(sys::Open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statfs fs;
  if (!proc.Valid() || sys::Fstatfs(proc.Get(), &fs) != 0) return Failed();
  if (static_cast<long>(fs.f_type) != ProcSuperMagic) return ProcTrust::Untrusted;
  int ends[2];
  if (sys::Pipe2(ends, O_CLOEXEC) != 0) return Failed();
  Descriptor in(ends[0]), out(ends[1]);
  char name[16];
  std::snprintf(name, sizeof name, "%d", in.Get());
  struct stat mine, found;
  if (sys::Fstat(in.Get(), &mine) != 0 || sys::Fstatat(proc.Get(), name, &found, 0) != 0)
    return Failed();
  if (mine.st_dev != found.st_dev || mine.st_ino != found.st_ino) return ProcTrust::Untrusted;
  procFds = std::move(proc);
  return ProcTrust::Trusted;
}

}  // namespace

// `object` opened with `flags` through the trusted /proc.
Descriptor OpenThroughProc(const Descriptor& object, int flags) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", object.Get());
  return Descriptor(sys::Openat(procFds.Get(), number, flags));
}

ProcTrust TrustInProc() {
  if (procTrust == ProcTrust::Unknown) procTrust = AskProc();
  return procTrust;
}

void ForgetProcCheck() {
  procTrust = ProcTrust::Unknown;
  procFds.Close();
}

Descriptor Reopen(int dirFd, const Descriptor& target, const LinkTarget& link, int flags,
                  struct stat* st) {
  Descriptor fd;
  ProcTrust trust = TrustInProc();
  if (trust == ProcTrust::Unknown) return fd;
  if (trust == ProcTrust::Trusted) {
    fd = OpenThroughProc(target, flags);
  } else {
    int at = link.parent.Valid() ? link.parent.Get() : dirFd;
    fd = Descriptor(sys::Openat(at, link.last, flags | O_NOFOLLOW));
  }
  if (fd.Valid() &&
      (sys::Fstat(fd.Get(), st) != 0 || st->st_dev != link.dev || st->st_ino != link.ino)) {
    fd.Close();
    errno = ESTALE;
  }
  return fd;
}

}  // namespace horvane::win::posix
