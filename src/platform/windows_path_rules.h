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

// The key, read as the last part of a path, in the form Windows' own search
// hands the file system: "*.*" is every name; a "?" is DOS's, which a dot
// or the name's end also satisfies; a dot before a wildcard or at the end
// also matches the name's end; a "*" before a dot is DOS's, up to the last
// dot. The file system matches these as Windows' search would.
std::wstring DosMaskOf(const std::wstring& key);

// Whether `path`, a full path, plain or verbatim, is a drive's root, where
// Windows' search reports neither "." nor "..".
bool IsDriveRoot(const std::wstring& path);

}  // namespace horvane::win::windows
