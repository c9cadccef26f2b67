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
#include <new>
#include <string>

#include "platform/calendar.h"
#include "platform/fault.h"
#include "platform/seam.h"
#include "platform/stops.h"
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

// A file handle. One released is kept for the next open: files are opened
// one at a time, and each would otherwise cost an allocation.
struct File {
  int fd;
  Hold hold;
};
File* spareFile = nullptr;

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
  } else {
    // FIFOs, sockets and devices: skipped, never opened.
    attributes = AttributeSystem;
  }
  if (name[0] == '.') attributes |= AttributeHidden;
  return attributes ? attributes : AttributeNormal;
}

// The entry that the search reported last, if it is a regular file: its
// descriptor, opened to be checked, which CreateFileA then takes, so that
// the file re-timed is the very object the check described. The next entry
// or the end of the search closes it untaken. There is at most one, since
// the scan is done with a file before it asks for the next entry.
struct Checked {
  char name[NameBufferSize];
  int fd = -1;
  int error = 0;  // why there is no descriptor
} checked;

void DropChecked() {
  if (checked.fd >= 0) close(checked.fd);
  checked.fd = -1;
  checked.name[0] = '\0';
}

// Opens without following a link, and without an effect on a FIFO or a
// device that was swapped in; read-only, since setting times needs
// ownership, not write access, and a write open would make a program that
// is being started fail (ETXTBSY) and tell watchers the file was written.
// Write access is asked for only where its owner may write but not read it.
// `noFollow` is O_NOFOLLOW or 0.
int OpenOnly(int dirFd, const char* name, int noFollow) {
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow;
  int fd = openat(dirFd, name, O_RDONLY | flags);
  if (fd < 0 && errno == EACCES) fd = openat(dirFd, name, O_WRONLY | flags);
  return fd;
}

// The regular file a symbolic link leads to, opened for the check. Its
// target is looked at through O_PATH, which opens nothing (no watcher sees
// it, no device acts on it); only a regular file is then opened, and only
// as the object that O_PATH found.
int OpenThroughLink(int dirFd, const char* name, struct stat* st) {
  int path = openat(dirFd, name, O_PATH | O_CLOEXEC);
  if (path < 0) return -1;
  int fd = -1;
  if (fstat(path, st) == 0 && S_ISREG(st->st_mode)) {
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", path);
    fd = OpenOnly(AT_FDCWD, proc, 0);
    // Without /proc, by name again: the link may have moved meanwhile.
    if (fd < 0 && errno == ENOENT) fd = OpenOnly(dirFd, name, 0);
    struct stat again;
    if (fd >= 0 &&
        (fstat(fd, &again) != 0 || again.st_dev != st->st_dev || again.st_ino != st->st_ino)) {
      close(fd);
      fd = -1;
      errno = ESTALE;
    }
  }
  int error = errno;
  close(path);
  errno = error;
  return fd;
}

// Keeps the descriptor of a file opened for the check, if it is a regular
// file, and describes it in *st; otherwise closes it untouched. False where
// there is no such file: the entry then fails to open.
bool KeepChecked(const char* name, std::size_t len, int fd, struct stat* st) {
  std::memcpy(checked.name, name, len + 1);
  checked.error = errno;
  if (fd >= 0 && (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
    close(fd);
    fd = -1;
    checked.error = EINVAL;
  }
  checked.fd = fd;
  return fd >= 0;
}

// Fills the record for one directory entry of type `type` (a readdir
// d_type). A regular file is opened and its descriptor described, with no
// gap between the two: one swapped for a link fails to open, and any other
// object swapped in is closed untouched. A symbolic link describes its
// target, followed only to a regular file or a directory; one whose target
// is missing (or loops) describes itself, so that opening it fails. A
// directory, a FIFO, a socket or a device is not opened at all; "." and
// ".." are directories, whose times nobody reads. An entry gone before it
// was looked at is not reported at all.
bool Describe(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data) {
  std::size_t len = std::strlen(name);
  if (len >= NameBufferSize) return false;
  DropChecked();
  struct stat st = {};
  if (IsDotEntry(name)) {
    type = DT_DIR;
  } else if (type == DT_UNKNOWN) {
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    type = static_cast<unsigned char>(IFTODT(st.st_mode));
  }
  data->ftLastWriteTime = StampOf(0);
  if (type == DT_REG || type == DT_LNK) {
    int fd = type == DT_REG ? OpenOnly(dirFd, name, O_NOFOLLOW) : OpenThroughLink(dirFd, name, &st);
    bool elsewhere = type == DT_LNK && fd < 0 && st.st_mode != 0 && !S_ISREG(st.st_mode);
    if (elsewhere) {
      // A link to a directory, a FIFO, a socket or a device.
      data->dwFileAttributes = AttributesOf(name, st);
    } else if (KeepChecked(name, len, fd, &st)) {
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

bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  while (struct dirent* e = readdir(s->dir)) {
    if (Matches(s, e->d_name) && Describe(dirfd(s->dir), e->d_name, e->d_type, data)) return true;
  }
  DropChecked();
  return false;
}

// Share mode 0: refuse a file that another process has open. A write lease is
// granted only when no other descriptor for the file exists anywhere; where
// leases are not allowed, an exclusive flock is the next best check.
bool TakeHold(int fd, Hold* hold) {
  *hold = Hold::None;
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

// The zone was read once, at the start of the run.
bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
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
  DropChecked();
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
  // The kernel breaks a write lease as soon as another process opens the
  // file: that open waits until the holder releases the lease (or until
  // /proc/sys/fs/lease-break-time has passed), and the holder is told with
  // SIGIO, whose default action ends the process. The notice is not needed:
  // the lease is released within microseconds anyway, once the times are set.
  signal(SIGIO, SIG_IGN);
  PutOffStopsWhileHeld();
  // The zone's file is read now, before any file is held, and once.
  tzset();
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
  if (Failing(Fault::HoldCurrentDirectory, EBADF)) return InvalidHandle;
  if (cwd == -1) {
    errno = EBADF;
    return InvalidHandle;
  }
  Held* held = new (std::nothrow) Held{cwd, cwdOwned};
  if (!held) {
    errno = ENOMEM;
    return InvalidHandle;
  }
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

bool IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Failing(Fault::IdentifyCurrentDirectory)) return false;
  struct stat st;
  if (fstatat(cwd, ".", &st, 0) != 0) return false;
  *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool OutOfResources() { return errno == EMFILE || errno == ENFILE || errno == ENOMEM; }

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
  KeyKind kind = KindOf(lpFileName);
  if (kind == KeyKind::Literal) {
    // One stat, whatever the size of the directory. The name is reported as
    // typed, which is how a file system that ignores case finds it.
    if (!Describe(cwd, lpFileName, DT_UNKNOWN, lpFindFileData)) return InvalidHandle;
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
  // Only what the scan asks for: open an existing file to set its times.
  // Never O_CREAT or O_TRUNC: the content is never touched.
  if (dwDesiredAccess != GenericWrite || dwCreationDisposition != OpenExisting)
    return InvalidHandle;
  if (Failing(Fault::CreateFile, EACCES)) return InvalidHandle;
  // The entry just reported was opened for its check; any other name is
  // checked the same way first.
  WIN32_FIND_DATAA entry;
  if (std::strcmp(checked.name, lpFileName) != 0 && !Describe(cwd, lpFileName, DT_UNKNOWN, &entry))
    return InvalidHandle;
  int fd = checked.fd;
  errno = checked.error;
  checked.fd = -1;
  checked.name[0] = '\0';
  if (fd < 0) return InvalidHandle;
  Hold hold = Hold::None;
  HoldBegins();
  if (dwShareMode == 0 && !TakeHold(fd, &hold)) {
    close(fd);
    HoldEnds();
    return InvalidHandle;
  }
  File* file = spareFile ? spareFile : new (std::nothrow) File;
  spareFile = nullptr;
  if (file) *file = File{fd, hold};
  if (!file) {
    ReleaseHold(fd, hold);
    close(fd);
    HoldEnds();
    errno = ENOMEM;
    return InvalidHandle;
  }
  return file;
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
  delete spareFile;
  spareFile = file;
  HoldEnds();
  if (Failing(Fault::CloseHandle)) return false;
  return rc == 0;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped) {
  if (Failing(Fault::MoveWithinLocalDate, EOVERFLOW)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped);
}

}  // namespace horvane::win
