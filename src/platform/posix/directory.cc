// The current directory on POSIX: a stack of open directories, the way down
// from the one set last, against whose top every bare name resolves, so that
// entering a directory and coming back cost no system call beyond the
// directory's own open and close.
#include "platform/posix/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/entry.h"
#include "platform/posix/proc.h"
#include "platform/posix/reasons.h"
#include "platform/posix/run_state.h"
#include "platform/posix/search.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/trust.h"
#include "platform/posix/walk.h"

namespace horvane::win {
namespace posix {

namespace {

bool AnyListed() {
  for (int i = 0; i <= run.current; ++i)
    if (run.way[i].listed) return true;
  return false;
}

// Asked once a run.
bool SearchesEveryDirectory() {
  if (run.searching == Searching::NotAsked) {
    std::uint64_t caps;
    bool every = sys::EffectiveCapabilities(&caps) &&
                 (caps >> CAP_DAC_OVERRIDE & 1 || caps >> CAP_DAC_READ_SEARCH & 1);
    run.searching = every ? Searching::Everywhere : Searching::AskEach;
  }
  return run.searching == Searching::Everywhere;
}

}  // namespace

bool OpenDirectory::StartListing() {
  if (!fd_.Valid()) {
    fd_ = Descriptor(sys::Openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.Valid()) return false;
  } else if (read_ && sys::Lseek(fd_.Get(), 0, SEEK_SET) != 0) {
    return false;
  }
  read_ = true;
  return true;
}

int OpenDirectory::Stat(struct stat* st) const { return sys::Fstatat(Fd(), "", st, AT_EMPTY_PATH); }

const DirectoryTrust& TrustAbout(Level& level) {
  if (level.trustKnown) return level.trust;
  if (!level.statKnown && level.dir.Stat(&level.st) != 0) {
    level.trust = DirectoryTrust{};
  } else {
    level.trust = TrustOf(level.dir.Fd(), level.st);
  }
  level.trustKnown = true;
  return level.trust;
}

}  // namespace posix

namespace {

using posix::CurrentFd;
using posix::Descriptor;
using posix::Faulted;
using posix::Level;
using posix::NotOpened;
using posix::Opened;
using posix::OpenedFrom;
using posix::OutcomeOfError;

// The directory a search just reported, opened as what its check found: a
// directory by its name, followed no further, so that one replaced by a
// link meanwhile is not entered; a link's target as that very object.
// Anything else the search reported is not a directory to enter.
Opened OpenListedDirectory(posix::CheckedEntry* listed, int flags) {
  using Kind = posix::CheckedEntry::Kind;
  struct stat st;
  switch (listed->kind) {
    case Kind::Directory:
      return OpenedFrom(posix::sys::Openat(CurrentFd(), listed->name, flags | O_NOFOLLOW));
    case Kind::LinkedDirectory:
      return posix::Reopen(CurrentFd(), listed->file, listed->link, flags, &st);
    case Kind::Refused:
      return NotOpened(EACCES);
    default:
      return NotOpened(ENOTDIR);
  }
}

// Opened as by chdir(2): a directory needs search permission to be entered,
// but not read permission; one that cannot be read is entered by a
// descriptor that only names it, and then cannot be searched. Done, with
// the directory in *dir, or the failure's outcome. A process that may
// search every directory is asked nothing of one it could open, but is of
// one it could not: its capabilities reach no owner that its user
// namespace does not map, nor past an NFS server that squashes root or a
// FUSE mount that lets only its own user in.
template <typename Open>
Outcome OpenToEnter(const Open& open, Descriptor* dir) {
  for (int flags : {O_RDONLY, O_PATH}) {
    Opened fd = open(flags | O_DIRECTORY | O_CLOEXEC);
    if (!fd.Valid() && fd.error == EACCES) continue;
    if (!fd.Valid()) return OutcomeOfError(fd.error);
    bool ask = flags == O_PATH || !posix::SearchesEveryDirectory();
    if (ask && posix::sys::Faccessat(fd.fd.Get(), ".", X_OK, AT_EACCESS) != 0)
      return OutcomeOfError(errno);
    *dir = std::move(fd.fd);
    return Outcome::Done;
  }
  return Outcome::PassOver;
}

}  // namespace

// The process's own directory never moves, so only it can be asked for.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  if (nBufferLength == 0) return 0;
  lpBuffer[0] = '\0';
  if (Faulted(Fault::GetCurrentDirectory)) return 0;
  if (posix::run.current != 0 || posix::run.moved || !posix::sys::Getcwd(lpBuffer, nBufferLength)) {
    lpBuffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

namespace {

// The way to a directory that the user typed, walked as a link of theirs
// would be, through O_PATH: a link on it is followed only where a listed
// one would be, so that a link that another user planted on the way leads
// nowhere. Done, with the directory in *dir, or the failure's outcome.
Outcome OpenTypedDirectory(const char* path, Descriptor* dir) {
  posix::LinkTarget way;
  struct stat st;
  bool mayFollow = false;
  Opened found =
      posix::WalkLinkText(CurrentFd(), path, posix::RunningUser(), false, &way, &st, &mayFollow);
  if (!found.Valid()) return OutcomeOfError(found.error);
  if (!mayFollow || !S_ISDIR(st.st_mode)) return Outcome::PassOver;
  // "." of the very directory found, which nothing can be swapped for.
  return OpenToEnter(
      [&](int flags) { return OpenedFrom(posix::sys::Openat(found.fd.Get(), ".", flags)); }, dir);
}

}  // namespace

// Every level goes, holds with them; not while a search lists one, whose
// directory would go from under it.
BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (Faulted(Fault::SetCurrentDirectory)) return false;
  if (posix::AnyListed()) {
    errno = EBUSY;
    return false;
  }
  Descriptor dir;
  if (OpenTypedDirectory(lpPathName, &dir) != Outcome::Done) return false;
  posix::run.CloseAbove(0);
  Level& base = posix::run.way[0];
  base.dir.Reset(std::move(dir));
  base.holds = 0;
  base.statKnown = false;
  base.trustKnown = false;
  posix::run.moved = true;
  return true;
}

// A name the search did not just report is entered as a directory of that
// name, followed no further.
Outcome EnterListedDirectory(const char* lpName) {
  if (Faulted(Fault::EnterListedDirectory)) return OutcomeOfError(errno);
  if (std::strchr(lpName, '/')) return Outcome::PassOver;
  if (posix::run.current + 1 == posix::MaxLevels) return Outcome::Stop;
  posix::CheckedEntry* listed = posix::CheckedByListing(lpName);
  Descriptor dir;
  Outcome entered = OpenToEnter(
      [&](int flags) {
        return listed ? OpenListedDirectory(listed, flags)
                      : OpenedFrom(posix::sys::Openat(CurrentFd(), lpName, flags | O_NOFOLLOW));
      },
      &dir);
  if (entered != Outcome::Done) return entered;
  Level& next = posix::run.way[++posix::run.current];
  next.dir.Reset(std::move(dir));
  next.statKnown = false;
  next.trustKnown = false;
  return Outcome::Done;
}

// A hold names the current level, which stays open while the levels
// entered from it come and go: nothing is opened or allocated for it.
Outcome HoldCurrentDirectory(HoldHandle* held) {
  if (Faulted(Fault::HoldCurrentDirectory, EBADF)) return OutcomeOfError(errno);
  Level& level = posix::CurrentLevel();
  ++level.holds;
  *held = &level;
  return Outcome::Done;
}

// Where the held level has gone (SetCurrentDirectoryA replaced the way
// down), or a search still lists a level above it, there is no way back.
BOOL ReturnToHeldDirectory(HoldHandle hHeld) {
  Level* held = static_cast<Level*>(hHeld);
  int index = static_cast<int>(held - posix::run.way);
  bool back =
      !Faulted(Fault::ReturnToHeldDirectory) && index <= posix::run.current && held->holds > 0;
  for (int i = index + 1; back && i <= posix::run.current; ++i) back = !posix::run.way[i].listed;
  if (back) posix::run.CloseAbove(index);
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HoldHandle hHeld) {
  Level* held = static_cast<Level*>(hHeld);
  if (held - posix::run.way <= posix::run.current && held->holds > 0) --held->holds;
}

Outcome IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Faulted(Fault::IdentifyCurrentDirectory)) return OutcomeOfError(errno);
  // Kept for the listing, which looks at the directory's owner and mode.
  Level& level = posix::CurrentLevel();
  struct stat st;
  if (level.dir.Stat(&st) != 0) return OutcomeOfError(errno);
  level.st = st;
  level.statKnown = true;
  *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return Outcome::Done;
}

}  // namespace horvane::win
