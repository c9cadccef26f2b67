// The seam over the operating system. Every file and time operation of the
// program goes through the calls below, and each backend (POSIX or Windows)
// implements all of them. A call that behaves as the Windows call of its
// name keeps that name; the others are ours, and their contract is here.
//
// Names, patterns and directories are byte strings in the program's own
// encoding: the bytes of the file system on POSIX, UTF-8 on Windows.
#pragma once

#include <cstdint>

#include "file_times.h"

namespace horvane::win {

using BOOL = int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;

// Each kind of handle has a type of its own, so that a search, a hold and a
// file cannot be passed for one another. Each backend defines the objects.
struct SearchObject;
struct HoldObject;
struct FileObject;
using SearchHandle = SearchObject*;
using HoldHandle = HoldObject*;
using FileHandle = FileObject*;

// All bits set, as the kernel spells a failed open or search: a value of
// every kind of handle.
struct InvalidHandleValue {
  template <typename Object>
  operator Object*() const {
    return reinterpret_cast<Object*>(~std::uintptr_t{0});
  }
};
inline const InvalidHandleValue InvalidHandle{};
template <typename Object>
bool operator==(Object* handle, InvalidHandleValue invalid) {
  return handle == static_cast<Object*>(invalid);
}
template <typename Object>
bool operator!=(Object* handle, InvalidHandleValue invalid) {
  return !(handle == invalid);
}

// Bytes of a bare name, terminator included.
constexpr DWORD NameBufferSize = 1024;

constexpr DWORD GenericWrite = 0x40000000;
constexpr DWORD OpenExisting = 3;

constexpr DWORD AttributeReadOnly = 0x1;
constexpr DWORD AttributeHidden = 0x2;
constexpr DWORD AttributeSystem = 0x4;
constexpr DWORD AttributeDirectory = 0x10;
constexpr DWORD AttributeArchive = 0x20;
constexpr DWORD AttributeNormal = 0x80;
constexpr DWORD AttributeTemporary = 0x100;

// Ours: what an entry's attributes leave unsaid of why it is skipped.
// POSIX reports as a system file every entry it will not open: NotRegular
// for a FIFO, a socket or a device; LinkNotFollowed for a link that may not
// be followed; MayBeLinkedIn for a file that a writer of its directory other
// than the running user may have hard-linked there. Windows says None.
enum class EntryNote : unsigned char { None, NotRegular, LinkNotFollowed, MayBeLinkedIn };

// One entry of a directory search: only the fields the scan reads.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FileStamp ftLastWriteTime;  // UTC
  EntryNote note;
  char cFileName[NameBufferSize];
};

// Ours: sets up the process before the first call: its locale's character
// type (never more: counts stay ASCII decimal), signals, and the standard
// streams.
void PrepareProcess();

// Ours: true where names, patterns and directories reach the program as
// UTF-8 (Windows), false where they are the file system's own bytes (POSIX).
bool NamesAreUtf8();

// Ours: the arguments the program was started with, as byte strings in the
// program's own encoding, given main's argc and argv: argv itself on POSIX;
// on Windows the command line as the system splits it, in UTF-8, kept for
// the whole run. Updates *argc to match.
const char* const* ProgramArguments(int* argc, char** argv);

// Ours: writes a text given as code page 932 bytes to standard output
// (stream 1) or standard error (stream 2). A pipe or a file gets exactly
// those bytes. A terminal or console gets them in a form it can show, where
// the system can tell how: UTF-8 for a terminal whose locale is UTF-8 on
// POSIX, UTF-16 for any console on Windows.
bool WriteText(int stream, const char* cp932);

// Ours: writes one line to stream 1 or 2: `plain`, ASCII, as it is, then
// `name` (a name or a path) in the program's own encoding, then the line's
// end. A pipe or a file gets exactly those bytes. A terminal or console
// gets the name in its own characters, with every control character and
// every byte that does not decode written as an escape, as ls -b writes
// them: \n, \t, \ooo (octal) for a byte; on POSIX, a backslash too, as \\.
bool WriteLine(int stream, const char* plain, const char* name);

// As Windows': why the last call of the seam that failed did, read at once
// after it: errno on POSIX, the last-error value on Windows. A call fails
// where it returns FALSE or an invalid handle, or an Outcome other than
// Done; 0 where no reason is known.
DWORD GetLastError();

// Ours: the error as plain English words, in ASCII ("in use by another
// process"), for a person to read.
const char* DescribeError(DWORD error);

// The current directory is the one against which every bare name given to
// the seam resolves. Both backends keep it themselves (a descriptor on
// POSIX, a handle and a path on Windows) and never move the process's own,
// so that a change costs no more than the directory's open. Unlike their
// namesakes, GetCurrentDirectoryA tells only the directory the process
// started in (0 on POSIX once SetCurrentDirectoryA has moved it), and
// SetCurrentDirectoryA follows a link on the way only where the rule for
// links would follow a listed one.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer);
BOOL SetCurrentDirectoryA(const char* lpPathName);

// Ours: how one of our calls went, and what its caller is to make of it.
// PassOver: the object may not be reached (no permission, or a link that
// may not be followed) or is no longer there as it was found (gone, or no
// longer a directory: replaced by a link, say). Stop: the call failed for a
// reason that says nothing of the object itself (no descriptors, handles
// or memory; an I/O error), so that going on would leave out whatever it
// could not reach.
enum class Outcome { Done, PassOver, Stop };

// Ours: makes current the subdirectory that the search listing the current
// directory reported as `lpName`, as that very entry and never as a path:
// a name that is not one component is passed over (on Windows one that
// holds "\", "/" or ":", as the file systems of wine, Samba or a network
// share can show; on POSIX one that holds "/"), and so, on POSIX, is a link
// swapped in for a directory, or one whose owner may not lead there. SetCurrentDirectoryA reads its
// path as cd would.
Outcome EnterListedDirectory(const char* lpName);
// Ours: how many directories below the one SetCurrentDirectoryA set a
// backend has room to enter, at the least; one more may end with Stop.
constexpr int DirectoriesEnteredAtMost = 8;

// Ours: a way back to the exact directory that is current now, even after
// entering a subdirectory through a link, where ".." leads elsewhere; *held
// is set where the outcome is Done. ReturnToHeldDirectory makes it current
// again and releases the hold, which ReleaseHeldDirectory does alone. Both
// release it whatever they report. A hold is good only while nothing but
// EnterListedDirectory and a return to a hold taken since has moved the
// current directory.
Outcome HoldCurrentDirectory(HoldHandle* held);
BOOL ReturnToHeldDirectory(HoldHandle hHeld);
void ReleaseHeldDirectory(HoldHandle hHeld);

// Ours: which directory is current, the same however it was reached (by
// any path or link): the device and inode on POSIX, the volume serial
// number and file index on Windows; *identity is set where the outcome is
// Done. Some volumes report a serial number of 0 (every mount but ext4
// under wine) or file indexes of 0 (some servers), and then one identity
// stands for many directories.
struct DirectoryIdentity {
  std::uint64_t volume;
  std::uint64_t index;
  bool TellsApart() const { return volume != 0 && index != 0; }
  bool operator==(const DirectoryIdentity& o) const {
    return volume == o.volume && index == o.index;
  }
};
Outcome IdentifyCurrentDirectory(DirectoryIdentity* identity);

// The search may pass over "." and "..", as Windows does in a drive's
// root; where they are all that the key matches, it reports at least one of
// them. FindClose ends the search whatever it reports.
inline bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
SearchHandle FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindNextFileA(SearchHandle hFindFile, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindClose(SearchHandle hFindFile);

// Ours: how the listing of a search whose FindNextFileA returned FALSE
// ended: Done where it came to its end (ERROR_NO_MORE_FILES), Stop where it
// failed, so that the entries after the failure were never reported.
Outcome ListingEnd(SearchHandle hFindFile);
// Ours: whether the directory that hFindFile lists has gone since it was
// entered (removed, or on Windows waiting to be deleted): it has come to its
// end, and nothing more in it is there to be counted. Asked where a listed
// name could not be opened.
bool ListedDirectoryIsGone(SearchHandle hFindFile);

// Only an existing file is opened, never created or truncated. With share
// mode 0 the open fails while another process has the file open: on
// Windows whatever it opened the file for; on POSIX as far as a write lease
// can tell, or where leases are not offered an exclusive flock, which sees
// only other holders of a flock, and where neither is offered, nothing.
FileHandle CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* lpSecurityAttributes, DWORD dwCreationDisposition,
                       DWORD dwFlagsAndAttributes, FileHandle hTemplateFile);
// Where a creation time cannot be set, the first time is ignored. On Windows
// a time of 0 fails: the system would take it to mean "leave unchanged".
BOOL SetFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime);
// Ours: whether SetFileTime with these times would succeed on hFile, told
// without setting anything, from what the system grants the handle and
// says of the file: its owner against the running user's rights, a file
// system mounted read-only, an immutable or append-only file. A failure that
// the system tells only by trying (an I/O error, a server's refusal) is not
// foreseen. Fails as SetFileTime would, last error included, and its
// faults are SetFileTime's.
BOOL CheckFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                   const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime);
// Ours: the last write time of the object that hFile opened, as read from
// it when CreateFileA opened it, never from a listing: the file that took
// a listed name since it was listed is timed by its own.
FileStamp WriteTimeOfOpened(FileHandle hFile);
// A failing CloseHandle still releases the file, as close(2) does.
BOOL CloseHandle(FileHandle hObject);

// Ours: what to make of a file's own local time, on its own date.
using DecideFn = TimeDecision (*)(const LocalTime& own, const void* rule);

// Ours: this file's last write, moved to the decided time of day on its own
// local date. The local date and time are those of the zone's rules in force
// at `lastWrite`. The new local time goes back to UTC with the file's own
// offset where that offset holds for it, so that a time kept in the hour
// that repeats when summer time ends returns to its own instant. Otherwise
// it takes the offset in force then; a local time the clocks jump over moves
// forward by the jump, unless that leaves the date, and then back.
// *countsAsSkipped is the decision's; *movedLocal, where given, the local
// time that *moved is, jump included. False, with nothing decided, when an
// instant lies outside the years 1601 to 30827.
bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped, LocalTime* movedLocal = nullptr);

// One fault table over every call above, for tests: the nth call from now
// of the chosen one fails (n = 1 is the very next call; 0 disarms), as the
// system would report it, with `error` as its errno or last-error value;
// with `persist`, so does every call after it. FileLease is the share check
// inside CreateFileA: failing, it makes the open behave as on a file system
// without leases.
enum class Fault {
  WriteText,
  GetCurrentDirectory,
  SetCurrentDirectory,
  EnterListedDirectory,
  HoldCurrentDirectory,
  ReturnToHeldDirectory,
  IdentifyCurrentDirectory,
  FindFirstFile,
  FindNextFile,
  FindClose,
  CreateFile,
  FileLease,
  SetFileTime,
  CloseHandle,
  MoveWithinLocalDate,
  WriteLine,
  Count
};
void InjectFault(Fault which, int nth, int error = 0, bool persist = false);
// Whether a call of `which` has failed since the fault was armed.
bool FaultReached(Fault which);
// The fault of that name ("SetFileTime"...); false for none.
bool FaultNamed(const char* name, Fault* which);
const char* NameOfFault(Fault which);

}  // namespace horvane::win
