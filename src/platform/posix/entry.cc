// What a directory entry is, told on the object itself: a regular file is
// described through the descriptor that will set its times, and a link only
// through the object it leads to, and only where its owner may lead there.
#include "platform/posix/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/proc.h"
#include "platform/posix/reasons.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/ticks.h"
#include "platform/posix/trust.h"
#include "platform/posix/walk.h"
#include "platform/posix/windows_attributes.h"

namespace horvane::win::posix {
namespace {

DWORD AttributesOf(const char* name, mode_t mode) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) {
    attributes = AttributeDirectory;
  } else if (S_ISREG(mode)) {
    if (!(mode & S_IWUSR)) attributes = AttributeReadOnly;
  } else {
    // FIFOs, sockets and devices: skipped, never opened.
    attributes = AttributeSystem;
  }
  if (name[0] == '.') attributes |= AttributeHidden;
  return attributes ? attributes : AttributeNormal;
}

// An entry's attributes, and where it is neither a regular file nor a
// directory, why it is skipped.
void DescribeAs(const char* name, mode_t mode, WIN32_FIND_DATAA* data) {
  data->dwFileAttributes = AttributesOf(name, mode);
  if (!S_ISREG(mode) && !S_ISDIR(mode)) data->note = EntryNote::NotRegular;
}

// A file to be opened that has no descriptor, reported: opening it fails
// with `error`.
EntryCheck FailsToOpen(const char* name, int error, WIN32_FIND_DATAA* data, CheckedEntry* checked) {
  checked->kind = CheckedEntry::Kind::File;
  checked->error = error;
  data->dwFileAttributes = name[0] == '.' ? AttributeHidden : AttributeNormal;
  return EntryCheck::Report;
}

// An entry that could not be looked at or opened, for `error`: the listing
// fails where that was for want of descriptors or memory, and otherwise it
// is a file that fails to open.
EntryCheck ReportFailsToOpen(const char* name, int error, WIN32_FIND_DATAA* data,
                             CheckedEntry* checked) {
  FailsToOpen(name, error, data, checked);
  return OutOfResources(error) ? EntryCheck::Unreachable : EntryCheck::Report;
}

// Keeps the open descriptor of a regular file that `st` describes, with
// what its file system keeps of Windows' own for it; one whose attributes
// cannot be told fails, as it might be read-only.
EntryCheck KeepChecked(const char* name, Descriptor fd, const struct stat& st,
                       WIN32_FIND_DATAA* data, CheckedEntry* checked) {
  DWORD attributes = AttributesOf(name, st.st_mode);
  bool creation;
  if (int error = AddWindowsAttributes(fd.Get(), st.st_dev, &attributes, &creation)) {
    fd.Close();
    return ReportFailsToOpen(name, error, data, checked);
  }
  checked->kind = CheckedEntry::Kind::File;
  checked->file = std::move(fd);
  checked->device = st.st_dev;
  checked->creation = creation;
  checked->lastWrite = StampOf(TicksOfTimespec(st.st_mtim));
  data->dwFileAttributes = attributes;
  data->ftLastWriteTime = checked->lastWrite;
  return EntryCheck::Report;
}

// Keeps the descriptor of a regular file opened for the check, described in
// *st by its own fstat; anything else opened is closed untouched and counts
// as a file that fails to open.
EntryCheck KeepFile(const char* name, Opened file, struct stat* st, WIN32_FIND_DATAA* data,
                    CheckedEntry* checked) {
  if (file.Valid() && sys::Fstat(file.fd.Get(), st) != 0)
    file = NotOpened(errno);
  else if (file.Valid() && !S_ISREG(st->st_mode))
    file = NotOpened(EINVAL);
  if (file.Valid()) return KeepChecked(name, std::move(file.fd), *st, data, checked);
  return FailsToOpen(name, file.error, data, checked);
}

// Keeps a regular file opened again as the very object that `st` describes;
// one that could not be opened fails, and the listing with it where that
// was for want of descriptors or memory.
EntryCheck KeepReopened(const char* name, Opened file, const struct stat& st,
                        WIN32_FIND_DATAA* data, CheckedEntry* checked) {
  if (file.Valid()) return KeepChecked(name, std::move(file.fd), st, data, checked);
  return ReportFailsToOpen(name, file.error, data, checked);
}

// Why a file may not be opened through /proc now: 0 where /proc may be
// trusted, EACCES where it may not, and the want of descriptors or memory
// where that cannot be told yet.
int WhyNotThroughProc() {
  int error = 0;
  switch (TrustInProc(&error)) {
    case ProcTrust::Trusted:
      return 0;
    case ProcTrust::Untrusted:
      return EACCES;
    case ProcTrust::Unknown:
      break;
  }
  return error;
}

// Skipped, as a system file is, and never opened: a link that may not be
// followed, or a file that another writer may have linked in.
EntryCheck Refused(EntryNote why, WIN32_FIND_DATAA* data, CheckedEntry* checked) {
  data->dwFileAttributes = AttributeSystem;
  data->note = why;
  checked->kind = CheckedEntry::Kind::Refused;
  return EntryCheck::Report;
}

// Read-only, and without an effect on a FIFO or a device that was swapped
// in: setting times needs ownership, not write access, and a write open
// would make a program that is being started fail (ETXTBSY) and tell
// watchers the file was written. A file its owner may not read fails.
constexpr int CheckFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The regular file that a link leads to, `target` (its O_PATH descriptor,
// described in `st`), under the rules of the directory it is in: the
// listed one (`listed`) or the last directory of the link's way. Where
// others may write that one, it is skipped if it may be a hard link that
// one of them made, and otherwise opened only through a trusted /proc.
EntryCheck CheckLinkedFile(int dirFd, const char* name, const Descriptor& target, struct stat st,
                           const DirectoryTrust& listed, WIN32_FIND_DATAA* data,
                           CheckedEntry* checked) {
  DirectoryTrust there = listed;
  if (checked->link.parent.Valid()) {
    struct stat dir;
    if (sys::Fstat(checked->link.parent.Get(), &dir) != 0)
      return ReportFailsToOpen(name, errno, data, checked);
    there = TrustOf(checked->link.parent.Get(), dir);
  }
  if (there.MayBeLinkedIn(st)) return Refused(EntryNote::MayBeLinkedIn, data, checked);
  if (int error = there.OthersMayWrite() ? WhyNotThroughProc() : 0)
    return ReportFailsToOpen(name, error, data, checked);
  // The reopen tells it, and finds it the very object checked.
  return KeepReopened(name, Reopen(dirFd, target, checked->link, CheckFlags, &st), st, data,
                      checked);
}

// A symbolic link, examined once: the link object itself (O_PATH, which
// opens nothing), then its owner, then its text, then what the text leads
// to, part by part through O_PATH too. It is followed only where it and
// every link on its way are owned by the owner of what it leads to, or by
// the user running the program or root in directories that only they may
// write, as the kernel's protected_symlinks asks of one link in sticky
// directories: otherwise anyone who may write a directory could point a run
// at files of others. Its owner says who made it, not who put it where it
// is: where others may write, a link that one of them may have moved or
// hard-linked in is refused before its text is read. A refused link is
// skipped; one that leads nowhere fails to open. Here the link is open as
// `link` (O_PATH), which `own` describes.
EntryCheck CheckOpenLink(int dirFd, const char* name, const Descriptor& link,
                         const struct stat& own, WIN32_FIND_DATAA* data, CheckedEntry* checked,
                         const DirectoryTrust& listed) {
  struct stat st;
  if (listed.MayBeMovedIn(own)) return Refused(EntryNote::LinkNotFollowed, data, checked);
  ssize_t n = sys::Readlinkat(link.Get(), "", checked->link.text, sizeof checked->link.text);
  if (n < 0) return ReportFailsToOpen(name, errno, data, checked);
  if (static_cast<std::size_t>(n) >= sizeof checked->link.text)
    return ReportFailsToOpen(name, ENAMETOOLONG, data, checked);
  checked->link.text[n] = '\0';
  bool mayFollow = false;
  Opened target = WalkLinkText(dirFd, checked->link.text, listed.OwnerOfLink(own),
                               listed.OthersMayWrite(), &checked->link, &st, &mayFollow);
  if (!target.Valid()) return ReportFailsToOpen(name, target.error, data, checked);
  DescribeAs(name, st.st_mode, data);
  if (!mayFollow) return Refused(EntryNote::LinkNotFollowed, data, checked);
  checked->link.dev = st.st_dev;
  checked->link.ino = st.st_ino;
  if (S_ISDIR(st.st_mode)) {
    checked->kind = CheckedEntry::Kind::LinkedDirectory;
    checked->file = std::move(target.fd);
  } else if (S_ISREG(st.st_mode)) {
    return CheckLinkedFile(dirFd, name, target.fd, st, listed, data, checked);
  }
  return EntryCheck::Report;
}

// The link listed as `name`, opened and told first. Kept out of line, as
// the rare case it is.
[[gnu::noinline]] EntryCheck CheckLink(int dirFd, const char* name, WIN32_FIND_DATAA* data,
                                       CheckedEntry* checked, const DirectoryTrust& listed) {
  Opened link = OpenedFrom(sys::Openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link.Valid() && link.error == ENOENT) return EntryCheck::Gone;
  if (!link.Valid()) return ReportFailsToOpen(name, link.error, data, checked);
  struct stat own;
  if (sys::Fstat(link.fd.Get(), &own) != 0) return ReportFailsToOpen(name, errno, data, checked);
  // No longer the link the listing reported.
  if (!S_ISLNK(own.st_mode)) return ReportFailsToOpen(name, ESTALE, data, checked);
  return CheckOpenLink(dirFd, name, link.fd, own, data, checked, listed);
}

// In a directory that others may write, an entry is looked at through
// O_PATH, which opens nothing, and a regular file is then opened through a
// trusted /proc as that very object: nothing else is ever opened there, not
// even for a moment, whatever is swapped in. Without a trusted /proc, a file
// there fails. A file that may be a hard link made there by a writer other
// than the running user is skipped: whoever may write a directory can link
// in a file of someone else's, even of the running user's, where the
// kernel's protected_hardlinks is off. Kept out of line, as the rare case
// it is.
// As in a directory listed the ordinary way, a file listed as regular that
// cannot be looked at or opened, for want of descriptors or memory too,
// fails: only what a link leads to may be a directory. Whether /proc may be
// trusted is the run's question, not the file's, and the listing fails
// where that cannot be told.
[[gnu::noinline]] EntryCheck CheckCarefully(int dirFd, const char* name, WIN32_FIND_DATAA* data,
                                            CheckedEntry* checked, const DirectoryTrust& dir) {
  Opened object = OpenedFrom(sys::Openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!object.Valid() && object.error == ENOENT) return EntryCheck::Gone;
  if (!object.Valid()) return FailsToOpen(name, object.error, data, checked);
  struct stat st;
  if (sys::Fstat(object.fd.Get(), &st) != 0) return FailsToOpen(name, errno, data, checked);
  // A link swapped in since the listing, already open and told.
  if (S_ISLNK(st.st_mode)) return CheckOpenLink(dirFd, name, object.fd, st, data, checked, dir);
  DescribeAs(name, st.st_mode, data);
  if (S_ISDIR(st.st_mode)) checked->kind = CheckedEntry::Kind::Directory;
  if (!S_ISREG(st.st_mode)) return EntryCheck::Report;
  if (dir.MayBeLinkedIn(st)) return Refused(EntryNote::MayBeLinkedIn, data, checked);
  if (int error = WhyNotThroughProc()) return ReportFailsToOpen(name, error, data, checked);
  // The very object looked at: what its stat said still describes it.
  Opened file = OpenThroughProc(object.fd, CheckFlags);
  if (!file.Valid()) return FailsToOpen(name, file.error, data, checked);
  return KeepChecked(name, std::move(file.fd), st, data, checked);
}

}  // namespace

// A regular file is opened and its descriptor described, with no gap between
// the two: one swapped for a link fails to open, and any other object swapped
// in is closed untouched. A directory, a FIFO, a socket or a device is not
// opened at all; "." and ".." are directories, whose times nobody reads. An
// entry gone before it was looked at is not reported; one that cannot be
// looked at for another reason fails to open.
EntryCheck CheckEntry(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
                      CheckedEntry* checked, const DirectoryTrust& where) {
  std::size_t len = std::strlen(name);
  checked->Forget();
  data->ftLastWriteTime = StampOf(0);
  data->note = EntryNote::None;
  if (len >= NameBufferSize) {
    // Too long for the record: reported by its first bytes as a file that
    // fails, so that it is in the summary, and so that the open of that
    // shorter name is this entry's failure, never another file.
    len = NameBufferSize - 1;
    std::memcpy(checked->name, name, len);
    checked->name[len] = '\0';
    std::memcpy(data->cFileName, checked->name, len + 1);
    return FailsToOpen(checked->name, ENAMETOOLONG, data, checked);
  }
  std::memcpy(checked->name, name, len + 1);
  std::memcpy(data->cFileName, name, len + 1);
  struct stat st;
  if (IsDotEntry(name)) {
    type = DT_DIR;
  } else if (type == DT_UNKNOWN) {
    if (sys::Fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      if (error == ENOENT) return EntryCheck::Gone;
      return ReportFailsToOpen(name, error, data, checked);
    }
    type = static_cast<unsigned char>(IFTODT(st.st_mode));
  }
  if (type == DT_LNK) return CheckLink(dirFd, name, data, checked, where);
  if (type == DT_REG && where.OthersMayWrite())
    return CheckCarefully(dirFd, name, data, checked, where);
  if (type == DT_REG)
    return KeepFile(name, OpenedFrom(sys::Openat(dirFd, name, CheckFlags | O_NOFOLLOW)), &st, data,
                    checked);
  if (type == DT_DIR) checked->kind = CheckedEntry::Kind::Directory;
  DescribeAs(name, static_cast<mode_t>(DTTOIF(type)), data);
  return EntryCheck::Report;
}

}  // namespace horvane::win::posix
