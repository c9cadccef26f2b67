// A file opened to set its times, on Windows: opened with share mode 0 by
// the wide name the search reported, in the directory held as current, its
// times set, and closed.
#include <cstdint>
#include <string>

#include "platform/calendar.h"
#include "platform/windows/directory.h"
#include "platform/windows/names.h"
#include "platform/windows/nt_open.h"
#include "platform/windows/run_state.h"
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

// Whether a file found under a listed name, other than the one listed, is
// to be taken as found now: a plain file that took the name, as a save by
// rename leaves one, whose final path is the held directory's and the name.
// A link or other reparse point put there since is not; nor, under wine, a
// link to a file, which is no reparse point there but names its target;
// nor a file with other names, which may be one outside the tree.
bool TookTheName(::HANDLE file, const windows::OpenedFacts& facts, ::HANDLE directory,
                 const wchar_t* name) {
  std::uint32_t links;
  bool pending;
  if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !windows::ReadLinks(file, &links, &pending) || links != 1)
    return false;
  // A path that cannot be told is empty, and matches none.
  std::wstring there = windows::FinalPathOf(directory), here = windows::FinalPathOf(file);
  if (there.empty() || there.back() != L'\\') there += L'\\';
  there += name;
  return ::CompareStringOrdinal(there.c_str(), -1, here.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace
using windows::IsOneComponent;
using windows::run;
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
  const windows::ListedEntry* listed = windows::Listed(lpFileName);
  const wchar_t* wide = listed ? listed->name.c_str() : nullptr;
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
  windows::OwnedHandle file(windows::OpenRelative(directory, wide, dwDesiredAccess, dwShareMode,
                                                  FILE_NON_DIRECTORY_FILE));
  if (!file.Valid()) return InvalidHandle;
  // The time and the identity of the object opened, from its handle.
  windows::OpenedFacts facts;
  if (DWORD error = windows::ReadOpened(file.Get(), &facts)) {
    ::SetLastError(error);
    return InvalidHandle;
  }
  if (listed && listed->fileId != 0 && facts.index != listed->fileId &&
      !TookTheName(file.Get(), facts, directory, wide)) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return InvalidHandle;
  }
  run.opened = {file.Get(), windows::FromSdk(facts.lastWrite)};
  return AsFileHandle(file.Release());
}

FileStamp WriteTimeOfOpened(FileHandle hFile) {
  if (run.opened.file == SystemHandle(hFile)) return run.opened.lastWrite;
  ::FILETIME written = {0, 0};
  ::GetFileTime(SystemHandle(hFile), nullptr, nullptr, &written);
  return windows::FromSdk(written);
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
  if (run.opened.file == SystemHandle(hObject)) run.opened = {};
  BOOL closed = ::CloseHandle(SystemHandle(hObject));
  if (Faulted(Fault::CloseHandle)) return FALSE;
  return closed;
}

}  // namespace horvane::win
