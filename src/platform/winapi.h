// The few Windows types and kernel calls the program relies on, under their
// Windows names. Each backend (POSIX or Windows) implements every call below;
// nothing else in the program includes a system header for files or times.
#pragma once

#include <cstdint>

namespace horvane::win {

using BOOL = int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using HANDLE = void*;

// All bits set, as the kernel spells a failed open or search.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD MAX_PATH = 260;

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;

// 100-nanosecond intervals since 1601-01-01 00:00:00, split in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 is Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Only the fields the scan reads.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftLastWriteTime;
  char cFileName[MAX_PATH];
};

// Not a Windows call: sets up standard output and error before the first write.
void PrepareStandardStreams();

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer);
BOOL SetCurrentDirectoryA(const char* lpPathName);

// Not Windows calls: a way back to the exact directory that is current now,
// even after entering a subdirectory through a link, where ".." leads
// elsewhere. ReturnToHeldDirectory makes it current again and releases the
// hold, which ReleaseHeldDirectory does alone.
HANDLE HoldCurrentDirectory();
BOOL ReturnToHeldDirectory(HANDLE hHeld);
void ReleaseHeldDirectory(HANDLE hHeld);

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
BOOL CloseHandle(HANDLE hObject);

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime);

// Fault injection for tests: the nth call from now of the chosen operation
// fails as the system would report it (n = 1 is the very next call; 0 disarms).
// A failing CloseHandle still releases the file, as close(2) does.
// FileLease makes the share check behave as on a file system without leases.
enum class Fault { SetFileTime, CloseHandle, FileLease, Count };
void InjectFault(Fault which, int nth);

}  // namespace horvane::win
