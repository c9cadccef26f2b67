// Opening by a directory handle, through ntdll.
#pragma once

#include <windows.h>

namespace horvane::win::windows {

// Opens `name`, one component, in `directory` by ntdll's NtCreateFile,
// which no Win32 call offers: never through a path, so that a directory
// renamed or replaced meanwhile cannot lead the open elsewhere. `access`
// and `share` are CreateFileW's; `options` NtCreateFile's, beside
// synchronous I/O. An existing object only. INVALID_HANDLE_VALUE, with the
// status as a last error, where it fails.
::HANDLE OpenRelative(::HANDLE directory, const wchar_t* name, ACCESS_MASK access, ULONG share,
                      ULONG options);

}  // namespace horvane::win::windows
