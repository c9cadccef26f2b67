// Opens by a name relative to a directory handle, and lists a directory
// through its handle, which Win32 has no calls for: ntdll's NtCreateFile
// with a root directory, and NtQueryDirectoryFile. ntdll is in every
// process, so it is looked up rather than linked.
#include "platform/windows/nt_open.h"

#include <winternl.h>

#include <cwchar>

namespace horvane::win::windows {
namespace {

using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                  PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using ListFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                BOOLEAN, PUNICODE_STRING, BOOLEAN);
using ErrorFn = ULONG(NTAPI*)(NTSTATUS);
using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

// FileBasicInformation, FileStandardInformation, FileInternalInformation.
constexpr ULONG BasicInformation = 4, StandardInformation = 5, InternalInformation = 6;
// Laid out as the system fills it: four 8-byte times and a 4-byte attribute word make 36 bytes,
// which alignment pads to the 40 that Query passes as the size.
struct BasicFacts {
  LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
  ULONG fileAttributes;
};
struct StandardFacts {
  LARGE_INTEGER allocationSize, endOfFile;
  ULONG numberOfLinks;
  BOOLEAN deletePending, directory;
};

// FileIdBothDirectoryInformation: every record with its file id.
constexpr ULONG IdBothDirectoryInformation = 37;
// Field order and types fix the offsets at which Next reads the system's bytes: shortName ends at
// 94, so fileId lies at 96 and fileName at 104.
struct IdBothRecord {
  ULONG nextEntryOffset;
  ULONG fileIndex;
  LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
  LARGE_INTEGER endOfFile, allocationSize;
  ULONG fileAttributes;
  ULONG fileNameLength;  // in bytes
  ULONG eaSize;
  CCHAR shortNameLength;
  WCHAR shortName[12];
  LARGE_INTEGER fileId;
  // The first character only; the rest runs on past the struct for fileNameLength bytes, with no
  // terminator.
  WCHAR fileName[1];
};

constexpr ULONG ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

::FILETIME FileTimeOf(const LARGE_INTEGER& t) {
  return {static_cast<DWORD>(t.LowPart), static_cast<DWORD>(t.HighPart)};
}

template <typename Fn>
Fn Lookup(HMODULE ntdll, const char* name) {
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)))
               : nullptr;
}

// Members initialise in the order declared, so `module` must stay ahead of the lookups and
// `complete` behind the four pointers it tests.
struct Ntdll {
  HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
  CreateFn create = Lookup<CreateFn>(module, "NtCreateFile");
  ListFn list = Lookup<ListFn>(module, "NtQueryDirectoryFile");
  ErrorFn error = Lookup<ErrorFn>(module, "RtlNtStatusToDosError");
  QueryFn query = Lookup<QueryFn>(module, "NtQueryInformationFile");
  // Every ntdll in use has them all; one without is used for nothing.
  bool complete = create && list && error && query;
  // Kept out of `complete`, as only wine's ntdll exports this name.
  bool wine = Lookup<FARPROC>(module, "wine_get_version") != nullptr;
};

const Ntdll& Calls() {
  static const Ntdll ntdll;
  return ntdll;
}

// Opens `text` in `directory`; an empty text opens the directory again.
::HANDLE Open(::HANDLE directory, UNICODE_STRING* text, ACCESS_MASK access, ULONG share,
              ULONG options) {
  const Ntdll& ntdll = Calls();
  if (!ntdll.complete) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Case-insensitive, as CreateFileW opens; the name is the one listed.
  OBJECT_ATTRIBUTES object;
  // With `directory` as the root, the name is resolved from that handle and not from the process's
  // current directory.
  InitializeObjectAttributes(&object, text, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io;
  ::HANDLE h = nullptr;
  // Synchronous I/O requires SYNCHRONIZE, and FILE_READ_ATTRIBUTES lets ReadOpened query the
  // handle whatever access the caller asked for. FILE_OPEN creates nothing: a missing name fails.
  NTSTATUS status =
      ntdll.create(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &io, nullptr, 0, share,
                   FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // Errors have the top bit set and so are negative as NTSTATUS: 0xC0000034, a name not found,
  // ends up as ERROR_FILE_NOT_FOUND.
  if (status < 0) {
    ::SetLastError(ntdll.error(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

::HANDLE OpenRelative(::HANDLE directory, const wchar_t* name, ACCESS_MASK access, ULONG share,
                      ULONG options) {
  std::size_t bytes = std::wcslen(name) * sizeof(wchar_t);
  // UNICODE_STRING counts bytes in 16 bits. 32767 characters make 0xFFFE and fit; 32768 would wrap
  // to 0, and an empty name opens the directory itself, which is also why an empty one is refused
  // here.
  if (bytes == 0 || bytes > 0xFFFE) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = text.MaximumLength = static_cast<USHORT>(bytes);
  return Open(directory, &text, access, share, options);
}

::HANDLE OpenListing(::HANDLE directory) {
  UNICODE_STRING none = {0, 0, nullptr};
  return Open(directory, &none, FILE_LIST_DIRECTORY, ShareAll, FILE_DIRECTORY_FILE);
}

DWORD ListingBuffer::Fill(::HANDLE listing, const wchar_t* mask) {
  const Ntdll& ntdll = Calls();
  // Emptied before anything can fail, so that Next after a failed fill returns false instead of
  // repeating old records.
  filled_ = next_ = 0;
  if (!ntdll.complete) return ERROR_PROC_NOT_FOUND;
  UNICODE_STRING text;
  if (mask) {
    std::size_t bytes = std::wcslen(mask) * sizeof(wchar_t);
    if (bytes == 0 || bytes > 0xFFFE) return ERROR_INVALID_NAME;
    text.Buffer = const_cast<wchar_t*>(mask);
    text.Length = text.MaximumLength = static_cast<USHORT>(bytes);
  }
  IO_STATUS_BLOCK io;
  // The mask also decides the restart: given one, the scan begins anew; with null it reads on from
  // the handle's position. The FALSE before it asks for as many records as fit, not a single one.
  NTSTATUS status =
      ntdll.list(listing, nullptr, nullptr, nullptr, &io, bytes_, sizeof bytes_,
                 IdBothDirectoryInformation, FALSE, mask ? &text : nullptr, mask ? TRUE : FALSE);
  // Tests for any nonzero status, not just negative ones; the end of the listing arrives here too,
  // as ERROR_NO_MORE_FILES.
  if (status != 0) return ntdll.error(status);
  filled_ = static_cast<ULONG>(io.Information);
  // A success that filled nothing counts as the end, or a caller that refills until Next succeeds
  // would loop forever.
  return filled_ == 0 ? ERROR_NO_MORE_FILES : 0;
}

// The records are the system's own, each whole within what it filled, as
// the system's own search takes them.
bool ListingBuffer::Next(ListedRecord* record) {
  if (next_ >= filled_) return false;
  const auto* r = reinterpret_cast<const IdBothRecord*>(bytes_ + next_);
  ULONG nameBytes = r->fileNameLength;
  // The offset counts from this record, and 0 marks the last. A record at 0 with offset 120 leads
  // to 120; a 0 there moves next_ to filled_, and the following call returns false.
  next_ = r->nextEntryOffset ? next_ + r->nextEntryOffset : filled_;
  record->attributes = r->fileAttributes;
  record->lastWrite = FileTimeOf(r->lastWriteTime);
  record->fileId = static_cast<std::uint64_t>(r->fileId.QuadPart);
  // Points into bytes_, so the name holds only until the next Fill; a caller that keeps it must
  // copy it.
  record->name = r->fileName;
  record->length = nameBytes / sizeof(WCHAR);
  return true;
}

namespace {

// Calls through the pointer unchecked: each caller tests `complete` first. `Facts` must match the
// layout that `which` selects, since its size is what the system is told.
template <typename Facts>
NTSTATUS Query(::HANDLE h, ULONG which, Facts* facts) {
  IO_STATUS_BLOCK io;
  return Calls().query(h, &io, facts, sizeof *facts, which);
}

}  // namespace

DWORD ReadOpened(::HANDLE file, OpenedFacts* facts) {
  const Ntdll& ntdll = Calls();
  if (!ntdll.complete) return ERROR_PROC_NOT_FOUND;
  BasicFacts basic;
  if (NTSTATUS status = Query(file, BasicInformation, &basic)) return ntdll.error(status);
  facts->attributes = basic.fileAttributes;
  facts->lastWrite = FileTimeOf(basic.lastWriteTime);
  // Attributes and write time are already stored by now, so on an error from here only the index
  // is left unset.
  return ReadIndex(file, &facts->index);
}

DWORD ReadIndex(::HANDLE h, std::uint64_t* index) {
  const Ntdll& ntdll = Calls();
  if (!ntdll.complete) return ERROR_PROC_NOT_FOUND;
  LARGE_INTEGER read;
  // This information class holds a single 8-byte file id, so a bare LARGE_INTEGER serves as its
  // struct.
  if (NTSTATUS status = Query(h, InternalInformation, &read)) return ntdll.error(status);
  *index = static_cast<std::uint64_t>(read.QuadPart);
  return 0;
}

bool ReadLinks(::HANDLE h, std::uint32_t* links, bool* deletePending) {
  StandardFacts standard;
  // The order matters: `complete` guards the call inside Query. On false neither output is
  // written.
  if (!Calls().complete || Query(h, StandardInformation, &standard) != 0) return false;
  *links = standard.numberOfLinks;
  *deletePending = standard.deletePending != 0;
  return true;
}

bool UnderWine() { return Calls().wine; }

}  // namespace horvane::win::windows
