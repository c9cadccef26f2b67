// Which failures, by errno, pass an object over and which end the run: the
// one table of them for the POSIX backend, which its fake, the model of a
// run and the whole-run sweep read too.
#pragma once

#include <cerrno>

#include "platform/seam.h"

namespace horvane::win::posix {

// What a failure with this errno makes of the object it was about.
inline Outcome OutcomeOfError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case ESTALE:  // no longer the object that was checked
      return Outcome::PassOver;
    default:
      return Outcome::Stop;
  }
}

// Whether an error says the system ran out of descriptors or memory.
inline bool OutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

}  // namespace horvane::win::posix
