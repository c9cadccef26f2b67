// An entry of a listing, looked at and checked in the way that the trust of
// its directory asks for.
#pragma once

#include <sys/types.h>

#include "platform/posix/descriptor.h"
#include "platform/posix/trust.h"
#include "platform/posix/walk.h"
#include "platform/seam.h"

namespace horvane::win::posix {

// An entry that a search reported, as its check found it, for the call that
// acts on it next: CreateFileA takes a regular file's descriptor, opened for
// the check, so that the file re-timed is the very object the check
// described; EnterListedDirectory enters a directory as what the check found.
struct CheckedEntry {
  enum class Kind {
    None,             // nothing to act on: a FIFO, a socket, a device
    Refused,          // a link that may not be followed, or a possible hard link: skipped
    File,             // `file` is the regular file, or empty for `error`
    Directory,        // a directory in the listed one, entered as that name
    LinkedDirectory,  // `file` is the O_PATH of a link's target directory
  };
  // What every entry reads and resets sits together, ahead of the buffers.
  Kind kind = Kind::None;
  Descriptor file;
  int error = 0;
  // For a File: its device, and whether that keeps a creation time to set.
  dev_t device = 0;
  bool creation = false;
  FileStamp lastWrite{};  // read from `file` itself
  char name[NameBufferSize] = "";
  LinkTarget link;  // for a link's target
  // Nothing to act on, and nothing open: the name, the descriptor and the
  // link's directory go; the rest is set anew by the next check.
  void Forget() {
    kind = Kind::None;
    creation = false;
    file.Close();
    name[0] = '\0';
    link.parent.Close();
  }
};

// How CheckEntry found an entry.
enum class EntryCheck {
  Report,      // *data describes it
  Gone,        // not there any more: not to be reported at all
  Unreachable  // not told for want of descriptors or memory: the listing fails
};

// Fills the record for one directory entry of type `type` (a readdir d_type,
// DT_UNKNOWN where the file system gives none) and checks it into `checked`,
// in the way that the trust of its directory (`where`) asks for.
EntryCheck CheckEntry(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
                      CheckedEntry* checked, const DirectoryTrust& where);

}  // namespace horvane::win::posix
