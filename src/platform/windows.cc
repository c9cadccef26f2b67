// The platform calls on Windows: each forwards to its kernel32 namesake.
// Local time follows the zone rules in force on each date, as on POSIX.
#include "platform/winapi.h"
// After our declarations: from here on the SDK's macros (MAX_PATH,
// INVALID_HANDLE_VALUE, GENERIC_WRITE...) stand for their own values.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

::FILETIME ToSdk(const FILETIME& ft) { return ::FILETIME{ft.dwLowDateTime, ft.dwHighDateTime}; }
FILETIME FromSdk(const ::FILETIME& ft) {
  return FILETIME{static_cast<DWORD>(ft.dwLowDateTime), static_cast<DWORD>(ft.dwHighDateTime)};
}

void CopyEntry(const ::WIN32_FIND_DATAA& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = static_cast<DWORD>(from.dwFileAttributes);
  to->ftLastWriteTime = FromSdk(from.ftLastWriteTime);
  std::memcpy(to->cFileName, from.cFileName, sizeof to->cFileName);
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

void PrepareStandardStreams() {
  // The same LF-only bytes as on POSIX, whatever the console does.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  DWORD n = static_cast<DWORD>(::GetCurrentDirectoryA(nBufferLength, lpBuffer));
  if (n == 0 || n >= nBufferLength) {
    if (nBufferLength) lpBuffer[0] = '\0';
    return 0;
  }
  return n;
}

BOOL SetCurrentDirectoryA(const char* lpPathName) { return ::SetCurrentDirectoryA(lpPathName); }

// Windows has no handle to make a directory current by: hold its full path.
HANDLE HoldCurrentDirectory() {
  char* path = static_cast<char*>(std::malloc(32768));
  if (!path) return INVALID_HANDLE_VALUE;
  DWORD n = ::GetCurrentDirectoryA(32768, path);
  if (n == 0 || n >= 32768) {
    std::free(path);
    return INVALID_HANDLE_VALUE;
  }
  return path;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  BOOL back = ::SetCurrentDirectoryA(static_cast<char*>(hHeld));
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HANDLE hHeld) { std::free(hHeld); }

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  ::WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(lpFileName, &found);
  if (h != INVALID_HANDLE_VALUE) CopyEntry(found, lpFindFileData);
  return h;
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  ::WIN32_FIND_DATAA found;
  if (!::FindNextFileA(hFindFile, &found)) return FALSE;
  CopyEntry(found, lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) { return ::FindClose(hFindFile); }

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  return ::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode,
                       static_cast<LPSECURITY_ATTRIBUTES>(lpSecurityAttributes),
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  ::FILETIME c, a, w;
  if (lpCreationTime) c = ToSdk(*lpCreationTime);
  if (lpLastAccessTime) a = ToSdk(*lpLastAccessTime);
  if (lpLastWriteTime) w = ToSdk(*lpLastWriteTime);
  if (FaultDue(Fault::SetFileTime)) return FALSE;
  return ::SetFileTime(hFile, lpCreationTime ? &c : nullptr, lpLastAccessTime ? &a : nullptr,
                       lpLastWriteTime ? &w : nullptr);
}

BOOL CloseHandle(HANDLE hObject) {
  BOOL closed = ::CloseHandle(hObject);
  if (FaultDue(Fault::CloseHandle)) return FALSE;
  return closed;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  return UtcToLocal(*lpFileTime, OffsetAt, lpLocalFileTime);
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
  return LocalToUtc(*lpLocalFileTime, OffsetAt, lpFileTime);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  ::FILETIME ft = ToSdk(*lpFileTime);
  ::SYSTEMTIME st;
  if (!::FileTimeToSystemTime(&ft, &st)) return FALSE;
  *lpSystemTime = SYSTEMTIME{st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                             st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
  const SYSTEMTIME& s = *lpSystemTime;
  ::SYSTEMTIME st{s.wYear, s.wMonth,  s.wDayOfWeek, s.wDay,
                  s.wHour, s.wMinute, s.wSecond,    s.wMilliseconds};
  ::FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft)) return FALSE;
  *lpFileTime = FromSdk(ft);
  return TRUE;
}

}  // namespace horvane::win
