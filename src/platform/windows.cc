// The seam on Windows: each call forwards to its kernel32 namesake. Local
// time follows the zone rules in force on each date, as on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/calendar.h"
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

void CopyEntry(const ::WIN32_FIND_DATAA& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = static_cast<DWORD>(from.dwFileAttributes);
  to->ftLastWriteTime = FromSdk(from.ftLastWriteTime);
  std::memcpy(to->cFileName, from.cFileName, sizeof from.cFileName);
}

bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(secondsSince1601) * 10000000ULL;
  ::FILETIME utc{ticks.LowPart, ticks.HighPart}, local;
  ::SYSTEMTIME utcParts, localParts;
  if (!::FileTimeToSystemTime(&utc, &utcParts) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts) ||
      !::SystemTimeToFileTime(&localParts, &local))
    return false;
  ULARGE_INTEGER l;
  l.LowPart = local.dwLowDateTime;
  l.HighPart = local.dwHighDateTime;
  *offset = static_cast<long>(
      (static_cast<LONGLONG>(l.QuadPart) - static_cast<LONGLONG>(ticks.QuadPart)) / 10000000LL);
  return true;
}

}  // namespace

void PrepareProcess() {
  // The same LF-only bytes as on POSIX, whatever the console does.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool NamesAreUtf8() { return false; }

bool WriteText(int stream, const char* cp932) {
  if (Failing(Fault::WriteText)) return false;
  return std::fputs(cp932, stream == 2 ? stderr : stdout) >= 0;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  DWORD n = 0;
  if (!Failing(Fault::GetCurrentDirectory))
    n = static_cast<DWORD>(::GetCurrentDirectoryA(nBufferLength, lpBuffer));
  if (n == 0 || n >= nBufferLength) {
    if (nBufferLength) lpBuffer[0] = '\0';
    return 0;
  }
  return n;
}

BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (Failing(Fault::SetCurrentDirectory)) return FALSE;
  return ::SetCurrentDirectoryA(lpPathName);
}

// Windows has no handle to make a directory current by: hold its full path.
HANDLE HoldCurrentDirectory() {
  if (Failing(Fault::HoldCurrentDirectory, ERROR_NOT_ENOUGH_MEMORY)) return InvalidHandle;
  char* path = static_cast<char*>(std::malloc(32768));
  if (!path) return InvalidHandle;
  DWORD n = ::GetCurrentDirectoryA(32768, path);
  if (n == 0 || n >= 32768) {
    std::free(path);
    return InvalidHandle;
  }
  return path;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  BOOL back =
      !Failing(Fault::ReturnToHeldDirectory) && ::SetCurrentDirectoryA(static_cast<char*>(hHeld));
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HANDLE hHeld) { std::free(hHeld); }

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ERROR_FILE_NOT_FOUND)) return InvalidHandle;
  ::WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(lpFileName, &found);
  if (h != INVALID_HANDLE_VALUE) CopyEntry(found, lpFindFileData);
  return h;
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindNextFile)) return FALSE;
  ::WIN32_FIND_DATAA found;
  if (!::FindNextFileA(hFindFile, &found)) return FALSE;
  CopyEntry(found, lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  BOOL closed = ::FindClose(hFindFile);
  if (Failing(Fault::FindClose)) return FALSE;
  return closed;
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (Failing(Fault::CreateFile, ERROR_ACCESS_DENIED)) return InvalidHandle;
  return ::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode,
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
                         FileStamp* moved, bool* keepsOwn) {
  if (Failing(Fault::MoveWithinLocalDate, ERROR_INVALID_PARAMETER)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, keepsOwn);
}

}  // namespace horvane::win
