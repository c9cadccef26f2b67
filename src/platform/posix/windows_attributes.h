// Windows' own attributes and creation time, where a Linux file system
// keeps them.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/seam.h"

namespace horvane::win::posix {

// What a file system keeps of Windows' own for its files, where it keeps
// them as extended attributes by these names: NTFS through ntfs-3g (the
// kernel's ntfs3 documents the attributes, but not the creation time, and
// is not tested here): told once per device, on the descriptor of the first regular
// file checked there, so that other file systems pay no call a file.
//
// Adds to *attributes the read-only, hidden, system and temporary bits
// that Windows would see for the regular file open as `fd` on device `dev`,
// and sets *creation where that device keeps a creation time to set too.
// Returns 0, or the errno where they cannot be told.
int AddWindowsAttributes(int fd, dev_t dev, DWORD* attributes, bool* creation);

// What is kept of a device's answer for the run.
struct DeviceKeeps {
  bool attributes;  // Windows attributes
  bool creation;    // and a creation time that may be set
};
// Sets the creation time that device `dev` keeps for the file open as `fd`.
// Returns 0, or the errno; a device found then to offer no way to set one
// is remembered as such, and the file's other times are all there is.
int SetWindowsCreationTime(int fd, dev_t dev, std::uint64_t ticks);
// The same, setting nothing: the fsetxattr that a preview does not make,
// counted as one and failing only where one is armed to, then read as
// SetWindowsCreationTime reads its answer.
int CheckWindowsCreationTime(int fd, dev_t dev);

}  // namespace horvane::win::posix
