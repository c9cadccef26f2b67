// The directory search on Windows: the system's own, each entry kept with
// its wide name for the open that follows.
#include "platform/windows/search.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/windows/names.h"
#include "platform/windows/run_state.h"
#include "platform/windows/sdk.h"
#include "platform/windows_path_rules.h"

namespace horvane::win {

// A search handle: the system's, and the entry it reported last, whose wide
// name the open that follows takes, so that it needs no conversion back.
struct SearchObject {
  HANDLE h;
  ::WIN32_FIND_DATAW found;
  char narrow[NameBufferSize];  // found's name as the scan was given it
  bool failed;                  // the listing stopped short of its end
  SearchObject* outer;
};
namespace {

using windows::Faulted;
using windows::FromSdk;
using windows::InCurrent;
using windows::Narrow;
using windows::Wide;

using Search = SearchObject;
using windows::run;

bool CopyEntry(const ::WIN32_FIND_DATAW& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = static_cast<DWORD>(from.dwFileAttributes);
  to->ftLastWriteTime = FromSdk(from.ftLastWriteTime);
  to->note = EntryNote::None;
  return Narrow(from.cFileName, to->cFileName, static_cast<int>(sizeof to->cFileName));
}

}  // namespace

namespace windows {

const wchar_t* WideNameOfListed(const char* narrow) {
  return run.listing && std::strcmp(run.listing->narrow, narrow) == 0 ? run.listing->found.cFileName
                                                                      : nullptr;
}

}  // namespace windows

SearchHandle FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  std::wstring key;
  if (Faulted(Fault::FindFirstFile, ERROR_FILE_NOT_FOUND) || !Wide(lpFileName, &key))
    return InvalidHandle;
  // The key as the system reads one typed; the names that a search
  // reports stay verbatim.
  if (DWORD error = windows::ReadKey(&key)) {
    ::SetLastError(error);
    return InvalidHandle;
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
  s->failed = false;
  s->outer = run.listing;
  run.listing = s.get();
  return s.release();
}

BOOL FindNextFileA(SearchHandle s, WIN32_FIND_DATAA* lpFindFileData) {
  s->failed = true;
  if (Faulted(Fault::FindNextFile)) return FALSE;
  do {
    if (!::FindNextFileW(s->h, &s->found)) {
      s->failed = ::GetLastError() != ERROR_NO_MORE_FILES;
      return FALSE;
    }
  } while (!CopyEntry(s->found, lpFindFileData));
  std::strcpy(s->narrow, lpFindFileData->cFileName);
  s->failed = false;
  return TRUE;
}

Outcome ListingEnd(SearchHandle hFindFile) {
  return hFindFile->failed ? Outcome::Stop : Outcome::Done;
}

BOOL FindClose(SearchHandle hFindFile) {
  std::unique_ptr<Search> s(hFindFile);
  if (run.listing == s.get()) run.listing = s->outer;
  BOOL closed = ::FindClose(s->h);
  if (Faulted(Fault::FindClose)) return FALSE;
  return closed;
}

}  // namespace horvane::win
