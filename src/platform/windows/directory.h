// The current directory as the Windows backend keeps it: a full path and
// a held handle.
#pragma once

#include <windows.h>
#include <string>

namespace horvane::win::windows {

// The current directory's full path; empty where it cannot be told.
const std::wstring& CurrentPath();
// The current directory itself, held open for as long as it is current, so
// that what is opened in it is opened in the directory entered, wherever
// it has gone; INVALID_HANDLE_VALUE, with the last error, where it cannot
// be opened.
::HANDLE CurrentDirectoryHandle();
// Whether keys are read verbatim: the directory part was typed behind \?\.
bool KeysAreVerbatim();
// Whether the directory `dir` holds has gone since it was opened: removed,
// or waiting to be deleted.
bool IsGone(::HANDLE dir);

}  // namespace horvane::win::windows
