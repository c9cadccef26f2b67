// Names across the seam: UTF-8 to UTF-16 and back, verbatim paths, and a
// key as the system reads it.
#pragma once

#include <windows.h>
#include <string>

#include "platform/seam.h"

namespace horvane::win::windows {

// Names cross the seam as UTF-8 and reach the system as UTF-16. A byte
// string that is not UTF-8 names nothing.
bool Wide(const char* utf8, std::wstring* wide);
// Writes the UTF-8 form of `wide` into out[size]; false when it does not fit.
bool Narrow(const wchar_t* wide, char* out, int size);
std::string Utf8Of(const wchar_t* wide);

// A path that no Win32 path rule reinterprets: a trailing dot or space stays,
// and a name such as NUL or aux.txt is the file of that name, not a device.
std::wstring Verbatim(const std::wstring& path);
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
// The path of the object that `h` opened as the system names it now, links
// resolved; empty where it cannot be told.
std::wstring FinalPathOf(::HANDLE h);

}  // namespace horvane::win::windows
