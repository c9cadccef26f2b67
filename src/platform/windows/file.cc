// A file opened to set its times, on Windows: opened with share mode 0 by
// the wide name the search reported, in the directory held as current, its
// times set, and closed.
#include <string>

#include "platform/calendar.h"
#include "platform/windows/directory.h"
#include "platform/windows/names.h"
#include "platform/windows/nt_open.h"
#include "platform/windows/sdk.h"
#include "platform/windows/search.h"

namespace horvane::win {
namespace {

// A file handle is the system's own, under the seam's type; the system's
// invalid handle has the seam's bits.
FileHandle AsFileHandle(::HANDLE h) { return reinterpret_cast<FileHandle>(h); }
::HANDLE SystemHandle(FileHandle f) { return reinterpret_cast<::HANDLE>(f); }

}  // namespace

using windows::Faulted;

namespace {

// Whether SetFileTime may be asked to write these times: its fault, and
// the one time that the system cannot write.
BOOL Writable(const FileStamp* c, const FileStamp* a, const FileStamp* w) {
  if (Faulted(Fault::SetFileTime, ERROR_ACCESS_DENIED)) return FALSE;
  // The system reads a time of 0 as "leave this one as it is", so the first
  // instant of 1601 is one it cannot write.
  for (const FileStamp* t : {c, a, w}) {
    if (t && TicksOf(*t) == 0) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace
using windows::IsOneComponent;
using windows::ToSdk;
using windows::Wide;

FileHandle CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                       DWORD /*dwFlagsAndAttributes*/, FileHandle /*hTemplateFile*/) {
  // Only what the scan asks for: open an existing file to set its times.
  if (dwCreationDisposition != OpenExisting) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return InvalidHandle;
  }
  if (Faulted(Fault::CreateFile, ERROR_ACCESS_DENIED)) return InvalidHandle;
  // The entry just reported is opened by the wide name the search gave.
  const wchar_t* wide = windows::WideNameOfListed(lpFileName);
  std::wstring other;
  if (!wide) {
    if (!Wide(lpFileName, &other)) return InvalidHandle;
    wide = other.c_str();
  }
  if (!IsOneComponent(wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return InvalidHandle;
  }
  ::HANDLE directory = windows::CurrentDirectoryHandle();
  if (directory == INVALID_HANDLE_VALUE) return InvalidHandle;
  // Not a directory, as CreateFileW opens without backup semantics.
  return AsFileHandle(windows::OpenRelative(directory, wide, dwDesiredAccess, dwShareMode,
                                            FILE_NON_DIRECTORY_FILE));
}

BOOL SetFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  ::FILETIME c, a, w;
  if (lpCreationTime) c = ToSdk(*lpCreationTime);
  if (lpLastAccessTime) a = ToSdk(*lpLastAccessTime);
  if (lpLastWriteTime) w = ToSdk(*lpLastWriteTime);
  if (!Writable(lpCreationTime, lpLastAccessTime, lpLastWriteTime)) return FALSE;
  return ::SetFileTime(SystemHandle(hFile), lpCreationTime ? &c : nullptr,
                       lpLastAccessTime ? &a : nullptr, lpLastWriteTime ? &w : nullptr);
}

// The handle was opened for writing, which grants the right to write its
// attributes, times among them: what SetFileTime asks of it. A volume that
// is read-only refused the open itself.
BOOL CheckFileTime(FileHandle /*hFile*/, const FileStamp* lpCreationTime,
                   const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  return Writable(lpCreationTime, lpLastAccessTime, lpLastWriteTime);
}

BOOL CloseHandle(FileHandle hObject) {
  BOOL closed = ::CloseHandle(SystemHandle(hObject));
  if (Faulted(Fault::CloseHandle)) return FALSE;
  return closed;
}

}  // namespace horvane::win
