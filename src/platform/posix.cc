// The seam on POSIX: the current directory, a streaming directory search
// matched by fnmatch(3), opens that refuse a file in use, and local dates by
// the zone rules in force on each date.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <langinfo.h>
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
enum class KeyKind { All, Literal, Ending, Pattern };

struct Search {
  DIR* dir;
  std::string key;
  KeyKind kind;
};

// Whether the locale's character set is UTF-8; asked only after
// PrepareProcess has set it.
bool LocaleIsUtf8() {
  static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return utf8;
}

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

// A held directory: its descriptor, and whether the hold must close it.
HANDLE PackHeld(int fd, bool owned) {
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(static_cast<unsigned>(fd)) << 1) |
                                  (owned ? 1 : 0));
}
int HeldFd(HANDLE h) {
  return static_cast<int>(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(h) >> 1));
}
bool HeldOwned(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h) & 1; }

// How a file handle holds its file against other users.
enum Hold : std::uintptr_t { HoldNone = 0, HoldLease = 1, HoldFlock = 2 };

// A file handle is its descriptor and its hold packed into one word, so that
// opening a file allocates nothing.
HANDLE PackFile(int fd, Hold hold) {
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) << 2) | hold);
}
int FdOf(HANDLE h) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(h) >> 2); }
Hold HoldOf(HANDLE h) { return static_cast<Hold>(reinterpret_cast<std::uintptr_t>(h) & 3); }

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
bool Describe(Search* s, const char* name, WIN32_FIND_DATAA* data) {
  std::size_t len = std::strlen(name);
  if (len >= NameBufferSize) return false;
  if (IsDotEntry(name)) {
    data->dwFileAttributes = AttributeDirectory | AttributeHidden;
    data->ftLastWriteTime = StampOf(0);
  } else {
    struct stat st;
    int dfd = dirfd(s->dir);
    if (fstatat(dfd, name, &st, 0) != 0 && fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    data->dwFileAttributes = AttributesOf(name, st);
    data->ftLastWriteTime = StampOf(TicksOfTimespec(st.st_mtim));
  }
  std::memcpy(data->cFileName, name, len + 1);
  return true;
}

bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  while (struct dirent* e = readdir(s->dir)) {
    if (Matches(s, e->d_name) && Describe(s, e->d_name, data)) return true;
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
  *hold = HoldNone;
  IgnoreLeaseBreaks();
  if (Failing(Fault::FileLease, EINVAL)) {
  } else if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    *hold = HoldLease;
    return true;
  }
  if (errno == EAGAIN || errno == EBUSY) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *hold = HoldFlock;
    return true;
  }
  return errno != EWOULDBLOCK;
}

void ReleaseHold(int fd, Hold hold) {
  if (hold == HoldLease) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (hold == HoldFlock) flock(fd, LOCK_UN);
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

// The offset at the UTC midnight that begins `day` (days since 1601),
// remembered for the days asked about recently.
bool MidnightOffset(std::int64_t day, long* offset) {
  struct Entry {
    std::int64_t day = -1;
    long offset = 0;
  };
  static Entry cache[64];
  Entry& e = cache[static_cast<std::size_t>(day) % 64];
  if (e.day != day) {
    if (!LookUpOffset(day * 86400, &e.offset)) return false;
    e.day = day;
  }
  *offset = e.offset;
  return true;
}

// No zone changes its offset twice within one day and comes back to where
// it was, so a day whose two midnights have the same offset has it
// throughout. Files cluster on few days: most need no lookup of their own,
// which spares glibc re-reading the zone's rule string on every call.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  std::int64_t day = secondsSince1601 / 86400;
  long first, last;
  if (secondsSince1601 >= 0 && MidnightOffset(day, &first) && MidnightOffset(day + 1, &last) &&
      first == last) {
    *offset = first;
    return true;
  }
  return LookUpOffset(secondsSince1601, offset);
}

// A person reads this stream: a terminal, in a locale whose character set
// is UTF-8. Asked once per stream.
bool ShowsUtf8(int stream) {
  static int answer[3] = {-1, -1, -1};
  int& a = answer[stream == 2 ? 2 : 1];
  if (a < 0) a = isatty(stream) && LocaleIsUtf8();
  return a == 1;
}

bool Cp932ToUtf8(const char* cp932, std::string* utf8) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::size_t inLeft = std::strlen(cp932), outLeft = inLeft * 3;
  utf8->assign(outLeft, '\0');
  char* in = const_cast<char*>(cp932);
  char* out = utf8->data();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
  utf8->resize(utf8->size() - outLeft);
  return true;
}

bool EndSearch(Search* s) {
  // The current directory may be this search's descriptor; it names
  // nothing once the search is over.
  if (!cwdOwned && cwd == dirfd(s->dir)) cwd = -1;
  int rc = closedir(s->dir);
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
  FILE* out = stream == 2 ? stderr : stdout;
  if (ShowsUtf8(stream)) {
    std::string utf8;
    if (Cp932ToUtf8(cp932, &utf8)) return std::fputs(utf8.c_str(), out) >= 0;
  }
  return std::fputs(cp932, out) >= 0;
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
  HANDLE held = PackHeld(cwd, cwdOwned);
  cwdOwned = false;  // the hold has it now
  return held;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  if (Failing(Fault::ReturnToHeldDirectory)) {
    ReleaseHeldDirectory(hHeld);
    return false;
  }
  LeaveCurrentDirectory();
  cwd = HeldFd(hHeld);
  cwdOwned = HeldOwned(hHeld);
  return true;
}

void ReleaseHeldDirectory(HANDLE hHeld) {
  if (HeldOwned(hHeld)) close(HeldFd(hHeld));
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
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
  Search* s = new Search{dir, lpFileName, KindOf(lpFileName)};
  if (!NextMatch(s, lpFindFileData)) {
    EndSearch(s);
    return InvalidHandle;
  }
  return s;
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindNextFile)) return false;
  return NextMatch(static_cast<Search*>(hFindFile), lpFindFileData);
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
  Hold hold = HoldNone;
  if (dwShareMode == 0 && !TakeHold(fd, &hold)) {
    close(fd);
    return InvalidHandle;
  }
  return PackFile(fd, hold);
}

BOOL SetFileTime(HANDLE hFile, const FileStamp* /*lpCreationTime*/,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  // Linux keeps a creation time but offers no call to set it.
  struct timespec times[2];
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = TimespecOfTicks(TicksOf(*lpLastAccessTime));
  if (lpLastWriteTime) times[1] = TimespecOfTicks(TicksOf(*lpLastWriteTime));
  if (Failing(Fault::SetFileTime, EPERM)) return false;
  return futimens(FdOf(hFile), times) == 0;
}

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == InvalidHandle) return false;
  int fd = FdOf(hObject);
  ReleaseHold(fd, HoldOf(hObject));
  int rc = close(fd);
  if (Failing(Fault::CloseHandle)) return false;
  return rc == 0;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* keepsOwn) {
  if (Failing(Fault::MoveWithinLocalDate, EOVERFLOW)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, keepsOwn);
}

}  // namespace horvane::win
