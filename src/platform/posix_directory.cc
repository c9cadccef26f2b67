// The current directory on POSIX: a descriptor against which every bare
// name resolves, so that entering a directory and coming back cost no
// system call beyond the directory's own open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/posix_backend.h"

namespace horvane::win {

namespace posix {

DirectoryRef current;

}  // namespace posix

namespace {

using posix::Descriptor;
using posix::DirectoryRef;
using posix::Failing;

// A held directory: the current directory's reference, moved into the hold.
struct Held {
  DirectoryRef dir;
};

// The directory a search just reported, opened as what its check found: a
// directory by its name, followed no further, so that one replaced by a
// link meanwhile is not entered; a link's target as that very object.
// Anything else the search reported is not a directory to enter.
Descriptor OpenListedDirectory(posix::CheckedEntry* listed, int flags) {
  using Kind = posix::CheckedEntry::Kind;
  struct stat st;
  switch (listed->kind) {
    case Kind::Directory:
      return Descriptor(openat(posix::current.Fd(), listed->name, flags | O_NOFOLLOW));
    case Kind::LinkedDirectory:
      return posix::Reopen(posix::current.Fd(), listed->file, listed->link, flags, &st);
    case Kind::Refused:
      errno = EACCES;
      return Descriptor();
    default:
      errno = ENOTDIR;
      return Descriptor();
  }
}

// Entered as by chdir(2): a directory needs search permission to be entered,
// but not read permission; one that cannot be read is entered by a
// descriptor that only names it, and then cannot be searched.
template <typename Open>
BOOL Enter(const Open& open) {
  for (int flags : {O_RDONLY, O_PATH}) {
    Descriptor fd = open(flags | O_DIRECTORY | O_CLOEXEC);
    if (!fd.Valid() && errno == EACCES) continue;
    if (!fd.Valid() || faccessat(fd.Get(), ".", X_OK, AT_EACCESS) != 0) return false;
    posix::current = DirectoryRef::Owning(std::move(fd));
    return true;
  }
  return false;
}

}  // namespace

// The process's own directory never moves, so only it can be asked for.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  if (nBufferLength == 0) return 0;
  lpBuffer[0] = '\0';
  if (Failing(Fault::GetCurrentDirectory)) return 0;
  if (posix::current.Fd() != AT_FDCWD || !getcwd(lpBuffer, nBufferLength)) {
    lpBuffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (Failing(Fault::SetCurrentDirectory)) return false;
  return Enter(
      [&](int flags) { return Descriptor(openat(posix::current.Fd(), lpPathName, flags)); });
}

// A name the search did not just report is entered as a directory of that
// name, followed no further.
BOOL EnterListedDirectory(const char* lpName) {
  if (Failing(Fault::EnterListedDirectory)) return false;
  posix::CheckedEntry* listed = posix::CheckedByListing(lpName);
  return Enter([&](int flags) {
    return listed ? OpenListedDirectory(listed, flags)
                  : Descriptor(openat(posix::current.Fd(), lpName, flags | O_NOFOLLOW));
  });
}

// The current directory is held by its descriptor, which is nearly always
// that of the search now listing it: nothing is opened for the hold.
HANDLE HoldCurrentDirectory() {
  if (Failing(Fault::HoldCurrentDirectory, EBADF)) return InvalidHandle;
  Held* held = new (std::nothrow) Held;
  if (!held) {
    errno = ENOMEM;
    return InvalidHandle;
  }
  // The hold closes the descriptor now, if anyone here does; the current
  // directory still names it until it moves.
  int fd = posix::current.Fd();
  held->dir = posix::current.Owns() ? DirectoryRef::Owning(posix::current.TakeOwnership())
                                    : DirectoryRef::Borrowing(fd);
  return held;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  if (Failing(Fault::ReturnToHeldDirectory)) {
    ReleaseHeldDirectory(hHeld);
    return false;
  }
  Held* held = static_cast<Held*>(hHeld);
  posix::current = std::move(held->dir);
  delete held;
  return true;
}

void ReleaseHeldDirectory(HANDLE hHeld) {
  Held* held = static_cast<Held*>(hHeld);
  // Where the current directory still names the held one (no other was
  // entered), the closing goes back to it rather than leave it dangling.
  if (held->dir.Owns() && !posix::current.Owns() && posix::current.Fd() == held->dir.Fd())
    posix::current = std::move(held->dir);
  delete held;
}

bool IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Failing(Fault::IdentifyCurrentDirectory)) return false;
  struct stat st;
  if (fstatat(posix::current.Fd(), ".", &st, 0) != 0) return false;
  *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

}  // namespace horvane::win
