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

struct Search {
  DIR* dir;
  std::string key;
};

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
bool Describe(Search* s, const char* name, WIN32_FIND_DATAA* data) {
  struct stat st;
  int dfd = dirfd(s->dir);
  if (fstatat(dfd, name, &st, 0) != 0 && fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  std::size_t len = std::strlen(name);
  if (len >= NameBufferSize) return false;
  std::memcpy(data->cFileName, name, len + 1);
  data->dwFileAttributes = AttributesOf(name, st);
  data->ftLastWriteTime = StampOf(TicksOfTimespec(st.st_mtim));
  return true;
}

bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  while (struct dirent* e = readdir(s->dir)) {
    if (fnmatch(s->key.c_str(), e->d_name, FNM_NOESCAPE) == 0 && Describe(s, e->d_name, data))
      return true;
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

bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  static bool loaded = false;
  if (!loaded) tzset();  // once per run, not once per file
  loaded = true;
  time_t t = static_cast<time_t>(secondsSince1601 - UnixEpochInTicks / TicksPerSecond);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

// A person reads this stream: a terminal, in a locale whose character set
// is UTF-8. Asked once per stream.
bool ShowsUtf8(int stream) {
  static int answer[3] = {-1, -1, -1};
  int& a = answer[stream == 2 ? 2 : 1];
  if (a < 0) a = isatty(stream) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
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
  if (Failing(Fault::GetCurrentDirectory) || !getcwd(lpBuffer, nBufferLength)) {
    lpBuffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (Failing(Fault::SetCurrentDirectory)) return false;
  return chdir(lpPathName) == 0;
}

HANDLE HoldCurrentDirectory() {
  if (Failing(Fault::HoldCurrentDirectory, EMFILE)) return InvalidHandle;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? InvalidHandle : PackFile(fd, HoldNone);
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  bool back = !Failing(Fault::ReturnToHeldDirectory) && fchdir(FdOf(hHeld)) == 0;
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HANDLE hHeld) { close(FdOf(hHeld)); }

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
  DIR* dir = opendir(".");
  if (!dir) return InvalidHandle;
  Search* s = new Search{dir, lpFileName};
  if (!NextMatch(s, lpFindFileData)) {
    closedir(s->dir);
    delete s;
    return InvalidHandle;
  }
  return s;
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindNextFile)) return false;
  return NextMatch(static_cast<Search*>(hFindFile), lpFindFileData);
}

BOOL FindClose(HANDLE hFindFile) {
  Search* s = static_cast<Search*>(hFindFile);
  int rc = closedir(s->dir);
  delete s;
  if (Failing(Fault::FindClose)) return false;
  return rc == 0;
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
  int fd = open(lpFileName, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
