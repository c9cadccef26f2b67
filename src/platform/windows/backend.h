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
// A key as the system reads the last part of a path: verbatim under a
// directory part typed behind \\?\, else as GetFullPathNameW makes of it,
// its trailing spaces and dots gone. 0, or ERROR_FILE_NOT_FOUND where it
// names nothing or a device (nul.txt is NUL), ERROR_INVALID_NAME where no
// file can have that name.
DWORD ReadKey(std::wstring* key);
// Whether a name that a search reported can be addressed as itself: one
// that holds a separator or a drive's colon (as the file systems of wine,
// Samba or a network share can show) would be read as a path.
bool IsOneComponent(const wchar_t* name);

// The current directory's full path; empty where it cannot be told.
const std::wstring& CurrentPath();
// The current directory itself, held open for as long as it is current, so
// that what is opened in it is opened in the directory entered, wherever
// it has gone; INVALID_HANDLE_VALUE, with the last error, where it cannot
// be opened.
::HANDLE CurrentDirectoryHandle();
// Whether keys are read verbatim: the directory part was typed behind \?\.
bool KeysAreVerbatim();

// A system handle and its one owner, which closes it.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(::HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  ~OwnedHandle() { Reset(); }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  ::HANDLE Get() const { return h_; }
  ::HANDLE Release() {
    ::HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset(::HANDLE h = INVALID_HANDLE_VALUE) {
    if (Valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  ::HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens `name`, one component, in `directory` by ntdll's NtCreateFile,
// which no Win32 call offers: never through a path, so that a directory
// renamed or replaced meanwhile cannot lead the open elsewhere. `access`
// and `share` are CreateFileW's; `options` NtCreateFile's, beside
// synchronous I/O. An existing object only. INVALID_HANDLE_VALUE, with the
// status as a last error, where it fails.
::HANDLE OpenRelative(::HANDLE directory, const wchar_t* name, ACCESS_MASK access, ULONG share,
                      ULONG options);

// The wide name of the entry that the search listing the current directory
// reported last, if its UTF-8 form is `narrow`; null otherwise.
const wchar_t* WideNameOfListed(const char* narrow);

}  // namespace horvane::win::windows
