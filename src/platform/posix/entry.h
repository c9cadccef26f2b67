// An entry of a listing, looked at and checked in the way that the trust of
// its directory asks for.
#pragma once

#include "platform/posix/levels.h"
#include "platform/posix/trust.h"
#include "platform/seam.h"

namespace horvane::win::posix {

// How Describe found an entry.
enum class Description {
  Reported,    // *data describes it
  Gone,        // not there any more: not to be reported at all
  Unreachable  // not told for want of descriptors or memory: the listing fails
};

// Fills the record for one directory entry of type `type` (a readdir d_type,
// DT_UNKNOWN where the file system gives none) and checks it into `checked`,
// in the way that the trust of its directory (`where`) asks for.
Description Describe(int dirFd, const char* name, unsigned char type, WIN32_FIND_DATAA* data,
                     CheckedEntry* checked, const DirectoryTrust& where);

// The entry that the search listing the current directory checked last,
// if it is `name`; null otherwise.
CheckedEntry* CheckedByListing(const char* name);

}  // namespace horvane::win::posix
