// A file opened to set its times: the descriptor its check opened, held
// against other users while the times are set, and released at once.
#include "platform/posix/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/posix/descriptor.h"
#include "platform/posix/directory.h"
#include "platform/posix/entry.h"
#include "platform/posix/run_state.h"
#include "platform/posix/search.h"
#include "platform/posix/stops.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/ticks.h"
#include "platform/posix/windows_attributes.h"

namespace horvane::win {

namespace {

using File = FileObject;

using posix::CheckedEntry;
using posix::Descriptor;
using posix::Faulted;
using posix::NotOpened;
using posix::Opened;

// Share mode 0: refuse a file that another process has open. A write lease is
// granted only when no other descriptor for the file exists anywhere; where
// leases are not allowed, an exclusive flock is the next best check.
// Either lasts until the descriptor is closed. 0, or the errno that says
// the file is in use; where neither is offered, nothing holds the file.
int TakeHold(int fd) {
  int lease = Faulted(Fault::FileLease, EINVAL)                 ? errno
              : posix::sys::Fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0
                                                                : errno;
  if (lease == 0 || lease == EAGAIN || lease == EBUSY) return lease;
  if (posix::sys::Flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  int lock = errno;
  return lock == EWOULDBLOCK ? lock : 0;
}

// The descriptor of a file as its check found it, with what the check told
// of its device.
Opened TakeFrom(CheckedEntry* checked, File* kept) {
  if (checked->kind != CheckedEntry::Kind::File)
    return NotOpened(checked->kind == CheckedEntry::Kind::Refused ? EACCES : EISDIR);
  kept->device = checked->device;
  kept->creation = checked->creation;
  kept->lastWrite = checked->lastWrite;
  Opened file = {std::move(checked->file), checked->error};
  checked->Forget();
  return file;
}

// A name that the search did not just report, checked now. Out of line, as
// the rare case it is: its entry is a large object to set up.
[[gnu::noinline]] Opened CheckNow(const char* name, File* kept) {
  CheckedEntry now;
  WIN32_FIND_DATAA entry;
  switch (posix::CheckEntry(posix::CurrentFd(), name, DT_UNKNOWN, &entry, &now,
                            posix::TrustAbout(posix::CurrentLevel()))) {
    case posix::EntryCheck::Report:
      break;
    case posix::EntryCheck::Gone:
      return NotOpened(ENOENT);
    case posix::EntryCheck::Unreachable:
      return NotOpened(now.error);
  }
  return TakeFrom(&now, kept);
}

// The descriptor checked for `name` in the current directory, with what
// its check told of its device and time kept in *kept: the one the search
// just reported, or, for any other name, one checked now.
Opened TakeChecked(const char* name, File* kept) {
  if (CheckedEntry* listed = posix::CheckedByListing(name)) return TakeFrom(listed, kept);
  return CheckNow(name, kept);
}

}  // namespace

FileHandle CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                       DWORD /*dwFlagsAndAttributes*/, FileHandle /*hTemplateFile*/) {
  // Only what the scan asks for: open an existing file to set its times.
  // Never O_CREAT or O_TRUNC: the content is never touched.
  if (dwDesiredAccess != GenericWrite || dwCreationDisposition != OpenExisting)
    return InvalidHandle;
  if (Faulted(Fault::CreateFile, EACCES)) return InvalidHandle;
  File kept;
  Opened checked = TakeChecked(lpFileName, &kept);
  // The seam's answer, as Windows' last error is: errno.
  if (!checked.Valid()) {
    errno = checked.error;
    return InvalidHandle;
  }
  std::unique_ptr<File> file = std::move(posix::run.spareFile);
  if (!file) file.reset(new (std::nothrow) File);
  if (!file) {
    errno = ENOMEM;
    return InvalidHandle;
  }
  HoldBegins();
  if (int inUse = dwShareMode == 0 ? TakeHold(checked.fd.Get()) : 0) {
    checked.fd.Close();
    posix::run.spareFile = std::move(file);
    HoldEnds();
    errno = inUse;
    return InvalidHandle;
  }
  file->fd = std::move(checked.fd);
  file->device = kept.device;
  file->creation = kept.creation;
  file->lastWrite = kept.lastWrite;
  return file.release();
}

FileStamp WriteTimeOfOpened(FileHandle hFile) { return hFile->lastWrite; }

BOOL SetFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  // Linux keeps a creation time but offers no call to set it; only a file
  // system that keeps Windows' own does, as an extended attribute.
  File* file = hFile;
  struct timespec times[2];
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = posix::TimespecOfTicks(TicksOf(*lpLastAccessTime));
  if (lpLastWriteTime) times[1] = posix::TimespecOfTicks(TicksOf(*lpLastWriteTime));
  if (Faulted(Fault::SetFileTime, EPERM)) return false;
  if (posix::sys::Futimens(file->fd.Get(), times) != 0) return false;
  // ntfs-3g keeps access and write times set before the creation time; set
  // after it, they read back until the disk is unmounted and are then lost.
  if (lpCreationTime && file->creation) {
    if (int error =
            posix::SetWindowsCreationTime(file->fd.Get(), file->device, TicksOf(*lpCreationTime))) {
      errno = error;
      return false;
    }
  }
  return true;
}

BOOL CheckFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                   const FileStamp* /*lpLastAccessTime*/, const FileStamp* /*lpLastWriteTime*/) {
  // As SetFileTime goes: the write and access times first, then the
  // creation time where the device keeps one.
  File* file = hFile;
  if (Faulted(Fault::SetFileTime, EPERM)) return false;
  if (int error = posix::sys::FutimensRefusal(file->fd.Get(), &posix::run.timeRights)) {
    errno = error;
    return false;
  }
  if (lpCreationTime && file->creation) {
    if (int error = posix::CheckWindowsCreationTime(file->fd.Get(), file->device)) {
      errno = error;
      return false;
    }
  }
  return true;
}

BOOL CloseHandle(FileHandle hObject) {
  if (hObject == InvalidHandle) return false;
  std::unique_ptr<File> file(hObject);
  // The close releases the lease or the lock: both belong to the open file,
  // which no other descriptor shares.
  int rc = file->fd.Close();
  posix::run.spareFile = std::move(file);
  HoldEnds();
  if (Faulted(Fault::CloseHandle)) return false;
  return rc == 0;
}

}  // namespace horvane::win
