// Who serves a mount: on FUSE, owners and modes are its server's word.
#pragma once

#include <sys/types.h>

namespace horvane::win::posix {

// What a device's mount says of who may be believed about its owners.
enum class Server {
  Kernel,   // a file system of the kernel's, or FUSE served by the running user or root
  Another,  // FUSE served by another user, named by *user
  Unknown,  // FUSE, served by a user that cannot be told: taken as another's
};

// What is kept of a device's mount for the run.
struct Mount {
  Server server;
  uid_t user;
};

// Who serves the device `dev` that the directory open as `fd` (AT_FDCWD
// too) is on: told once a device, by fstatfs(2), and for FUSE by the
// mount's user_id= in /proc/self/mountinfo, read only where /proc is the
// kernel's own. A device whose kind cannot be told is Unknown, and asked
// again at the next directory; so is a FUSE mount whose mountinfo could
// not be read for want of descriptors or memory.
Server ServerOf(int fd, dev_t dev, uid_t* user);

// Who serves device `dev`, as the mountinfo open as `fd` tells it, read up
// to the device's line: Unknown where no line names the device, or where a
// line too long to read (4,096 bytes and more) comes before it. *error is
// the errno of a read that failed, or 0.
Server ServerInMountInfo(int fd, dev_t dev, uid_t* user, int* error);

// Whether `line`, one line of /proc/self/mountinfo, is a mount of device
// `major`:`minor`; if so, *server tells who serves it: Kernel for a mount
// of another kind than FUSE, else by its user_id=, in *user, and Unknown
// where it has none that can be read.
bool ServerInMountLine(const char* line, unsigned major, unsigned minor, Server* server,
                       uid_t* user);

}  // namespace horvane::win::posix
