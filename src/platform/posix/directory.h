// The current directory as the backend keeps it: a stack of open
// directories, each with the entry its search checked last.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>

#include "platform/posix/descriptor.h"
#include "platform/posix/entry.h"
#include "platform/posix/trust.h"
#include "platform/seam.h"

namespace horvane::win {

// A hold names a level of the way down, below.
struct HoldObject {};

}  // namespace horvane::win

namespace horvane::win::posix {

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
  // The records of its listing's last read, and where the next one starts:
  // here rather than in the search, so that a listing allocates little,
  // and beside what every entry reads of the level.
  struct Entries {
    std::size_t filled = 0, next = 0;
    alignas(struct dirent64) char records[32768];
  } entries;
  CheckedEntry checked;
  bool statKnown = false;  // st describes the directory
  struct stat st;
  bool trustKnown = false;  // trust is the directory's
  DirectoryTrust trust;
};

// The levels of the way down: the directory set last, and those entered
// below it.
constexpr int MaxLevels = DirectoriesEnteredAtMost + 1;

// Who may write the directory of `level`, told once for it. One that
// cannot be told is taken as one that anyone, and no owner, may write.
const DirectoryTrust& TrustAbout(Level& level);

}  // namespace horvane::win::posix
