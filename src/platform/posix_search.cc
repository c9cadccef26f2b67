// The directory search on POSIX: a streaming readdir(3) of the current
// directory, matched by fnmatch(3), each entry checked as it is reported.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/posix_backend.h"
#include "platform/terminal_text.h"

namespace horvane::win {
namespace {

using posix::CheckedEntry;
using posix::Descriptor;
using posix::Failing;

// How a search key matches a name. Most keys are "*", a literal name or
// "*" and a literal ending; those are told without fnmatch(3), which in a
// multibyte locale converts both strings to wide characters on every call.
// A literal name is looked up, not searched for.
enum class KeyKind { All, Literal, Ending, Pattern };

KeyKind KindOf(const char* key) {
  if (!std::strpbrk(key, "*?[")) return KeyKind::Literal;
  if (std::strcmp(key, "*") == 0) return KeyKind::All;
  // A byte-wise ending is a character-wise one only where no character's
  // later bytes can look like an earlier character's: single bytes, UTF-8.
  bool endingIsExact = MB_CUR_MAX == 1 || LocaleIsUtf8();
  if (endingIsExact && key[0] == '*' && !std::strpbrk(key + 1, "*?[")) return KeyKind::Ending;
  return KeyKind::Pattern;
}

// The run refuses a pattern of this many bytes or more.
constexpr std::size_t PathBufferBytes = 4096;

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A search handle. It owns the stream of the directory it lists; a literal
// key's search has none, since its one entry was found by name, and owns the
// directory's descriptor instead where the current directory did. The
// searches open at once nest, each inside the one that was listing when it
// started.
struct Search {
  std::unique_ptr<DIR, CloseDir> dir;
  Descriptor literalDir;
  std::size_t keyLength;
  char key[PathBufferBytes];
  KeyKind kind;
  CheckedEntry checked;
  Search* outer;
};

// The search started last and not yet ended: the one listing the current
// directory while the scan opens its files.
Search* listing = nullptr;

bool Matches(const Search& s, const char* name) {
  switch (s.kind) {
    case KeyKind::All:
      return true;
    case KeyKind::Literal:
      return std::strcmp(s.key, name) == 0;
    case KeyKind::Ending: {
      std::size_t n = std::strlen(name), k = s.keyLength - 1;
      return n >= k && std::memcmp(name + n - k, s.key + 1, k) == 0;
    }
    case KeyKind::Pattern:
      break;
  }
  return fnmatch(s.key, name, FNM_NOESCAPE) == 0;
}

// Whether the listing that ended last came to its end, rather than failing.
bool listingComplete = true;

bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  int dirFd = dirfd(s->dir.get());
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(s->dir.get());
    if (!e) {
      listingComplete = errno == 0;
      break;
    }
    if (!Matches(*s, e->d_name)) continue;
    posix::Description d = posix::Describe(dirFd, e->d_name, e->d_type, data, &s->checked);
    if (d == posix::Description::Reported) return true;
    if (d == posix::Description::Unreachable) {
      listingComplete = false;
      break;
    }
  }
  int error = errno;
  s->checked.Forget();
  errno = error;
  return false;
}

// The current directory, as a stream: a directory just entered is listed
// through the descriptor that entered it, which the stream then owns.
DIR* OpenCurrentStream() {
  if (posix::current.Owns()) {
    Descriptor fd = posix::current.TakeOwnership();
    if (DIR* dir = fdopendir(fd.Get())) {
      fd.Release();
      return dir;
    }
    posix::current = posix::DirectoryRef::Owning(std::move(fd));
    return nullptr;
  }
  Descriptor fd(openat(posix::current.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = fd.Valid() ? fdopendir(fd.Get()) : nullptr;
  if (dir) fd.Release();
  return dir;
}

void Forget(Search* s) {
  // The current directory may be this search's descriptor; it names nothing
  // once the search is over.
  if (s->dir && !posix::current.Owns() && posix::current.Fd() == dirfd(s->dir.get()))
    posix::current = posix::DirectoryRef::Borrowing(-1);
  if (s->literalDir.Valid() && posix::current.Fd() == s->literalDir.Get())
    posix::current = posix::DirectoryRef::Owning(std::move(s->literalDir));
  if (listing == s) listing = s->outer;
}

}  // namespace

namespace posix {

CheckedEntry* CheckedByListing(const char* name) {
  if (!listing) return nullptr;
  CheckedEntry* c = &listing->checked;
  return c->at == current.Fd() && std::strcmp(c->name, name) == 0 ? c : nullptr;
}

}  // namespace posix

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Failing(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
  // A key that no path could hold matches nothing.
  std::size_t keyLength = std::strlen(lpFileName);
  if (keyLength >= PathBufferBytes) {
    errno = ENAMETOOLONG;
    return InvalidHandle;
  }
  std::unique_ptr<Search> s(new (std::nothrow) Search);
  if (!s) {
    errno = ENOMEM;
    return InvalidHandle;
  }
  s->keyLength = keyLength;
  std::memcpy(s->key, lpFileName, keyLength + 1);
  s->kind = KindOf(s->key);
  if (s->kind == KeyKind::Literal) {
    // One stat, whatever the size of the directory. The name is reported as
    // typed, which is how a file system that ignores case finds it.
    if (posix::Describe(posix::current.Fd(), lpFileName, DT_UNKNOWN, lpFindFileData, &s->checked) !=
        posix::Description::Reported)
      return InvalidHandle;
    s->literalDir = posix::current.TakeOwnership();
  } else {
    s->dir.reset(OpenCurrentStream());
    if (!s->dir || !NextMatch(s.get(), lpFindFileData)) {
      Forget(s.get());
      return InvalidHandle;
    }
  }
  s->outer = listing;
  listing = s.get();
  return s.release();
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  listingComplete = false;
  if (Failing(Fault::FindNextFile)) return false;
  Search* s = static_cast<Search*>(hFindFile);
  listingComplete = true;
  return s->dir && NextMatch(s, lpFindFileData);
}

bool ListingComplete() { return listingComplete; }

BOOL FindClose(HANDLE hFindFile) {
  std::unique_ptr<Search> s(static_cast<Search*>(hFindFile));
  Forget(s.get());
  s->checked.Forget();
  int rc = s->dir ? closedir(s->dir.release()) : 0;
  if (Failing(Fault::FindClose)) return false;
  return rc == 0;
}

}  // namespace horvane::win
