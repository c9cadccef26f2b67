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

// Identities told by final path have a volume above every serial number's
// 32 bits, so that they meet no identity the system tells.
constexpr std::uint64_t ByFinalPath = std::uint64_t{1} << 32;

// Where a volume's serial number or a file index is 0, the one identity
// would stand for many directories: the directory's final path tells it
// instead, numbered in the order first seen. Where that cannot be told
// either, it stays as the system told it.
void TellApartByPath(::HANDLE dir, DirectoryIdentity* identity) {
  std::wstring path = windows::FinalPathOf(dir);
  if (path.empty()) return;
  auto seen = run.byFinalPath.emplace(std::move(path), run.byFinalPath.size() + 1);
  *identity = {ByFinalPath, seen.first->second};
}

// The volume's serial number and the file index, each asked of the handle
// alone: wine's GetFileInformationByHandle asks for the name too, which a
// rename of a directory above fails, and so does wine's volume query; a
// serial number that cannot be told is taken as 0, which tells nothing.
bool IdentityOf(::HANDLE dir, DirectoryIdentity* identity) {
  ::DWORD serial;
  std::uint64_t index;
  if (DWORD error = windows::ReadIndex(dir, &index)) {
    ::SetLastError(error);
    return false;
  }
  if (!::GetVolumeInformationByHandleW(dir, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    serial = 0;
  *identity = {serial, index};
  if (!identity->TellsApart()) TellApartByPath(dir, identity);
  return true;
}

// Whether a fresh listing of `dir` finds nothing in it but "." and "..".
// One is asked at a time, so one buffer serves them all.
bool NothingLeftIn(::HANDLE dir) {
  static windows::ListingBuffer records;
  OwnedHandle listing(windows::OpenListing(dir));
  DWORD error = listing.Valid() ? records.Fill(listing.Get(), L"*") : ERROR_INVALID_HANDLE;
  for (windows::ListedRecord r; error == 0; error = records.Fill(listing.Get(), nullptr))
    while (records.Next(&r))
      if (!windows::IsDot(r)) return false;
  return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND;
}

// Whether the directory's own final path still leads to it; one that
// cannot be told leads nowhere.
bool FoundAtFinalPath(::HANDLE dir) {
  std::wstring path = windows::FinalPathOf(dir);
  OwnedHandle again(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::uint64_t held, found;
  return again.Valid() && windows::ReadIndex(dir, &held) == 0 &&
         windows::ReadIndex(again.Get(), &found) == 0 && held == found;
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

// Wine tells neither of a directory removed on the Linux side, where it
// keeps its one link: there it has gone where nothing is left in it and
// its own final path leads elsewhere or nowhere.
bool IsGone(::HANDLE dir) {
  std::uint32_t links;
  bool pending;
  if (ReadLinks(dir, &links, &pending) && (pending || links == 0)) return true;
  return NothingLeftIn(dir) && !FoundAtFinalPath(dir);
}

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
