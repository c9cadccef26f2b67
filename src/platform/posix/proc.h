// /proc as a way to open a descriptor of ours again as that very object,
// where it may be trusted to be, and a link's target opened again.
#pragma once

#include <sys/stat.h>

#include "platform/posix/descriptor.h"
#include "platform/posix/walk.h"

namespace horvane::win::posix {

// A link's target opened again with `flags`, as the very object its check
// found: through /proc where that is the kernel's own, else by the last
// part of its way, followed no further, and refused (ESTALE) if it is
// another object. The caller opens a file so only where nobody else may
// write the directory it is in: another object could be put in its place,
// and opening a device or a FIFO has effects of its own.
// `target` is the target's O_PATH descriptor; *st receives what was opened.
Opened Reopen(int dirFd, const Descriptor& target, const LinkTarget& link, int flags,
              struct stat* st);

// Whether /proc is the kernel's process file system and /proc/self this
// process, so that a descriptor of ours looked up through it is that very
// object: asked once, but for Unknown, which running out of descriptors or
// memory gives (*error tells which), and which is asked again next time.
enum class ProcTrust { Trusted, Untrusted, Unknown };
ProcTrust TrustInProc(int* error = nullptr);
// `object` opened again with `flags` through the trusted /proc, as that
// very object, by its number alone.
Opened OpenThroughProc(const Descriptor& object, int flags);
// This process's own /proc/self/mountinfo, opened to read through the
// trusted /proc; EACCES where /proc is not to be trusted.
Opened OpenOwnMountInfo();

}  // namespace horvane::win::posix
