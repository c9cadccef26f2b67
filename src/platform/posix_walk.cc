// Where a link's text leads, resolved one part at a time, so that every
// link on the way is seen and its owner known: the kernel, resolving the
// whole text, would follow links that another user made on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "path_buffer.h"
#include "platform/posix_backend.h"

namespace horvane::win::posix {
namespace {

// As many links, the first one too, as the kernel follows before ELOOP.
constexpr int MaxLinks = 40;

}  // namespace

Descriptor WalkLinkText(int dirFd, const char* text, uid_t linkOwner, LinkTarget* link,
                        struct stat* st, bool* mayFollow) {
  char rest[PathBufferSize], spliced[PathBufferSize];
  std::size_t length = std::strlen(text);
  if (length >= sizeof rest) {
    errno = ENAMETOOLONG;
    return Descriptor();
  }
  std::memcpy(rest, text, length + 1);
  link->parent.Close();
  std::strcpy(link->last, ".");
  uid_t owners[MaxLinks] = {linkOwner};
  int links = 1;
  Descriptor here;  // the part resolved last; empty: dirFd
  // Only where a text begins does a slash mean the root.
  bool textBegins = true, atRoot = false;
  for (char* at = rest;;) {
    if (textBegins && *at == '/') {
      here = Descriptor(sys::Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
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
    Descriptor part(
        sys::Openat(here.Valid() ? here.Get() : dirFd, at, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat ps;
    if (!part.Valid() || sys::Fstat(part.Get(), &ps) != 0) return Descriptor();
    if (!S_ISLNK(ps.st_mode)) {
      if (directoryOnly && !S_ISDIR(ps.st_mode)) {
        errno = ENOTDIR;
        return Descriptor();
      }
      // The last part so far, and the directory it is in.
      if (std::strlen(at) >= sizeof link->last) {
        errno = ENAMETOOLONG;
        return Descriptor();
      }
      std::strcpy(link->last, at);
      link->parent = std::move(here);
      here = std::move(part);
      atRoot = false;
      at = next;
      continue;
    }
    at = next;
    // The link's text, then what was left after it, the slash too.
    if (links == MaxLinks) {
      errno = ELOOP;
      return Descriptor();
    }
    owners[links++] = ps.st_uid;
    errno = 0;
    ssize_t n = sys::Readlinkat(part.Get(), "", spliced, sizeof spliced);
    std::size_t slash = directoryOnly ? 1 : 0, left = std::strlen(at);
    if (n < 0 || static_cast<std::size_t>(n) + slash + left >= sizeof spliced) {
      if (errno == 0) errno = ENAMETOOLONG;
      return Descriptor();
    }
    std::size_t head = static_cast<std::size_t>(n) + slash;
    if (slash) spliced[n] = '/';
    std::memcpy(spliced + head, at, left + 1);
    std::memcpy(rest, spliced, head + left + 1);
    at = rest;
    textBegins = true;
  }
  if (!here.Valid()) here = Descriptor(sys::Openat(dirFd, ".", O_PATH | O_CLOEXEC));
  if (!here.Valid() || sys::Fstat(here.Get(), st) != 0) return Descriptor();
  // A way that ends at the root ends in no directory's entry: its last part
  // is the root's own ".".
  if (atRoot) {
    link->parent = Descriptor(sys::Fcntl(here.Get(), F_DUPFD_CLOEXEC, 0));
    if (!link->parent.Valid()) return Descriptor();
    std::strcpy(link->last, ".");
  }
  *mayFollow = true;
  for (int i = 0; i < links; ++i)
    *mayFollow =
        *mayFollow && (owners[i] == RunningUser() || owners[i] == 0 || owners[i] == st->st_uid);
  return here;
}

}  // namespace horvane::win::posix
