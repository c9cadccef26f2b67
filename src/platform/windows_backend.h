// What the Windows backend's files share: the fault glue, the two forms of
// a time, names across the seam, and the current directory as a full path.
#pragma once

#include <windows.h>

#include <string>

#include "platform/fault.h"
#include "platform/seam.h"

namespace horvane::win::windows {

// Asks the fault table; a call armed to fail sets the last error.
inline bool Failing(Fault which, DWORD otherwise = ERROR_GEN_FAILURE) {
  int error;
  if (!FaultDue(which, &error)) return false;
  ::SetLastError(error ? static_cast<DWORD>(error) : otherwise);
  return true;
}

inline ::FILETIME ToSdk(const FileStamp& ft) {
  return ::FILETIME{ft.dwLowDateTime, ft.dwHighDateTime};
}
inline FileStamp FromSdk(const ::FILETIME& ft) {
  return FileStamp{static_cast<DWORD>(ft.dwLowDateTime), static_cast<DWORD>(ft.dwHighDateTime)};
}

// Names cross the seam as UTF-8 and reach the system as UTF-16. A byte
// string that is not UTF-8 names nothing.
bool Wide(const char* utf8, std::wstring* wide);
// Writes the UTF-8 form of `wide` into out[size]; false when it does not fit.
bool Narrow(const wchar_t* wide, char* out, int size);
std::string Utf8Of(const wchar_t* wide);

// A path that no Win32 path rule reinterprets: a trailing dot or space stays,
// and a name such as NUL or aux.txt is the file of that name, not a device.
std::wstring Verbatim(const std::wstring& path);
// A name that a search reported, in the current directory, verbatim: built
// into one buffer that the backend keeps, so that a file's open allocates
// nothing once the buffer has grown to the deepest path. Good until the
// next call.
const wchar_t* InCurrent(const wchar_t* name);
// Whether a name that a search reported can be addressed as itself: one
// that holds a separator or a drive's colon (as the file systems of wine,
// Samba or a network share can show) would be read as a path.
bool IsOneComponent(const wchar_t* name);

// The current directory's full path; empty where it cannot be told.
const std::wstring& CurrentPath();

// The wide name of the entry that the search listing the current directory
// reported last, if its UTF-8 form is `narrow`; null otherwise.
const wchar_t* WideNameOfListed(const char* narrow);

}  // namespace horvane::win::windows
