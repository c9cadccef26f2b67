// The directory search on POSIX: the current directory read by getdents64
// into its level's buffer, matched by fnmatch(3), each entry checked as it
// is reported.
#include "platform/posix/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "path_buffer.h"
#include "platform/calendar.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/directory.h"
#include "platform/posix/entry.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_text.h"

namespace horvane::win {

namespace {

using posix::CheckedEntry;
using posix::Descriptor;
using posix::Faulted;

KeyKind KindOf(const char* key) {
  if (!std::strpbrk(key, "*?[")) return KeyKind::Literal;
  if (std::strcmp(key, "*") == 0) return KeyKind::All;
  // A byte-wise ending is a character-wise one only where no character's
  // later bytes can look like an earlier character's: single bytes, UTF-8.
  bool endingIsExact = MB_CUR_MAX == 1 || LocaleIsUtf8();
  if (endingIsExact && key[0] == '*' && !std::strpbrk(key + 1, "*?[")) return KeyKind::Ending;
  return KeyKind::Pattern;
}

}  // namespace

namespace {

using Search = SearchObject;

bool Matches(const Search& s, const char* name) {
  switch (s.kind) {
    case KeyKind::All:
      return true;
    case KeyKind::Ending: {
      std::size_t n = std::strlen(name), k = s.keyLength - 1;
      return n >= k && std::memcmp(name + n - k, s.key + 1, k) == 0;
    }
    case KeyKind::Literal:  // looked up by name, never listed
    case KeyKind::Pattern:
      break;
  }
  return fnmatch(s.key, name, FNM_NOESCAPE) == 0;
}

// Whether the level's directory has been removed: no name links to it.
bool IsRemoved(const posix::Level& level) {
  struct stat st;
  return level.dir.Stat(&st) == 0 && st.st_nlink == 0;
}

// The next entry that matches, checked; false at the end of the listing, or
// with s->failed where it failed or an entry could not be told.
bool NextMatch(Search* s, WIN32_FIND_DATAA* data) {
  int dirFd = s->level->dir.Fd();
  posix::Level::Entries& read = s->level->entries;
  for (;;) {
    if (read.next == read.filled) {
      ssize_t n = posix::sys::Getdents(dirFd, read.records, sizeof read.records);
      // A directory removed meanwhile is read as ENOENT: it has come to its
      // end, as readdir(3) reads it.
      if (n < 0 && errno == ENOENT && IsRemoved(*s->level)) n = 0;
      if (n <= 0) {
        s->failed = n < 0;
        s->ended = n == 0;
        break;
      }
      read.filled = static_cast<std::size_t>(n);
      read.next = 0;
    }
    const auto* e = reinterpret_cast<const struct dirent64*>(read.records + read.next);
    read.next += e->d_reclen;
    s->listedAny = true;
    if (!Matches(*s, e->d_name)) continue;
    // The scan does nothing with "." and "..": told apart here, they cost
    // no check and no trip through the scan.
    if (IsDotEntry(e->d_name)) {
      s->matchedDot = true;
      continue;
    }
    posix::EntryCheck d =
        posix::CheckEntry(dirFd, e->d_name, e->d_type, data, &s->level->checked, *s->where);
    if (d == posix::EntryCheck::Report) return true;
    if (d == posix::EntryCheck::Unreachable) {
      s->failed = true;
      break;
    }
  }
  s->level->checked.Forget();
  return false;
}

// A listing where only "." or ".." matched is reported as its "." alone,
// which the scan passes over, so that the key is seen to match. So is a
// directory removed after it was entered, which lists nothing, not even
// those two: it has come to its end with nothing in it. Only then is the
// directory itself asked about.
bool DotAlone(const Search& s, WIN32_FIND_DATAA* data) {
  if (s.failed || (!s.matchedDot && (s.listedAny || !IsRemoved(*s.level)))) return false;
  data->dwFileAttributes = AttributeDirectory;
  data->ftLastWriteTime = StampOf(0);
  data->note = EntryNote::None;
  std::strcpy(data->cFileName, ".");
  return true;
}

}  // namespace

namespace posix {

CheckedEntry* CheckedByListing(const char* name) {
  Level& level = CurrentLevel();
  CheckedEntry* c = &level.checked;
  return level.listed && std::strcmp(c->name, name) == 0 ? c : nullptr;
}

}  // namespace posix

// One search at a time lists a level: a second would take the entry the
// first one checked.
SearchHandle FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (Faulted(Fault::FindFirstFile, ENOENT)) return InvalidHandle;
  posix::Level& level = posix::CurrentLevel();
  // A key that no path could hold matches nothing.
  std::size_t keyLength = std::strlen(lpFileName);
  if (keyLength >= static_cast<std::size_t>(PathBufferSize) || level.listed) {
    errno = ENOENT;
    return InvalidHandle;
  }
  Search* s = &posix::run.searches[&level - posix::run.way];
  s->level = &level;
  level.entries.filled = level.entries.next = 0;
  s->listedAny = false;
  s->matchedDot = false;
  s->ended = false;
  s->failed = false;
  s->kind = KindOf(lpFileName);
  s->keyLength = keyLength;
  std::memcpy(s->key, lpFileName, keyLength + 1);
  // A listing opens the process's own directory first, which who serves
  // its mount is then asked of.
  bool literal = s->kind == KeyKind::Literal;
  if (!literal && !level.dir.StartListing()) return InvalidHandle;
  s->where = &posix::TrustAbout(level);
  if (literal) {
    // One stat, whatever the size of the directory. The name is reported as
    // typed, which is how a file system that ignores case finds it.
    posix::EntryCheck check = posix::CheckEntry(level.dir.Fd(), lpFileName, DT_UNKNOWN,
                                                lpFindFileData, &level.checked, *s->where);
    if (check != posix::EntryCheck::Report) {
      int error = check == posix::EntryCheck::Gone ? ENOENT : level.checked.error;
      level.checked.Forget();
      errno = error;
      return InvalidHandle;
    }
  } else if (!NextMatch(s, lpFindFileData) && !DotAlone(*s, lpFindFileData)) {
    // As Windows says a key that matches nothing; a listing that failed
    // keeps its own errno.
    if (!s->failed) errno = ENOENT;
    return InvalidHandle;
  }
  level.listed = true;
  return s;
}

BOOL FindNextFileA(SearchHandle s, WIN32_FIND_DATAA* lpFindFileData) {
  s->failed = true;
  if (Faulted(Fault::FindNextFile)) return false;
  s->failed = false;
  return s->kind != KeyKind::Literal && !s->ended && NextMatch(s, lpFindFileData);
}

Outcome ListingEnd(SearchHandle hFindFile) {
  return hFindFile->failed ? Outcome::Stop : Outcome::Done;
}

bool ListedDirectoryIsGone(SearchHandle hFindFile) { return IsRemoved(*hFindFile->level); }

// The level keeps its descriptor for the next listing, or until the current
// directory returns past it.
BOOL FindClose(SearchHandle hFindFile) {
  hFindFile->level->listed = false;
  hFindFile->level->checked.Forget();
  return !Faulted(Fault::FindClose);
}

}  // namespace horvane::win
