// How Windows reads the paths the Windows backend hands it: pure string
// rules, kept apart so that they are tested on every platform.
#pragma once

#include <string>

namespace horvane::win::windows {

// Appends `path`, a full path, in the form that no Win32 path rule
// reinterprets: one already verbatim (\\?\) as it is; one in the device
// namespace (\\.\) in the same namespace, verbatim; a share
// \\server\share as \\?\UNC\server\share; a drive's path behind \\?\.
void AppendVerbatim(const std::wstring& path, std::wstring* out);

}  // namespace horvane::win::windows
