// The directory search on Windows: the held directory listed through a
// handle of the search's own, as the system's search lists it, each entry
// kept with its wide name and file id for the open that follows.
#include "platform/windows/search.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/windows/directory.h"
#include "platform/windows/names.h"
#include "platform/windows/nt_open.h"
#include "platform/windows/run_state.h"
#include "platform/windows/sdk.h"
#include "platform/windows_path_rules.h"

namespace horvane::win {

// A search: its own handle to the held directory and the records read
// through it, and the entry it reported last, whose wide name and id the
// open that follows takes.
struct SearchObject {
  windows::OwnedHandle listing;
  bool inRoot;  // a drive's root, where "." and ".." are not reported
  bool ended;   // the listing has come to its end
  bool failed;  // the listing stopped short of its end
  windows::ListedEntry found;
  char narrow[NameBufferSize];  // found's name as the scan was given it
  SearchObject* outer;
  windows::ListingBuffer records;
};
namespace {

using windows::Faulted;
using windows::FromSdk;
using windows::ListedRecord;
using windows::Narrow;
using windows::Wide;

using Search = SearchObject;
using windows::run;

// The next record of the listing, read on from the handle as the buffer
// runs out; false at the end, with s->failed where the listing failed. A
// directory that went meanwhile has come to its end.
bool NextRecord(Search* s, ListedRecord* r) {
  while (!s->records.Next(r)) {
    DWORD error = s->ended ? ERROR_NO_MORE_FILES : s->records.Fill(s->listing.Get(), nullptr);
    if (error == 0) continue;
    s->ended = true;
    s->failed = error != ERROR_NO_MORE_FILES && !windows::IsGone(s->listing.Get());
    ::SetLastError(error);
    return false;
  }
  return true;
}

// The next entry to report, in *data and s->found; a name too long for the
// record, or not valid UTF-16, is skipped, as if it were not there.
bool NextEntry(Search* s, WIN32_FIND_DATAA* data) {
  ListedRecord r;
  while (NextRecord(s, &r)) {
    if (s->inRoot && windows::IsDot(r)) continue;
    s->found.name.assign(r.name, r.length);
    if (!Narrow(s->found.name.c_str(), data->cFileName, static_cast<int>(sizeof data->cFileName)))
      continue;
    s->found.fileId = r.fileId;
    data->dwFileAttributes = static_cast<DWORD>(r.attributes);
    data->ftLastWriteTime = FromSdk(r.lastWrite);
    data->note = EntryNote::None;
    std::strcpy(s->narrow, data->cFileName);
    return true;
  }
  return false;
}

// A directory that went after it was entered lists nothing, not even "."
// and "..": it has come to its end with nothing in it, and is reported as
// its "." alone, which the scan passes over.
void DotAlone(Search* s, WIN32_FIND_DATAA* data) {
  s->found = {L".", 0};
  data->dwFileAttributes = AttributeDirectory;
  data->ftLastWriteTime = FileStamp{0, 0};
  data->note = EntryNote::None;
  std::strcpy(data->cFileName, ".");
  std::strcpy(s->narrow, ".");
  s->ended = true;
}

}  // namespace

namespace windows {

const ListedEntry* Listed(const char* narrow) {
  return run.listing && std::strcmp(run.listing->narrow, narrow) == 0 ? &run.listing->found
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
  // Windows' own search translates the key before the file system matches
  // it; wine's hands it on as it is.
  if (!windows::UnderWine()) key = windows::DosMaskOf(key);
  ::HANDLE held = windows::CurrentDirectoryHandle();
  if (held == INVALID_HANDLE_VALUE) return InvalidHandle;
  std::unique_ptr<Search> s(new (std::nothrow) Search);
  if (!s) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return InvalidHandle;
  }
  s->listing.Reset(windows::OpenListing(held));
  if (!s->listing.Valid()) return InvalidHandle;
  s->inRoot = windows::IsDriveRoot(windows::CurrentPath());
  // Room for any name NTFS holds, so that no entry allocates.
  s->found.name.reserve(MAX_PATH);
  s->ended = s->failed = false;
  DWORD error = s->records.Fill(s->listing.Get(), key.c_str());
  if (error == 0) {
    if (!NextEntry(s.get(), lpFindFileData)) {
      if (!s->failed) ::SetLastError(ERROR_FILE_NOT_FOUND);
      return InvalidHandle;
    }
  } else if (windows::IsGone(s->listing.Get())) {
    DotAlone(s.get(), lpFindFileData);
  } else {
    ::SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return InvalidHandle;
  }
  s->outer = run.listing;
  run.listing = s.get();
  return s.release();
}

BOOL FindNextFileA(SearchHandle s, WIN32_FIND_DATAA* lpFindFileData) {
  s->failed = true;
  if (Faulted(Fault::FindNextFile)) return FALSE;
  s->failed = false;
  return NextEntry(s, lpFindFileData);
}

Outcome ListingEnd(SearchHandle hFindFile) {
  return hFindFile->failed ? Outcome::Stop : Outcome::Done;
}

bool ListedDirectoryIsGone(SearchHandle hFindFile) {
  if (!windows::IsGone(hFindFile->listing.Get())) return false;
  hFindFile->ended = true;
  return true;
}

BOOL FindClose(SearchHandle hFindFile) {
  std::unique_ptr<Search> s(hFindFile);
  if (run.listing == s.get()) run.listing = s->outer;
  BOOL closed = ::CloseHandle(s->listing.Release());
  if (Faulted(Fault::FindClose)) return FALSE;
  return closed;
}

}  // namespace horvane::win
