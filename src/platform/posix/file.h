// A file opened to set its times, on POSIX.
#pragma once

#include <sys/types.h>

#include "platform/posix/descriptor.h"

namespace horvane::win {

// A file opened to have its times set: the descriptor its check opened.
struct FileObject {
  posix::Descriptor fd;
  dev_t device;
  bool creation;        // its device keeps a creation time to set
  FileStamp lastWrite;  // as its check read it from the descriptor
};

}  // namespace horvane::win
