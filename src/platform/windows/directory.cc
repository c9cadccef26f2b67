// The current directory on Windows: a full path and a handle that the
// backend keeps, holds of both, and a directory's identity.
#include "platform/windows/directory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/windows/names.h"
#include "platform/windows/nt_open.h"
#include "platform/windows/run_state.h"
#include "platform/windows/sdk.h"
#include "platform/windows/search.h"

namespace horvane::win {
namespace {

using windows::run;

using windows::CurrentPath;
using windows::Faulted;
using windows::IsOneComponent;
using windows::Narrow;
using windows::OwnedHandle;
using windows::Verbatim;
using windows::Wide;

// Rights enough to list a directory and to open what is in it; shared in
// every way, so that no one else is refused a rename or a delete.
constexpr ACCESS_MASK DirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
constexpr ULONG ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IdentityOf(::HANDLE dir, DirectoryIdentity* identity) {
  ::BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(dir, &info)) return false;
  *identity = {info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace

// A hold: the directory, by its path and by a handle of its own.
struct HoldObject {
  std::wstring path;
  OwnedHandle dir;
};

namespace windows {

const std::wstring& CurrentPath() {
  if (run.cwd.empty()) {
    std::wstring path(32768, L'\0');
    DWORD n = ::GetCurrentDirectoryW(32768, path.data());
    if (n > 0 && n < 32768) run.cwd.assign(path.data(), n);
  }
  return run.cwd;
}

::HANDLE CurrentDirectoryHandle() {
  // The start directory is opened by its path once; every one below it is
  // opened in its parent.
  if (!run.cwdHandle.Valid() && !CurrentPath().empty())
    run.cwdHandle.Reset(::CreateFileW(Verbatim(CurrentPath()).c_str(), DirectoryAccess, ShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return run.cwdHandle.Get();
}

bool KeysAreVerbatim() { return run.verbatimKeys; }

}  // namespace windows

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  if (nBufferLength == 0) return 0;
  lpBuffer[0] = '\0';
  if (Faulted(Fault::GetCurrentDirectory) || CurrentPath().empty() ||
      !Narrow(CurrentPath().c_str(), lpBuffer, static_cast<int>(nBufferLength))) {
    lpBuffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

// As cd reads it: the directory part as typed, the start directory.
BOOL SetCurrentDirectoryA(const char* lpPathName) {
  std::wstring wide;
  if (Faulted(Fault::SetCurrentDirectory) || !Wide(lpPathName, &wide)) return FALSE;
  if (!::SetCurrentDirectoryW(wide.c_str())) return FALSE;
  run.cwd.clear();
  run.cwdHandle.Reset();
  run.entered.valid = false;
  run.verbatimKeys = wide.rfind(L"\\\\?\\", 0) == 0;
  return !CurrentPath().empty();
}

// What a failure, with the last error the system gave it, read on the line
// after the call, makes of the object: one that may not be entered, is in
// use by a program that shares it with no one, went or is no longer a
// directory is passed over; anything else says nothing of it. The one
// table of them for the Windows backend.
Outcome OutcomeOfFailure(::DWORD error) {
  switch (error) {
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
// directory, but in the directory held as current and without moving the
// process. The entry just reported is entered by the wide name the search
// gave, which UTF-8 may not hold (an unpaired surrogate, say).
Outcome EnterListedDirectory(const char* lpName) {
  if (Faulted(Fault::EnterListedDirectory)) return OutcomeOfFailure(::GetLastError());
  std::wstring name;
  if (const wchar_t* listed = windows::WideNameOfListed(lpName))
    name = listed;
  else if (!Wide(lpName, &name))
    return OutcomeOfFailure(::GetLastError());
  if (!IsOneComponent(name.c_str())) return Outcome::PassOver;
  ::HANDLE parent = windows::CurrentDirectoryHandle();
  if (parent == INVALID_HANDLE_VALUE) return OutcomeOfFailure(::GetLastError());
  OwnedHandle dir(
      windows::OpenRelative(parent, name.c_str(), DirectoryAccess, ShareAll, FILE_DIRECTORY_FILE));
  DirectoryIdentity identity;
  if (!dir.Valid() || !IdentityOf(dir.Get(), &identity)) return OutcomeOfFailure(::GetLastError());
  if (run.cwd.back() != L'\\') run.cwd += L'\\';
  run.cwd += name;
  run.cwdHandle = std::move(dir);
  run.entered = {true, identity};
  return Outcome::Done;
}

// A hold is the path and a handle of its own to the same directory.
Outcome HoldCurrentDirectory(HoldHandle* held) {
  if (Faulted(Fault::HoldCurrentDirectory, ERROR_INVALID_HANDLE))
    return OutcomeOfFailure(::GetLastError());
  ::HANDLE current = windows::CurrentDirectoryHandle();
  if (current == INVALID_HANDLE_VALUE) return Outcome::Stop;
  ::HANDLE process = ::GetCurrentProcess(), copy;
  if (!::DuplicateHandle(process, current, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return Outcome::Stop;
  auto* hold = new (std::nothrow) HoldObject{run.cwd, OwnedHandle(copy)};
  if (!hold) {
    ::CloseHandle(copy);
    return Outcome::Stop;
  }
  *held = hold;
  return Outcome::Done;
}

BOOL ReturnToHeldDirectory(HoldHandle held) {
  BOOL back = !Faulted(Fault::ReturnToHeldDirectory);
  if (back) {
    run.cwd = held->path;
    run.cwdHandle = std::move(held->dir);
    run.entered.valid = false;
  }
  ReleaseHeldDirectory(held);
  return back;
}

void ReleaseHeldDirectory(HoldHandle hHeld) { delete hHeld; }

Outcome IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (Faulted(Fault::IdentifyCurrentDirectory)) return OutcomeOfFailure(::GetLastError());
  if (run.entered.valid) {
    *identity = run.entered.identity;
    return Outcome::Done;
  }
  ::HANDLE current = windows::CurrentDirectoryHandle();
  return current != INVALID_HANDLE_VALUE && IdentityOf(current, identity)
             ? Outcome::Done
             : OutcomeOfFailure(::GetLastError());
}

}  // namespace horvane::win
