// Who serves a mount. The kernel checks a FUSE mount's owners and modes
// only as its server reports them (or not at all, without
// default_permissions): a user who serves one can say that her links and
// directories are root's.
#include "platform/posix/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/proc.h"
#include "platform/posix/reasons.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/trust.h"

namespace horvane::win::posix {
namespace {

constexpr long FuseSuperMagic = 0x65735546;

// The field at `*at`, ended there by a NUL, with `*at` moved past it; null
// at the line's end. The kernel puts one space between fields, and writes
// a space within one as \040.
char* NextField(char** at) {
  char* p = *at;
  if (!*p) return nullptr;
  char* end = p + std::strcspn(p, " ");
  if (*end) *end++ = '\0';
  *at = end;
  return p;
}

}  // namespace

Server ServerInMountInfo(int fd, dev_t dev, uid_t* user, int* error) {
  *user = static_cast<uid_t>(-1);
  *error = 0;
  static char chunk[4096], line[4096];
  std::size_t length = 0;
  bool tooLong = false;
  for (;;) {
    ssize_t n = sys::Read(fd, chunk, sizeof chunk);
    if (n < 0) *error = errno;
    if (n <= 0) return Server::Unknown;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\n') {
        tooLong = tooLong || length + 1 == sizeof line;
        if (!tooLong) line[length++] = chunk[i];
        continue;
      }
      line[length] = '\0';
      Server server;
      if (tooLong) return Server::Unknown;
      if (ServerInMountLine(line, major(dev), minor(dev), &server, user)) return server;
      length = 0;
    }
  }
}

bool ServerInMountLine(const char* text, unsigned major, unsigned minor, Server* server,
                       uid_t* user) {
  *user = static_cast<uid_t>(-1);
  *server = Server::Unknown;
  char line[4096];
  if (std::strlen(text) >= sizeof line) return false;
  std::strcpy(line, text);
  char* at = line;
  NextField(&at);  // the mount's id
  NextField(&at);  // its parent's
  char* device = NextField(&at);
  if (!device) return false;
  char* end;
  unsigned long ma = std::strtoul(device, &end, 10);
  if (*end != ':' || ma != major) return false;
  unsigned long mi = std::strtoul(end + 1, &end, 10);
  if (*end || mi != minor) return false;
  // Optional fields, then "-", the file system's type, its source, and the
  // options of its superblock.
  char* field;
  while ((field = NextField(&at)) && std::strcmp(field, "-") != 0) {
  }
  char* type = field ? NextField(&at) : nullptr;
  char* options = type && NextField(&at) ? NextField(&at) : nullptr;
  if (!type) return true;
  if (std::strcmp(type, "fuse") != 0 && std::strcmp(type, "fuseblk") != 0 &&
      std::strncmp(type, "fuse.", 5) != 0) {
    *server = Server::Kernel;
    return true;
  }
  for (char* option = options; option && *option;) {
    char* next = option + std::strcspn(option, ",");
    if (*next) *next++ = '\0';
    if (std::strncmp(option, "user_id=", 8) == 0) {
      unsigned long id = std::strtoul(option + 8, &end, 10);
      if (*end || option[8] == '\0' || id >= static_cast<uid_t>(-1)) return true;
      *user = static_cast<uid_t>(id);
      *server = *user == RunningUser() || *user == 0 ? Server::Kernel : Server::Another;
      return true;
    }
    option = next;
  }
  return true;
}

Server ServerOf(int fd, dev_t dev, uid_t* user) {
  *user = static_cast<uid_t>(-1);
  if (const Mount* known = run.mounts.Find(dev)) {
    *user = known->user;
    return known->server;
  }
  Opened here;
  if (fd == AT_FDCWD) {
    here = OpenedFrom(sys::Openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here.Valid()) return Server::Unknown;
    fd = here.fd.Get();
  }
  struct statfs fs;
  if (sys::Fstatfs(fd, &fs) != 0) return Server::Unknown;
  if (static_cast<long>(fs.f_type) != FuseSuperMagic)
    return run.mounts.Keep(dev, {Server::Kernel, *user})->server;
  Opened info = OpenOwnMountInfo();
  int error = info.error;
  Server server = Server::Unknown;
  if (info.Valid()) server = ServerInMountInfo(info.fd.Get(), dev, user, &error);
  // Where descriptors or memory ran out, or the read failed, it is asked
  // again; a /proc not to be trusted stays so for the run.
  bool remember = info.Valid() ? error == 0 : !OutOfResources(error);
  if (remember) run.mounts.Keep(dev, {server, *user});
  return server;
}

}  // namespace horvane::win::posix
