// A symbolic link's way, walked part by part, and an object opened again as
// the very one that was checked: through /proc where it may be trusted.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"
#include "platform/seam.h"

namespace horvane::win::posix {

// A symbolic link that passed its check: its text, read from the link
// object that was checked, the identity of what the text led to, and the
// last part of the way there: the directory it is in (empty for the
// listed one) and its name there.
struct LinkTarget {
  Descriptor parent;  // closed for every entry: ahead of the buffers
  dev_t dev;
  ino_t ino;
  char text[4096];
  char last[NameBufferSize];
};

// Where the text of a link, `text`, in the directory `dirFd`, owned by
// `linkOwner`, leads (or a path that the running user typed): each part
// opened O_PATH, without following it, from the one before, and each link
// on the way read and resolved in its turn, as the kernel reads a path:
// slashes in a row are one, only a text that begins with one begins at the
// root, and a part followed by one must be a directory. The result is the
// O_PATH descriptor of what it leads to, described in *st, with the last
// part of the way in link->parent and link->last.
//
// *mayFollow tells whether every link on the way, the first one too, is
// owned by the owner of what it leads to, or by the running user or root
// where neither it nor any link before it lies in a directory that others
// may write (`carefulFirst` says so of the first one's); and whether no
// link on the way, after the first, may have been moved or hard-linked
// where it lies by another writer (the caller asks that of the first).
// Empty, with its error, where it leads nowhere.
Opened WalkLinkText(int dirFd, const char* text, uid_t linkOwner, bool carefulFirst,
                    LinkTarget* link, struct stat* st, bool* mayFollow);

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
