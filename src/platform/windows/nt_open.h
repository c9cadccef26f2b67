// What ntdll offers that Win32 does not: an open by a directory handle, and
// the listing of a directory through the handle that holds it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace horvane::win::windows {

// Opens `name`, one component, in `directory` by ntdll's NtCreateFile,
// which no Win32 call offers: never through a path, so that a directory
// renamed or replaced meanwhile cannot lead the open elsewhere. `access`
// and `share` are CreateFileW's; `options` NtCreateFile's, beside
// synchronous I/O. An existing object only. INVALID_HANDLE_VALUE, with the
// status as a last error, where it fails.
::HANDLE OpenRelative(::HANDLE directory, const wchar_t* name, ACCESS_MASK access, ULONG share,
                      ULONG options);
// A second handle to the very directory `directory` holds, opened from it
// with an empty name, with a listing position of its own.
::HANDLE OpenListing(::HANDLE directory);

// One entry as a listing reports it.
struct ListedRecord {
  std::uint32_t attributes;
  ::FILETIME lastWrite;
  std::uint64_t fileId;  // 0 where the file system keeps none
  const wchar_t* name;   // not terminated
  std::size_t length;    // in characters
};

inline bool IsDot(const ListedRecord& r) {
  return r.name[0] == L'.' && (r.length == 1 || (r.length == 2 && r.name[1] == L'.'));
}

// A listing's buffer of records, filled by ntdll's NtQueryDirectoryFile on
// the handle it lists.
class ListingBuffer {
 public:
  // Fills the buffer with the next records of `listing`; the first fill
  // gives the mask, which holds for the handle's whole listing, and starts
  // from the beginning. 0, ERROR_NO_MORE_FILES at the end (or
  // ERROR_FILE_NOT_FOUND where a first fill matches nothing), or the
  // status as an error.
  DWORD Fill(::HANDLE listing, const wchar_t* mask);
  // The next record of the buffer; false where it has none left.
  bool Next(ListedRecord* record);

 private:
  alignas(8) unsigned char bytes_[64 * 1024];
  ULONG filled_ = 0, next_ = 0;
};

// What a handle tells of the object it opened.
struct OpenedFacts {
  std::uint32_t attributes;
  ::FILETIME lastWrite;
  std::uint64_t index;  // its file id, as a listing gives it
};
// Those facts, read from the handle alone by ntdll's NtQueryInformationFile:
// wine's GetFileInformationByHandle asks for the file's name too, which a
// rename of its directory meanwhile fails. 0, or the status as an error.
DWORD ReadOpened(::HANDLE file, OpenedFacts* facts);
// The file index of the object `h` opened, from its handle alone. 0, or
// the status as an error.
DWORD ReadIndex(::HANDLE h, std::uint64_t* index);
// How many names link to the object `h` opened, and whether it waits to be
// deleted; false where that cannot be told.
bool ReadLinks(::HANDLE h, std::uint32_t* links, bool* deletePending);

// Whether this process runs under wine, whose search hands a key to the
// file system as it is, without the translation of Windows' own.
bool UnderWine();

}  // namespace horvane::win::windows
