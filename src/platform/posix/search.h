// The directory search on POSIX: its handle, one for each level of the way
// down, and the entry that the search of the current level checked last.
#pragma once

#include <cstddef>

#include "path_buffer.h"
#include "platform/posix/directory.h"
#include "platform/posix/entry.h"
#include "platform/posix/trust.h"
#include "platform/seam.h"

namespace horvane::win {

// How a search key matches a name. Most keys are "*", a literal name or
// "*" and a literal ending; those are told without fnmatch(3), which in a
// multibyte locale converts both strings to wide characters on every call.
// A literal name is looked up, not searched for.
enum class KeyKind { All, Literal, Ending, Pattern };

// A search handle. It lists the current level, which it borrows: the level
// outlives it, and keeps the entry checked last. A literal key's search lists
// nothing, since its one entry was found by name. A level is listed by one
// search at a time, so each has its own search, and a listing allocates
// nothing.
struct SearchObject {
  posix::Level* level;
  const posix::DirectoryTrust* where;  // the level's
  bool listedAny;                      // the listing gave an entry, matching or not
  bool matchedDot;                     // "." or ".." matched, and was passed over
  bool failed;                         // the listing stopped short of its end
  bool ended;                          // the listing has been read to its end
  KeyKind kind;
  std::size_t keyLength;
  char key[PathBufferSize];
};

namespace posix {

// The entry that the search listing the current directory checked last,
// if it is `name`; null otherwise.
CheckedEntry* CheckedByListing(const char* name);

}  // namespace posix
}  // namespace horvane::win
