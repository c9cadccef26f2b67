// The current directory on Windows: a full path that the backend keeps,
// holds of it, and a directory's identity.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/windows_backend.h"

namespace horvane::win {
namespace {

using windows::CurrentPath;
using windows::Failing;
using windows::InCurrent;
using windows::IsOneComponent;
using windows::Narrow;
using windows::Verbatim;
using windows::Wide;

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

}  // namespace

namespace windows {

const std::wstring& CurrentPath() {
  if (cwd.empty()) {
    std::wstring path(32768, L'\0');
    DWORD n = ::GetCurrentDirectoryW(32768, path.data());
    if (n > 0 && n < 32768) cwd.assign(path.data(), n);
  }
  return cwd;
}

}  // namespace windows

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

// What a failure, with the last error the system gave it, makes of the
// object: one that may not be entered, is in use by a program that shares
// it with no one, went or is no longer a directory is passed over;
// anything else says nothing of it.
Outcome OutcomeOfFailure() {
  switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
      return Outcome::PassOver;
    default:
      return Outcome::Stop;
  }
}

// Entered as SetCurrentDirectoryW would enter it, with traverse access to a
// directory, but by its full path and without moving the process. The
// entry just reported is entered by the wide name the search gave, which
// UTF-8 may not hold (an unpaired surrogate, say).
Outcome EnterListedDirectory(const char* lpName) {
  if (Failing(Fault::EnterListedDirectory)) return OutcomeOfFailure();
  std::wstring name;
  if (const wchar_t* listed = windows::WideNameOfListed(lpName))
    name = listed;
  else if (!Wide(lpName, &name))
    return OutcomeOfFailure();
  if (!IsOneComponent(name.c_str())) return Outcome::PassOver;
  DirectoryIdentity identity;
  DWORD attributes;
  if (CurrentPath().empty() ||
      !Describe(InCurrent(name.c_str()), FILE_TRAVERSE | SYNCHRONIZE, &identity, &attributes))
    return OutcomeOfFailure();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Outcome::PassOver;
  if (cwd.back() != L'\\') cwd += L'\\';
  cwd += name;
  entered = {cwd, identity};
  return Outcome::Done;
}

// The held directory is its full path.
Outcome HoldCurrentDirectory(HANDLE* held) {
  if (Failing(Fault::HoldCurrentDirectory, ERROR_INVALID_HANDLE)) return OutcomeOfFailure();
  if (CurrentPath().empty()) return Outcome::Stop;
  auto* path = new (std::nothrow) std::wstring(CurrentPath());
  if (!path) return Outcome::Stop;
  *held = path;
  return Outcome::Done;
}

BOOL ReturnToHeldDirectory(HANDLE hHeld) {
  auto* held = static_cast<std::wstring*>(hHeld);
  BOOL back = !Failing(Fault::ReturnToHeldDirectory);
  if (back) cwd = *held;
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HANDLE hHeld) { delete static_cast<std::wstring*>(hHeld); }

Outcome IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Failing(Fault::IdentifyCurrentDirectory)) return OutcomeOfFailure();
  if (!cwd.empty() && cwd == entered.path) {
    *identity = entered.identity;
    return Outcome::Done;
  }
  DWORD attributes;
  return Describe(Verbatim(CurrentPath()).c_str(), 0, identity, &attributes) ? Outcome::Done
                                                                             : OutcomeOfFailure();
}

}  // namespace horvane::win
