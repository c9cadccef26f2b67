// What a directory entry is, told on the object itself: a regular file is
// described through the descriptor that will set its times, and a link only
// through the object it leads to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix_backend.h"
#include "platform/posix_ticks.h"

namespace horvane::win::posix {
namespace {

DWORD AttributesOf(const char* name, const struct stat& st) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes = AttributeDirectory;
  } else if (S_ISREG(st.st_mode)) {
    if (!(st.st_mode & S_IWUSR)) attributes = AttributeReadOnly;
  } else {
    // FIFOs, sockets and devices: skipped, never opened.
    attributes = AttributeSystem;
  }
  if (name[0] == '.') attributes |= AttributeHidden;
  return attributes ? attributes : AttributeNormal;
}

// Opens without following a link, and without an effect on a FIFO or a
// device that was swapped in; read-only, since setting times needs
// ownership, not write access, and a write open would make a program that
// is being started fail (ETXTBSY) and tell watchers the file was written.
// Write access is asked for only where its owner may write but not read it.
// `noFollow` is O_NOFOLLOW or 0.
Descriptor OpenOnly(int dirFd, const char* name, int noFollow) {
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow;
  int fd = openat(dirFd, name, O_RDONLY | flags);
  if (fd < 0 && errno == EACCES) fd = openat(dirFd, name, O_WRONLY | flags);
  return Descriptor(fd);
}

// The regular file a symbolic link leads to, opened for the check. Its
// target is looked at through O_PATH, which opens nothing (no watcher sees
// it, no device acts on it); only a regular file is then opened, and only
// as the object that O_PATH found. *st describes the target.
Descriptor OpenThroughLink(int dirFd, const char* name, struct stat* st) {
  Descriptor path(openat(dirFd, name, O_PATH | O_CLOEXEC));
  if (!path.Valid() || fstat(path.Get(), st) != 0 || !S_ISREG(st->st_mode)) return Descriptor();
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", path.Get());
  Descriptor fd = OpenOnly(AT_FDCWD, proc, 0);
  // Without /proc, by name again: the link may have moved meanwhile.
  if (!fd.Valid() && errno == ENOENT) fd = OpenOnly(dirFd, name, 0);
  struct stat again;
  if (fd.Valid() &&
      (fstat(fd.Get(), &again) != 0 || again.st_dev != st->st_dev || again.st_ino != st->st_ino)) {
    fd.Close();
    errno = ESTALE;
  }
  return fd;
}

// Keeps the descriptor of a file opened for the check if it is a regular
// file, and describes it in *st; otherwise closes it untouched. False where
// there is no such file: the entry then fails to open.
bool KeepChecked(const char* name, std::size_t len, Descriptor fd, struct stat* st,
                 CheckedEntry* checked) {
  std::memcpy(checked->name, name, len + 1);
  checked->at = current.Fd();
  checked->error = errno;
  if (fd.Valid() && (fstat(fd.Get(), st) != 0 || !S_ISREG(st->st_mode))) {
    fd.Close();
    checked->error = EINVAL;
  }
  checked->file = std::move(fd);
  return checked->file.Valid();
}

}  // namespace

// A regular file is opened and its descriptor described, with no gap between
// the two: one swapped for a link fails to open, and any other object swapped
// in is closed untouched. A symbolic link describes its target, followed only
// to a regular file or a directory; one whose target is missing (or loops)
// describes itself, so that opening it fails. A directory, a FIFO, a socket
// or a device is not opened at all; "." and ".." are directories, whose times
// nobody reads. An entry gone before it was looked at is not reported.
bool Describe(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
              CheckedEntry* checked) {
  std::size_t len = std::strlen(name);
  if (len >= NameBufferSize) return false;
  checked->Forget();
  struct stat st = {};
  if (IsDotEntry(name)) {
    type = DT_DIR;
  } else if (type == DT_UNKNOWN) {
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    type = static_cast<unsigned char>(IFTODT(st.st_mode));
  }
  data->ftLastWriteTime = StampOf(0);
  if (type == DT_REG || type == DT_LNK) {
    Descriptor fd =
        type == DT_REG ? OpenOnly(dirFd, name, O_NOFOLLOW) : OpenThroughLink(dirFd, name, &st);
    bool elsewhere = type == DT_LNK && !fd.Valid() && st.st_mode != 0 && !S_ISREG(st.st_mode);
    if (elsewhere) {
      // A link to a directory, a FIFO, a socket or a device.
      data->dwFileAttributes = AttributesOf(name, st);
    } else if (KeepChecked(name, len, std::move(fd), &st, checked)) {
      data->dwFileAttributes = AttributesOf(name, st);
      data->ftLastWriteTime = StampOf(TicksOfTimespec(st.st_mtim));
    } else {
      data->dwFileAttributes = name[0] == '.' ? AttributeHidden : AttributeNormal;
    }
  } else {
    st.st_mode = static_cast<mode_t>(DTTOIF(type));
    data->dwFileAttributes = AttributesOf(name, st);
  }
  std::memcpy(data->cFileName, name, len + 1);
  return true;
}

}  // namespace horvane::win::posix
