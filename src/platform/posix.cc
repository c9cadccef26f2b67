// The seam on POSIX: the current directory, a streaming directory search
// matched by fnmatch(3), opens that refuse a file in use, and local dates by
// the zone rules in force on each date.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/calendar.h"
#include "platform/fault.h"
#include "platform/seam.h"
#include "platform/terminal_text.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

// Asks the fault table; a call armed to fail sets errno as the kernel would.
bool Failing(Fault which, int otherwise = EIO) {
  int error;
  if (!FaultDue(which, &error)) return false;
  errno = error ? error : otherwise;
  return true;
}

// How a search key matches a name. Most keys are "*", a literal name or
// "*" and a literal ending; those are told without fnmatch(3), which in a
// multibyte locale converts both strings to wide characters on every call.
// A literal name is looked up, not searched for.
enum class KeyKind { All, Literal, Ending, Pattern };

// A search handle. A literal key's search has no directory stream: its one
// entry was found by name.
struct Search {
  DIR* dir;
  std::string key;
  KeyKind kind;
};

KeyKind KindOf(const std::string& key) {
  bool special = key.find_first_of("*?[") != std::string::npos;
  if (!special) return KeyKind::Literal;
  if (key == "*") return KeyKind::All;
  // A byte-wise ending is a character-wise one only where no character's
  // later bytes can look like an earlier character's: single bytes, UTF-8.
  bool endingIsExact = MB_CUR_MAX == 1 || LocaleIsUtf8();
  if (endingIsExact && key[0] == '*' && key.find_first_of("*?[", 1) == std::string::npos)
    return KeyKind::Ending;
  return KeyKind::Pattern;
}

bool Matches(const Search* s, const char* name) {
  switch (s->kind) {
    case KeyKind::All:
      return true;
    case KeyKind::Literal:
      return s->key == name;
    case KeyKind::Ending: {
      std::size_t n = std::strlen(name), k = s->key.size() - 1;
      return n >= k && std::memcmp(name + n - k, s->key.data() + 1, k) == 0;
    }
    case KeyKind::Pattern:
      break;
  }
  return fnmatch(s->key.c_str(), name, FNM_NOESCAPE) == 0;
}

// The current directory, as the seam sees it: a descriptor against which
// every bare name resolves, so that entering a directory and coming back
// cost no system call beyond the directory's own open. AT_FDCWD is the
// process's own, which never moves. `cwdOwned` says that the descriptor
// belongs to the current directory itself; otherwise a search or a hold
// owns it. -1 after the search that owned it has ended.
int cwd = AT_FDCWD;
bool cwdOwned = false;

void LeaveCurrentDirectory() {
  if (cwdOwned) close(cwd);
  cwdOwned = false;
}

// A held directory handle: its descriptor (AT_FDCWD for the process's own
// directory), and whether the hold must close it.
struct Held {
  int fd;
  bool owned;
};

// How a file handle holds its file against other users.
enum class Hold { None, Lease, Flock };

// A file handle.
struct File {
  int fd;
  Hold hold;
};

std::uint64_t TicksOfTimespec(const struct timespec& ts) {
  // Before 1601, or too late for 63 bits of ticks, the result has its top bit
  // set, which every conversion refuses (as it refuses a year after 30827).
  constexpr std::int64_t MaxSeconds = (INT64_MAX - UnixEpochInTicks) / TicksPerSecond;
  constexpr std::int64_t MinSeconds = -UnixEpochInTicks / TicksPerSecond;
  if (ts.tv_sec >= MaxSeconds || ts.tv_sec < MinSeconds) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(ts.tv_sec * TicksPerSecond + ts.tv_nsec / 100 +
                                    UnixEpochInTicks);
}

struct timespec TimespecOfTicks(std::uint64_t ticks) {
  std::int64_t sinceUnix = static_cast<std::int64_t>(ticks) - UnixEpochInTicks;
  std::int64_t sec = sinceUnix / TicksPerSecond, rest = sinceUnix % TicksPerSecond;
  if (rest < 0) rest += TicksPerSecond, --sec;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

DWORD AttributesOf(const char* name, const struct stat& st) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes = AttributeDirectory;
  } else if (S_ISREG(st.st_mode)) {
    if (!(st.st_mode & S_IWUSR)) attributes = AttributeReadOnly;
  } else if (!S_ISLNK(st.st_mode)) {
    // FIFOs, sockets and devices: skipped, never opened.
    attributes = AttributeSystem;
  }
  if (name[0] == '.') attributes |= AttributeHidden;
  return attributes ? attributes : AttributeNormal;
}

// Fills the record for one directory entry. A symbolic link describes its
// target; one whose target is missing (or loops) describes itself, so that
// opening it fails. An entry gone since readdir is not reported at all.
// "." and ".." are directories, whose times nobody reads: not asked about.
bool Describe(int dirFd, const char* name, WIN32_FIND_DATAA* data) {
  std::size_t len = std::strlen(name);
  if (len >= NameBufferSize) return false;
  if (IsDotEntry(name)) {
    data->dwFileAttributes = AttributeDirectory | AttributeHidden;
    data->ftLastWriteTime = StampOf(0);
  } else {
    struct stat st;
    if (fstatat(dirFd, name, &st, 0) != 0 && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    data->dwFileAttributes = AttributesOf(name, st);
    data->ftLastWriteTime = StampOf(TicksOfTimespec(st.st_mtim));
  }
  std::memcpy(data->cFileName, name, len + 1);
  return true;
}

bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  while (struct dirent* e = readdir(s->dir)) {
    if (Matches(s, e->d_name) && Describe(dirfd(s->dir), e->d_name, data)) return true;
  }
  return false;
}

// The kernel breaks a write lease as soon as another process opens the file:
// that open waits until the holder releases the lease (or until
// /proc/sys/fs/lease-break-time has passed), and the holder is told with
// SIGIO, unless F_SETSIG names another signal. SIGIO's default action ends
// the process, so it is ignored before the first lease. The notice is not
// needed: the lease is released within microseconds anyway, as soon as the
// times are set.
void IgnoreLeaseBreaks() {
  static bool ignored = false;
  if (!ignored) signal(SIGIO, SIG_IGN);
  ignored = true;
}

// Share mode 0: refuse a file that another process has open. A write lease is
// granted only when no other descriptor for the file exists anywhere; where
// leases are not allowed, an exclusive flock is the next best check.
bool TakeHold(int fd, Hold* hold) {
  *hold = Hold::None;
  IgnoreLeaseBreaks();
  if (Failing(Fault::FileLease, EINVAL)) {
  } else if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    *hold = Hold::Lease;
    return true;
  }
  if (errno == EAGAIN || errno == EBUSY) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *hold = Hold::Flock;
    return true;
  }
  return errno != EWOULDBLOCK;
}

void ReleaseHold(int fd, Hold hold) {
  if (hold == Hold::Lease) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (hold == Hold::Flock) flock(fd, LOCK_UN);
}

bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
  static bool loaded = false;
  if (!loaded) tzset();  // once per run, not once per file
  loaded = true;
  time_t t = static_cast<time_t>(secondsSince1601 - UnixEpochInTicks / TicksPerSecond);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

// localtime_r re-reads the zone's rule string on every call; the midnights
// spare most files a call of their own.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  static MidnightOffsets cache;
  return OffsetByMidnights(LookUpOffset, &cache, secondsSince1601, offset);
}

bool EndSearch(Search* s) {
  int rc = 0;
  if (s->dir) {
    // The current directory may be this search's descriptor; it names
    // nothing once the search is over.
    if (!cwdOwned && cwd == dirfd(s->dir)) cwd = -1;
    rc = closedir(s->dir);
  }
  delete s;
  return rc == 0;
}

}  // namespace

void PrepareProcess() {
  // The user's character type, so that fnmatch(3) matches characters of
  // their locale and a terminal's character set can be told.
  setlocale(LC_CTYPE, "");
  // A closed pipe must fail the write, which the exit status then reports,
  // instead of killing the run halfway through its summary.
  signal(SIGPIPE, SIG_IGN);
}

bool NamesAreUtf8() { return false; }

const char* const* ProgramArguments(int* /*argc*/, char** argv) { return argv; }

bool WriteText(int stream, const char* cp932) {
  if (Failing(Fault::WriteText)) return false;
  std::string buffer;
  return std::fputs(TextForStream(stream, cp932, &buffer), stream == 2 ? stderr : stdout) >= 0;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  if (nBufferLength == 0) return 0;
  lpBuffer[0] = '\0';
  if (Failing(Fault::GetCurrentDirectory)) return 0;
  if (cwd == AT_FDCWD) {
    if (!getcwd(lpBuffer, nBufferLength)) lpBuffer[0] = '\0';
  } else {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", cwd);
    ssize_t n = readlink(link, lpBuffer, nBufferLength);
    lpBuffer[n > 0 && static_cast<DWORD>(n) < nBufferLength ? n : 0] = '\0';
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

// As chdir(2): a directory needs search permission to be entered, but not
// read permission; one that cannot be read is entered by a descriptor that
// only names it, and then cannot be searched.
BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (Failing(Fault::SetCurrentDirectory)) return false;
  int fd = openat(cwd, lpPathName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = openat(cwd, lpPathName, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    close(fd);
    return false;
  }
  LeaveCurrentDirectory();
  cwd = fd;
  cwdOwned = true;
  return true;
}

// The current directory is held by its descriptor, which is nearly always
// that of the search now listing it: nothing is opened for the hold.
HANDLE HoldCurrentDirectory() {
  if (Failing(Fault::HoldCurrentDirectory, EMFILE)) return InvalidHandle;
  if (cwd == -1) return InvalidHandle;
  Held* held = new Held{cwd, cwdOwned};
  cwdOwned = false;  // the hold has it now
  return held;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  if (Failing(Fault::ReturnToHeldDirectory)) {
    ReleaseHeldDirectory(hHeld);
    return false;
  }
  Held* held = static_cast<Held*>(hHeld);
  LeaveCurrentDirectory();
  cwd = held->fd;
  cwdOwned = held->owned;
  delete held;
  return true;
}

void ReleaseHeldDirectory(HANDLE hHeld) {
  Held* held = static_cast<Held*>(hHeld);
  if (held->owned) close(held->fd);
  delete held;
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
  KeyKind kind = KindOf(lpFileName);
  if (kind == KeyKind::Literal) {
    // One stat, whatever the size of the directory. The name is reported as
    // typed, which is how a file system that ignores case finds it.
    if (!Describe(cwd, lpFileName, lpFindFileData)) return InvalidHandle;
    return new Search{nullptr, lpFileName, kind};
  }
  // A directory just entered is listed through the descriptor that entered
  // it, which the search then owns.
  DIR* dir = cwdOwned ? fdopendir(cwd) : nullptr;
  if (dir) {
    cwdOwned = false;
  } else {
    int fd = openat(cwd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !(dir = fdopendir(fd))) close(fd);
    if (!dir) return InvalidHandle;
  }
  Search* s = new Search{dir, lpFileName, kind};
  if (!NextMatch(s, lpFindFileData)) {
    EndSearch(s);
    return InvalidHandle;
  }
  return s;
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindNextFile)) return false;
  Search* s = static_cast<Search*>(hFindFile);
  return s->dir && NextMatch(s, lpFindFileData);
}

BOOL FindClose(HANDLE hFindFile) {
  bool ended = EndSearch(static_cast<Search*>(hFindFile));
  if (Failing(Fault::FindClose)) return false;
  return ended;
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
  // Only what the scan asks for: open an existing file for writing. Never
  // O_CREAT or O_TRUNC: the content is never touched. O_NONBLOCK keeps a
  // FIFO or a leased file from stalling the run.
  if (dwDesiredAccess != GenericWrite || dwCreationDisposition != OpenExisting)
    return InvalidHandle;
  if (Failing(Fault::CreateFile, EACCES)) return InvalidHandle;
  int fd = openat(cwd, lpFileName, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return InvalidHandle;
  Hold hold = Hold::None;
  if (dwShareMode == 0 && !TakeHold(fd, &hold)) {
    close(fd);
    return InvalidHandle;
  }
  return new File{fd, hold};
}

BOOL SetFileTime(HANDLE hFile, const FileStamp* /*lpCreationTime*/,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  // Linux keeps a creation time but offers no call to set it.
  struct timespec times[2];
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = TimespecOfTicks(TicksOf(*lpLastAccessTime));
  if (lpLastWriteTime) times[1] = TimespecOfTicks(TicksOf(*lpLastWriteTime));
  if (Failing(Fault::SetFileTime, EPERM)) return false;
  return futimens(static_cast<File*>(hFile)->fd, times) == 0;
}

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == InvalidHandle) return false;
  File* file = static_cast<File*>(hObject);
  ReleaseHold(file->fd, file->hold);
  int rc = close(file->fd);
  delete file;
  if (Failing(Fault::CloseHandle)) return false;
  return rc == 0;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped) {
  if (Failing(Fault::MoveWithinLocalDate, EOVERFLOW)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped);
}

}  // namespace horvane::win
