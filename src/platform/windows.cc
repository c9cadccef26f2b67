// The seam on Windows: each call forwards to the wide form of its kernel32
// namesake, with names converted between UTF-8 and UTF-16 on the way. Local
// time follows the zone's rules for each file's own year, as on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/command_line.h"
#include "platform/fault.h"
#include "platform/seam.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

// Asks the fault table; a call armed to fail sets the last error.
bool Failing(Fault which, DWORD otherwise = ERROR_GEN_FAILURE) {
  int error;
  if (!FaultDue(which, &error)) return false;
  ::SetLastError(error ? static_cast<DWORD>(error) : otherwise);
  return true;
}

::FILETIME ToSdk(const FileStamp& ft) { return ::FILETIME{ft.dwLowDateTime, ft.dwHighDateTime}; }
FileStamp FromSdk(const ::FILETIME& ft) {
  return FileStamp{static_cast<DWORD>(ft.dwLowDateTime), static_cast<DWORD>(ft.dwHighDateTime)};
}

// Names cross the seam as UTF-8 and reach the system as UTF-16. A byte
// string that is not UTF-8 names nothing.
bool Wide(const char* utf8, std::wstring* wide) {
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), n);
  wide->pop_back();
  return true;
}

// Writes the UTF-8 form of `wide` into out[size]; false when it does not fit.
bool Narrow(const wchar_t* wide, char* out, int size) {
  return ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr) > 0;
}

std::string Utf8Of(const wchar_t* wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string s(static_cast<std::size_t>(size), '\0');
  Narrow(wide, s.data(), size);
  s.pop_back();
  return s;
}

// A search handle: the system's, and the entry it reported last, whose wide
// name the open that follows takes, so that it needs no conversion back.
// The searches open at once nest, each inside the one that was listing
// when it started.
struct Search {
  HANDLE h;
  ::WIN32_FIND_DATAW found;
  char narrow[NameBufferSize];  // found's name as the scan was given it
  Search* outer;
};
Search* listing = nullptr;

bool CopyEntry(const ::WIN32_FIND_DATAW& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = static_cast<DWORD>(from.dwFileAttributes);
  to->ftLastWriteTime = FromSdk(from.ftLastWriteTime);
  return Narrow(from.cFileName, to->cFileName, static_cast<int>(sizeof to->cFileName));
}

// The zone's rules for one year, as the system keeps them: the dynamic rules
// where it has them (a year outside their span gets the nearest one's), the
// zone's one set of rules otherwise.
bool RulesForYear(WORD year, ::TIME_ZONE_INFORMATION* rules) {
  static ::DYNAMIC_TIME_ZONE_INFORMATION zone;
  static const bool dynamic = ::GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  static WORD cachedYear = 0;
  static ::TIME_ZONE_INFORMATION cached;
  if (year != cachedYear) {
    if (!(dynamic && ::GetTimeZoneInformationForYear(year, &zone, &cached)) &&
        ::GetTimeZoneInformation(&cached) == TIME_ZONE_ID_INVALID)
      return false;
    cachedYear = year;
  }
  *rules = cached;
  return true;
}

bool LocalBy(WORD year, const ::SYSTEMTIME& utc, ::SYSTEMTIME* local) {
  ::TIME_ZONE_INFORMATION rules;
  return RulesForYear(year, &rules) && ::SystemTimeToTzSpecificLocalTime(&rules, &utc, local);
}

// The breakdowns on either side are the calendar's own, which is the
// system's: only the zone's conversion is the system's call.
bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
  std::uint64_t ticks = static_cast<std::uint64_t>(secondsSince1601) * TicksPerSecond;
  LocalTime u, l;
  if (!BreakDownTicks(ticks, &u)) return false;
  ::SYSTEMTIME utcParts = {u.wYear, u.wMonth,  u.wDayOfWeek, u.wDay,
                           u.wHour, u.wMinute, u.wSecond,    0},
               localParts;
  if (!LocalBy(utcParts.wYear, utcParts, &localParts)) return false;
  // Near New Year the local date may lie in the other year, whose rules count.
  if (localParts.wYear != utcParts.wYear && !LocalBy(localParts.wYear, utcParts, &localParts))
    return false;
  l = {localParts.wYear, localParts.wMonth,  localParts.wDayOfWeek, localParts.wDay,
       localParts.wHour, localParts.wMinute, localParts.wSecond,    0};
  std::uint64_t local;
  if (!ComposeTicks(l, &local)) return false;
  *offset = static_cast<long>(
      (static_cast<std::int64_t>(local) - static_cast<std::int64_t>(ticks)) / TicksPerSecond);
  return true;
}

// Files of one date share the instant of their new time, which is looked
// up once; only that very instant is answered from memory.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  static InstantOffsets cache;
  return OffsetByInstant(LookUpOffset, &cache, secondsSince1601, offset);
}

// The identity and attributes of a directory, opened with `access` for as
// long as it takes to ask: a directory opens only with backup semantics,
// and everything is shared, so that no one else notices. The last error is
// the system's where it fails.
bool Describe(const wchar_t* path, DWORD access, DirectoryIdentity* identity, DWORD* attributes) {
  HANDLE dir = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  ::BY_HANDLE_FILE_INFORMATION info;
  bool known = ::GetFileInformationByHandle(dir, &info);
  ::DWORD error = ::GetLastError();
  ::CloseHandle(dir);
  ::SetLastError(error);
  if (!known) return false;
  *identity = {info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  *attributes = static_cast<DWORD>(info.dwFileAttributes);
  return true;
}

// The current directory as the seam sees it: its full path, against which
// every name from a search is addressed verbatim. The process's own stays
// where the run started, or where the typed directory part led: below it,
// Windows refuses a current directory longer than MAX_PATH unless long
// paths are switched on, and nothing here depends on it.
std::wstring cwd;

// The directory entered last, as EnterListedDirectory found it, so that
// telling it needs no second open.
struct Entered {
  std::wstring path;
  DirectoryIdentity identity;
} entered;

const std::wstring& CurrentPath() {
  if (cwd.empty()) {
    std::wstring path(32768, L'\0');
    DWORD n = ::GetCurrentDirectoryW(32768, path.data());
    if (n > 0 && n < 32768) cwd.assign(path.data(), n);
  }
  return cwd;
}

// A path that no Win32 path rule reinterprets: a trailing dot or space stays,
// and a name such as NUL or aux.txt is the file of that name, not a device.
std::wstring Verbatim(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// A name that a search reported, in the current directory, verbatim: built
// into one buffer that the backend keeps, so that a file's open allocates
// nothing once the buffer has grown to the deepest path.
const wchar_t* InCurrent(const wchar_t* name) {
  static std::wstring path;
  const std::wstring& current = CurrentPath();
  path.clear();
  if (current.rfind(L"\\\\?\\", 0) != 0) {
    path += current.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC" : L"\\\\?\\";
    path.append(current, current.rfind(L"\\\\", 0) == 0 ? 1 : 0, std::wstring::npos);
  } else {
    path += current;
  }
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += name;
  return path.c_str();
}

// Whether a name that a search reported can be addressed as itself: one
// that holds a separator or a drive's colon (as the file systems of wine,
// Samba or a network share can show) would be read as a path.
bool IsOneComponent(const wchar_t* name) {
  return name[0] && std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0 &&
         !std::wcspbrk(name, L"\\/:");
}

HANDLE StandardHandle(int stream) {
  return ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// Whether a standard handle is a console, asked once per stream.
bool IsConsole(int stream) {
  static int answer[3] = {-1, -1, -1};
  int& a = answer[stream == 2 ? 2 : 1];
  ::DWORD mode;
  if (a < 0) a = ::GetConsoleMode(StandardHandle(stream), &mode) != 0;
  return a == 1;
}

}  // namespace

void PrepareProcess() {
  // The same LF-only bytes as on POSIX, whatever the console does.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool NamesAreUtf8() { return true; }

const char* const* ProgramArguments(int* argc, char** /*argv*/) {
  // Kept for the whole run: the settings point into these strings.
  static std::vector<std::string> strings;
  static std::vector<const char*> pointers;
  for (const std::wstring& arg : SplitCommandLine(::GetCommandLineW()))
    strings.push_back(Utf8Of(arg.c_str()));
  for (const std::string& s : strings) pointers.push_back(s.c_str());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(strings.size());
  return pointers.data();
}

bool WriteText(int stream, const char* cp932) {
  if (Failing(Fault::WriteText)) return false;
  FILE* out = stream == 2 ? stderr : stdout;
  if (!IsConsole(stream)) return std::fputs(cp932, out) >= 0;
  // A console shows UTF-16 right whatever its code page.
  int n = ::MultiByteToWideChar(932, 0, cp932, -1, nullptr, 0);
  if (n <= 1) return n == 1;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(932, 0, cp932, -1, wide.data(), n);
  std::fflush(out);
  ::DWORD written = 0;
  return ::WriteConsoleW(StandardHandle(stream), wide.data(), static_cast<DWORD>(n - 1), &written,
                         nullptr) &&
         written == static_cast<::DWORD>(n - 1);
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  if (nBufferLength == 0) return 0;
  lpBuffer[0] = '\0';
  if (Failing(Fault::GetCurrentDirectory) || CurrentPath().empty() ||
      !Narrow(CurrentPath().c_str(), lpBuffer, static_cast<int>(nBufferLength))) {
    lpBuffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

// As cd reads it: the directory part as typed, the start directory.
BOOL SetCurrentDirectoryA(const char* lpPathName) {
  std::wstring wide;
  if (Failing(Fault::SetCurrentDirectory) || !Wide(lpPathName, &wide)) return FALSE;
  if (!::SetCurrentDirectoryW(wide.c_str())) return FALSE;
  cwd.clear();
  return !CurrentPath().empty();
}

// Entered as SetCurrentDirectoryW would enter it, with traverse access to a
// directory, but by its full path and without moving the process.
BOOL EnterListedDirectory(const char* lpName) {
  std::wstring name;
  if (Failing(Fault::EnterListedDirectory) || !Wide(lpName, &name)) return FALSE;
  if (!IsOneComponent(name.c_str())) {
    ::SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  DirectoryIdentity identity;
  DWORD attributes;
  if (CurrentPath().empty() ||
      !Describe(InCurrent(name.c_str()), FILE_TRAVERSE | SYNCHRONIZE, &identity, &attributes))
    return FALSE;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (cwd.back() != L'\\') cwd += L'\\';
  cwd += name;
  entered = {cwd, identity};
  return TRUE;
}

// The held directory is its full path.
HANDLE HoldCurrentDirectory() {
  if (Failing(Fault::HoldCurrentDirectory, ERROR_INVALID_HANDLE)) return InvalidHandle;
  if (CurrentPath().empty()) return InvalidHandle;
  auto* held = new (std::nothrow) std::wstring(CurrentPath());
  if (!held) ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return held ? held : InvalidHandle;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  auto* held = static_cast<std::wstring*>(hHeld);
  BOOL back = !Failing(Fault::ReturnToHeldDirectory);
  if (back) cwd = *held;
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HANDLE hHeld) { delete static_cast<std::wstring*>(hHeld); }

bool IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Failing(Fault::IdentifyCurrentDirectory)) return false;
  if (!cwd.empty() && cwd == entered.path) {
    *identity = entered.identity;
    return true;
  }
  DWORD attributes;
  return Describe(Verbatim(CurrentPath()).c_str(), 0, identity, &attributes);
}

bool RefusedOrGone() {
  switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
      return true;
    default:
      return false;
  }
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  std::wstring key;
  if (Failing(Fault::FindFirstFile, ERROR_FILE_NOT_FOUND) || !Wide(lpFileName, &key))
    return InvalidHandle;
  // A name as typed keeps the system's rules, as for dir: its trailing
  // spaces and dots go. The names that a search reports stay verbatim.
  if (key.find_first_of(L"*?") == std::wstring::npos && key != L"." && key != L"..") {
    std::size_t end = key.find_last_not_of(L" .");
    if (end != std::wstring::npos) key.erase(end + 1);
  }
  std::unique_ptr<Search> s(new (std::nothrow) Search);
  if (!s) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return InvalidHandle;
  }
  s->h = ::FindFirstFileW(InCurrent(key.c_str()), &s->found);
  if (s->h == INVALID_HANDLE_VALUE) return InvalidHandle;
  // A name too long for the record is skipped, as if it were not there.
  while (!CopyEntry(s->found, lpFindFileData)) {
    if (!::FindNextFileW(s->h, &s->found)) {
      ::FindClose(s->h);
      return InvalidHandle;
    }
  }
  std::strcpy(s->narrow, lpFindFileData->cFileName);
  s->outer = listing;
  listing = s.get();
  return s.release();
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindNextFile)) return FALSE;
  Search* s = static_cast<Search*>(hFindFile);
  do {
    if (!::FindNextFileW(s->h, &s->found)) return FALSE;
  } while (!CopyEntry(s->found, lpFindFileData));
  std::strcpy(s->narrow, lpFindFileData->cFileName);
  return TRUE;
}

bool ListingComplete() { return ::GetLastError() == ERROR_NO_MORE_FILES; }

BOOL FindClose(HANDLE hFindFile) {
  std::unique_ptr<Search> s(static_cast<Search*>(hFindFile));
  if (listing == s.get()) listing = s->outer;
  BOOL closed = ::FindClose(s->h);
  if (Failing(Fault::FindClose)) return FALSE;
  return closed;
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (Failing(Fault::CreateFile, ERROR_ACCESS_DENIED)) return InvalidHandle;
  // The entry just reported is opened by the wide name the search gave.
  const wchar_t* wide = nullptr;
  std::wstring other;
  if (listing && std::strcmp(listing->narrow, lpFileName) == 0) {
    wide = listing->found.cFileName;
  } else if (Wide(lpFileName, &other)) {
    wide = other.c_str();
  } else {
    return InvalidHandle;
  }
  if (!IsOneComponent(wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return InvalidHandle;
  }
  return ::CreateFileW(InCurrent(wide), dwDesiredAccess, dwShareMode,
                       static_cast<LPSECURITY_ATTRIBUTES>(lpSecurityAttributes),
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

BOOL SetFileTime(HANDLE hFile, const FileStamp* lpCreationTime, const FileStamp* lpLastAccessTime,
                 const FileStamp* lpLastWriteTime) {
  ::FILETIME c, a, w;
  if (lpCreationTime) c = ToSdk(*lpCreationTime);
  if (lpLastAccessTime) a = ToSdk(*lpLastAccessTime);
  if (lpLastWriteTime) w = ToSdk(*lpLastWriteTime);
  if (Failing(Fault::SetFileTime, ERROR_ACCESS_DENIED)) return FALSE;
  return ::SetFileTime(hFile, lpCreationTime ? &c : nullptr, lpLastAccessTime ? &a : nullptr,
                       lpLastWriteTime ? &w : nullptr);
}

BOOL CloseHandle(HANDLE hObject) {
  BOOL closed = ::CloseHandle(hObject);
  if (Failing(Fault::CloseHandle)) return FALSE;
  return closed;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped) {
  if (Failing(Fault::MoveWithinLocalDate, ERROR_INVALID_PARAMETER)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped);
}

}  // namespace horvane::win
