// What the POSIX backend's files share: the fault glue, descriptors whose
// owner is their type, the current directory, and the entry that a search
// checked for the open that follows it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/fault.h"
#include "platform/posix_reasons.h"
#include "platform/posix_system_calls.h"
#include "platform/seam.h"

namespace horvane::win {

// A hold names a level of the way down, below.
struct HoldObject {};

}  // namespace horvane::win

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
    int rc = fd_ >= 0 ? sys::Close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  void Drop() {
    if (fd_ >= 0) sys::Close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// What an open gave: the descriptor, or the errno of the call that failed,
// so that the reason travels with it, whatever is called after.
struct Opened {
  Descriptor fd;
  int error = 0;
  bool Valid() const { return fd.Valid(); }
};
// The descriptor that `rc`, a call's answer, is, or the errno it set.
inline Opened Taking(int rc) {
  int error = rc < 0 ? errno : 0;
  return {Descriptor(rc), error};
}
inline Opened Failure(int error) { return {Descriptor(), error}; }

// An open directory, whose descriptor names resolve against and a listing
// reads. Empty, it is the process's own directory, AT_FDCWD, which is never
// closed, until it is first listed: then it gets a descriptor of its own.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  explicit OpenDirectory(Descriptor fd) : fd_(std::move(fd)) {}

  // The descriptor that names resolve against.
  int Fd() const { return fd_.Valid() ? fd_.Get() : AT_FDCWD; }
  // Readies the descriptor to be read from the directory's start; false,
  // with errno set, where it cannot be.
  bool StartListing();
  // Its status, as fstat(2) answers: 0, or -1 with errno set.
  int Stat(struct stat* st) const;
  // Closes it, and makes it the process's own directory.
  void Close() {
    fd_.Close();
    read_ = false;
  }
  // Takes `fd` in place of what it held.
  void Reset(Descriptor fd) {
    fd_ = std::move(fd);
    read_ = false;
  }

 private:
  Descriptor fd_;
  bool read_ = false;  // a listing has moved its offset
};

// Who besides root may write a directory.
enum class Writers {
  OnlyUs,     // the running user alone: its entries are opened by name
  OnlyOwner,  // its owner alone, a user other than the running one
  Shared,     // someone besides its owner: anyone, a group, an ACL's entry
};
struct DirectoryTrust {
  Writers writers = Writers::Shared;
  uid_t owner = static_cast<uid_t>(-1);
  // Whether its entries are looked at through O_PATH before anything is
  // opened, and a regular file then opened only through a trusted /proc.
  bool Careful() const { return writers != Writers::OnlyUs; }
  // Whether the regular file `st` there may be a hard link that another
  // writer made, of a file not theirs: wherever anyone besides the owner may
  // write, any file of two names; where its owner alone may, one of another
  // owner's.
  bool MayBeLinkedIn(const struct stat& st) const {
    return Careful() && st.st_nlink > 1 && (writers == Writers::Shared || st.st_uid != owner);
  }
};

// Who may write the directory open as `fd`, which `st` describes: only the
// running user (or root), where it is owned by one of them and nobody else
// may write it; its owner alone; or others too: anyone by its mode, its
// group unless that is the running user's private group (its primary group
// in the user database, which no other user has as primary group or as a
// member), or a user or group that an entry of its access ACL lets write.
// The ACL is read only where the mode's group bits let write.
DirectoryTrust TrustOf(int fd, const struct stat& st);
// Whether an access ACL's value (system.posix_acl_access, `size` bytes at
// `acl`, little-endian whatever the machine) of a directory that `owner`
// owns lets a named user or group write where nobody else is meant to: a
// user other than `runner` (the running user), root and the owner, or a
// group other than the running user's private one, wherever the mask lets
// it. One it cannot read says yes.
bool AclLetsOthersWrite(const unsigned char* acl, std::size_t size, uid_t owner, uid_t runner);
// Looks up the private group again at the next need: between runs.
void ForgetPrivateGroup();

// A symbolic link that passed its check: its text, read from the link
// object that was checked, the identity of what the text led to, and the
// last part of the way there: the directory it is in (empty for the
// listed one) and its name there.
struct LinkTarget {
  char text[4096];
  dev_t dev;
  ino_t ino;
  Descriptor parent;
  char last[NameBufferSize];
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
  Descriptor file;
  int error = 0;
  LinkTarget link;  // for a link's target
  // For a File: its device, and whether that keeps a creation time to set.
  dev_t device = 0;
  bool creation = false;
  void Forget() {
    kind = Kind::None;
    creation = false;
    file.Close();
    name[0] = '\0';
    link.parent.Close();
  }
};

// One directory of the way down from the one SetCurrentDirectoryA made
// current: every level below the current one is held open by the descent
// that entered the next. A level owns its directory and the entry its
// search checked last; the searches and holds of a level borrow it, and
// it outlives them: a level is closed only when the current directory
// returns past it, and not while a search lists it.
struct Level : HoldObject {
  OpenDirectory dir;
  bool listed = false;  // a search lists it now
  int holds = 0;
  CheckedEntry checked;
  bool told = false;  // st describes the directory
  struct stat st;
  bool trustTold = false;  // trust is the directory's
  DirectoryTrust trust;
  // The records of its listing's last read, and where the next one starts:
  // here rather than in the search, so that a listing allocates little.
  struct Entries {
    std::size_t filled = 0, next = 0;
    alignas(struct dirent64) char records[32768];
  } entries;
};

// Levels that the current directory can be below the one set last.
constexpr int MaxLevels = 16;

// The way down, and the index of its current level.
extern Level levels[MaxLevels];
extern int top;

// The level whose directory is current: the one every bare name resolves
// against.
inline Level& CurrentLevel() { return levels[top]; }
inline int CurrentFd() { return CurrentLevel().dir.Fd(); }

// Every level closed, the process's own directory current again and every
// device told afresh: for tests, between runs.
void ResetDirectories();

// Who may write the directory of `level`, told once for it. One that
// cannot be told is taken as one that anyone, and no owner, may write.
const DirectoryTrust& TrustAbout(Level& level);

// How Describe found an entry.
enum class Description {
  Reported,    // *data describes it
  Gone,        // not there any more: not to be reported at all
  Unreachable  // not told for want of descriptors or memory: the listing fails
};

// Fills the record for one directory entry of type `type` (a readdir d_type,
// DT_UNKNOWN where the file system gives none) and checks it into `checked`,
// in the way that the trust of its directory (`where`) asks for.
Description Describe(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
                     CheckedEntry* checked, const DirectoryTrust& where);

// The entry that the search listing the current directory checked last,
// if it is `name`; null otherwise.
CheckedEntry* CheckedByListing(const char* name);

// The user running the program, whose own links are followed.
inline uid_t RunningUser() {
  static const uid_t euid = geteuid();
  return euid;
}

// Where the text of a link, `text`, in the directory `dirFd`, owned by
// `linkOwner`, leads (or a path that the running user typed): each part
// opened O_PATH, without following it, from the one before, and each link
// on the way read and resolved in its turn, as the kernel reads a path:
// slashes in a row are one, only a text that begins with one begins at the
// root, and a part followed by one must be a directory. The result is the
// O_PATH descriptor of what it leads to, described in *st, with the last
// part of the way in link->parent and link->last; *mayFollow tells whether
// every link on the way, the first one too, is owned by the running user,
// by root or by the owner of what it leads to. Empty, with its error, where
// it leads nowhere.
Opened WalkLinkText(int dirFd, const char* text, uid_t linkOwner, LinkTarget* link, struct stat* st,
                    bool* mayFollow);

// A link's target opened again with `flags`, as the very object its check
// found: through /proc where that is the kernel's own, else by the last
// part of its way, followed no further, and refused (ESTALE) if it is
// another object. The caller opens a file so only where nobody else may
// write the directory it is in: another object could be put in its place,
// and opening a device or a FIFO has effects of its own.
// `target` is the target's O_PATH descriptor; *st receives what was opened.
Opened Reopen(int dirFd, const Descriptor& target, const LinkTarget& link, int flags,
              struct stat* st);

// Whether /proc is the kernel's process file system and /proc/self this
// process, so that a descriptor of ours looked up through it is that very
// object: asked once, but for Unknown, which running out of descriptors or
// memory gives (*error tells which), and which is asked again next time.
enum class ProcTrust { Trusted, Untrusted, Unknown };
ProcTrust TrustInProc(int* error = nullptr);
// `object` opened again with `flags` through the trusted /proc, as that
// very object, by its number alone.
Opened OpenThroughProc(const Descriptor& object, int flags);
// Asks again at the next call, and closes what the answer kept open: for
// tests that take /proc away, and between runs.
void ForgetProcCheck();

// The offset from UTC, in seconds east, that the C library's breakdown of
// the instant shows: what MoveWithinLocalDate asks for, uncached.
bool OffsetShownAt(std::int64_t secondsSince1601, long* offset);

// What a file system keeps of Windows' own for its files, where it keeps
// them as extended attributes by these names: NTFS through ntfs-3g (the
// kernel's ntfs3 documents the attributes, but not the creation time, and
// is not tested here): told once per device, on the descriptor of the first regular
// file checked there, so that other file systems pay no call a file.
//
// Adds to *attributes the read-only, hidden, system and temporary bits
// that Windows would see for the regular file open as `fd` on device `dev`,
// and sets *creation where that device keeps a creation time to set too.
// Returns 0, or the errno where they cannot be told.
int AddWindowsAttributes(int fd, dev_t dev, DWORD* attributes, bool* creation);
// Sets the creation time that device `dev` keeps for the file open as `fd`.
// Returns 0, or the errno; a device found then to offer no way to set one
// is remembered as such, and the file's other times are all there is.
int SetWindowsCreationTime(int fd, dev_t dev, std::uint64_t ticks);
// Tells every device afresh: for tests that mount one, and between runs.
void ForgetDevices();

}  // namespace horvane::win::posix
