// What the POSIX backend's files share: the fault glue, descriptors whose
// owner is their type, the current directory, and the entry that a search
// checked for the open that follows it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/fault.h"
#include "platform/seam.h"

namespace horvane::win::posix {

// Asks the fault table; a call armed to fail sets errno as the kernel would.
inline bool Failing(Fault which, int otherwise = EIO) {
  int error;
  if (!FaultDue(which, &error)) return false;
  errno = error ? error : otherwise;
  return true;
}

// A descriptor that this object closes, and nothing else does.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Drop();
      fd_ = other.Release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Drop(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // The caller closes it from now on.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close(2)'s own answer; the descriptor is gone whatever it says.
  int Close() {
    int rc = fd_ >= 0 ? close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  // Dropping keeps errno: it is what the caller reports.
  void Drop() {
    if (fd_ < 0) return;
    int saved = errno;
    close(fd_);
    errno = saved;
    fd_ = -1;
  }
  int fd_ = -1;
};

// A directory as a descriptor to resolve names against, and who closes it:
// where `owned` holds the descriptor, this reference does; where it is
// empty, a search (or, for AT_FDCWD, nobody) does. -1 names nothing.
class DirectoryRef {
 public:
  DirectoryRef() = default;
  static DirectoryRef Owning(Descriptor fd) {
    DirectoryRef d;
    d.fd_ = fd.Get();
    d.owned_ = std::move(fd);
    return d;
  }
  static DirectoryRef Borrowing(int fd) {
    DirectoryRef d;
    d.fd_ = fd;
    return d;
  }
  int Fd() const { return fd_; }
  bool Owns() const { return owned_.Valid(); }
  // Hands the closing over to the caller; this reference keeps the name.
  Descriptor TakeOwnership() { return std::move(owned_); }

 private:
  int fd_ = AT_FDCWD;
  Descriptor owned_;
};

// The directory against which every bare name resolves. The process's own
// (AT_FDCWD) never moves.
extern DirectoryRef current;

// A symbolic link that passed its check: its text, read from the link
// object that was checked, and the identity of what the text led to.
struct LinkTarget {
  char text[4096];
  dev_t dev;
  ino_t ino;
};

// An entry that a search reported, as its check found it, for the call that
// acts on it next: CreateFileA takes a regular file's descriptor, opened for
// the check, so that the file re-timed is the very object the check
// described; EnterListedDirectory enters a directory as what the check found.
struct CheckedEntry {
  enum class Kind {
    None,             // nothing to act on: a FIFO, a socket, a device
    Refused,          // a link that may not be followed
    File,             // `file` is the regular file, or empty for `error`
    Directory,        // a directory in the listed one, entered as that name
    LinkedDirectory,  // `file` is the O_PATH of a link's target directory
  };
  Kind kind = Kind::None;
  char name[NameBufferSize] = "";
  int at = -1;  // the current directory's descriptor when it was checked
  Descriptor file;
  int error = 0;
  LinkTarget link;  // for a link's target
  void Forget() {
    kind = Kind::None;
    file.Close();
    name[0] = '\0';
  }
};

// How Describe found an entry.
enum class Description {
  Reported,    // *data describes it
  Gone,        // not there any more: not to be reported at all
  Unreachable  // not told for want of descriptors or memory: the listing fails
};

// Fills the record for one directory entry of type `type` (a readdir d_type,
// DT_UNKNOWN where the file system gives none) and checks it into `checked`.
Description Describe(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
                     CheckedEntry* checked);

// The entry checked by the search that is listing the current directory,
// if it is `name`; null otherwise.
CheckedEntry* CheckedByListing(const char* name);

// A link's target opened again with `flags`, as the very object its check
// found: through /proc where that is the kernel's own, else by the link's
// text, followed no further, and refused (ESTALE) if it is another object.
// `target` is the target's O_PATH descriptor; *st receives what was opened.
Descriptor Reopen(int dirFd, const Descriptor& target, const LinkTarget& link, int flags,
                  struct stat* st);

// Whether /proc is the kernel's process file system, asked once.
bool ProcIsTrusted();
// Asks again at the next call: for tests that take /proc away.
void ForgetProcCheck();

// The offset from UTC, in seconds east, that the C library's breakdown of
// the instant shows: what MoveWithinLocalDate asks for, uncached.
bool OffsetShownAt(std::int64_t secondsSince1601, long* offset);

// Whether errno says the system ran out of descriptors or memory.
inline bool OutOfResources() { return errno == EMFILE || errno == ENFILE || errno == ENOMEM; }

}  // namespace horvane::win::posix
