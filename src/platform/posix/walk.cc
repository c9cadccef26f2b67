// Where a link's text leads, resolved one part at a time, so that every
// link on the way is seen and its owner known: the kernel, resolving the
// whole text, would follow links that another user made on the way.
#include "platform/posix/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "path_buffer.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/trust.h"

namespace horvane::win::posix {
namespace {

// As many links, the first one too, as the kernel follows before ELOOP.
constexpr int MaxLinks = 40;

// Who may write the directory open as `fd` (AT_FDCWD too), which a link on
// a way lies in; one that cannot be told is taken as anyone's.
DirectoryTrust TrustOfWayPart(int fd) {
  struct stat st;
  if (sys::Fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) return DirectoryTrust{};
  return TrustOf(fd, st);
}

}  // namespace

Opened WalkLinkText(int dirFd, const char* text, uid_t linkOwner, bool carefulFirst,
                    LinkTarget* link, struct stat* st, bool* mayFollow) {
  char rest[PathBufferSize], spliced[PathBufferSize];
  std::size_t length = std::strlen(text);
  // An empty text leads nowhere, as the kernel reads it; a FUSE server may
  // give one.
  if (length == 0) return NotOpened(ENOENT);
  if (length >= sizeof rest) return NotOpened(ENAMETOOLONG);
  std::memcpy(rest, text, length + 1);
  link->parent.Close();
  std::strcpy(link->last, ".");
  uid_t owners[MaxLinks] = {linkOwner};
  // How many links, from the first, are root's or the running user's to
  // lead anywhere: those before the first that lies in a directory that
  // others may write.
  int exempt = carefulFirst ? 0 : MaxLinks;
  bool movedIn = false;
  int links = 1;
  Opened here;  // the part resolved last; empty: dirFd
  // Only where a text begins does a slash mean the root.
  bool textBegins = true, atRoot = false;
  for (char* at = rest;;) {
    if (textBegins && *at == '/') {
      here = OpenedFrom(sys::Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!here.Valid()) return here;
      atRoot = true;
    }
    textBegins = false;
    while (*at == '/') ++at;
    if (!*at) break;
    char* end = at + std::strcspn(at, "/");
    bool directoryOnly = *end == '/';
    char* next = directoryOnly ? end + 1 : end;
    *end = '\0';
    if (std::strcmp(at, ".") == 0) {
      at = next;
      continue;
    }
    Opened part = OpenedFrom(
        sys::Openat(here.Valid() ? here.fd.Get() : dirFd, at, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!part.Valid()) return part;
    struct stat ps;
    if (sys::Fstat(part.fd.Get(), &ps) != 0) return NotOpened(errno);
    if (!S_ISLNK(ps.st_mode)) {
      if (directoryOnly && !S_ISDIR(ps.st_mode)) return NotOpened(ENOTDIR);
      // The last part so far, and the directory it is in.
      if (std::strlen(at) >= sizeof link->last) return NotOpened(ENAMETOOLONG);
      std::strcpy(link->last, at);
      link->parent = std::move(here.fd);
      here = std::move(part);
      atRoot = false;
      at = next;
      continue;
    }
    at = next;
    // The link's text, then what was left after it, the slash too.
    if (links == MaxLinks) return NotOpened(ELOOP);
    DirectoryTrust lies = TrustOfWayPart(here.Valid() ? here.fd.Get() : dirFd);
    movedIn = movedIn || lies.MayBeMovedIn(ps);
    owners[links] = lies.OwnerOfLink(ps);
    if (lies.OthersMayWrite() && exempt > links) exempt = links;
    ++links;
    ssize_t n = sys::Readlinkat(part.fd.Get(), "", spliced, sizeof spliced);
    if (n < 0) return NotOpened(errno);
    if (n == 0) return NotOpened(ENOENT);
    std::size_t slash = directoryOnly ? 1 : 0, left = std::strlen(at);
    if (static_cast<std::size_t>(n) + slash + left >= sizeof spliced)
      return NotOpened(ENAMETOOLONG);
    std::size_t head = static_cast<std::size_t>(n) + slash;
    if (slash) spliced[n] = '/';
    std::memcpy(spliced + head, at, left + 1);
    std::memcpy(rest, spliced, head + left + 1);
    at = rest;
    textBegins = true;
  }
  if (!here.Valid()) here = OpenedFrom(sys::Openat(dirFd, ".", O_PATH | O_CLOEXEC));
  if (!here.Valid()) return here;
  if (sys::Fstat(here.fd.Get(), st) != 0) return NotOpened(errno);
  // A way that ends at the root ends in no directory's entry: its last part
  // is the root's own ".".
  if (atRoot) {
    Opened parent = OpenedFrom(sys::Fcntl(here.fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!parent.Valid()) return parent;
    link->parent = std::move(parent.fd);
    std::strcpy(link->last, ".");
  }
  *mayFollow = !movedIn;
  for (int i = 0; i < links; ++i)
    *mayFollow = *mayFollow && (owners[i] == st->st_uid ||
                                (i < exempt && (owners[i] == RunningUser() || owners[i] == 0)));
  return here;
}

}  // namespace horvane::win::posix
