// A symbolic link's way, or a path that the user typed, walked part by part
// as the kernel reads it, each link on the way and its owner seen.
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

}  // namespace horvane::win::posix
