/*
 * Answers the seam's calls from a tree of nodes in memory and tallies what was asked of it.
 * MakeTree clears the state and builds the tree. The calls in horvane::win then find names from
 * cwd, most of them ask first whether a fault is due, and they count the outcome in record.
 * Searches, files and holds are handed out as handles to the structs below. A test reads the
 * result back through Recorded, Written and CurrentDirectory. The state is global and unlocked, so
 * runs must follow one another on one thread.
 */
#include "testing/fake_seam.h"
#include "platform/posix/reasons.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/calendar.h"
#include "platform/fault.h"
#include "platform/seam.h"
#include "platform/zone.h"

// The fake's handles.
namespace horvane::win {
// Made by CreateFileA and deleted by CloseHandle. It carries closeFails from the node, so the
// close needs no lookup.
struct FileObject {
  std::string path;
  bool closeFails;
};
// One slot of the pool below: the path to go back to, and whether a run has it now.
struct HoldObject {
  std::string path;
  bool taken = false;
};
struct SearchObject {
  std::string directory;
  // The names that matched when the search began. Their attributes and times are looked up only as
  // each is reported.
  std::vector<std::string> names;
  std::size_t next = 0;
  bool failed = false;  // the last FindNextFileA failed
  bool gone = false;    // the directory went with a file of it
};
}  // namespace horvane::win

namespace horvane::fake {
namespace {

using namespace win;

// An id of 0 marks a link, which Resolve replaces by the directory it leads to. The children are a
// map, so listings come in byte order of name.
struct Node {
  bool directory = false;
  DWORD attributes = AttributeNormal;
  bool closeFails = false;
  bool goneWithItsDirectory = false;
  std::string linkTo;  // a link to the directory at this path ("" the root, else "a/b/")
  std::uint64_t id = 0;
  FileStamp lastWrite{};
  std::map<std::string, Node> children;
};

using File = win::FileObject;

Node root;
std::string cwd;  // "" is the root, else "a/b/"
Record record;
// "?" means that no search has begun, since "" already names the root.
std::string firstListed = "?";  // the directory of the first search
// MoveWithinLocalDate gets no handle, so it finds through this the file to charge a refusal to.
std::string openPath;           // the file open now, if any
std::string written[3];         // what went to standard output (1) and error (2)
bool oneIdentity = false;       // every directory reports everyDirectory
DirectoryIdentity everyDirectory;

// Holds from a pool, so that a run that stops with holds taken, as a run
// that ends the process may, leaks nothing.
using Hold = win::HoldObject;
Hold holds[16];

// Finds the entry of a path, or starts a zeroed one, so callers can count without checking first.
// Paths are kept in 64 bytes with their null, so they must have at most 63 characters. A 65th file
// aborts the test.
FileSeen& SeenFor(const std::string& path) {
  for (int i = 0; i < record.fileCount; ++i)
    if (path == record.files[i].path) return record.files[i];
  if (record.fileCount == 64) std::abort();
  FileSeen& f = record.files[record.fileCount++];
  f = FileSeen{};
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  return f;
}

// Counts the slashes, which is the depth of a directory path: "" is 0 and "a/b/" is 2.
int Levels(const std::string& path) {
  int n = 0;
  for (char c : path) n += c == '/';
  return n;
}

using Search = win::SearchObject;
std::vector<Search*> openSearches;

// Walks a directory path one name at a time, through links, and gives null where a part is missing
// or is a file. The path must be "" or end in '/', because each step moves on from the slash it
// found.
Node* Resolve(const std::string& path, int links = 0) {
  Node* n = &root;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    auto it = n->children.find(path.substr(start, slash - start));
    if (it == n->children.end() || !it->second.directory) return nullptr;
    n = &it->second;
    // A link's target is resolved from the root, one level deeper each time. Nine nested links are
    // followed and a tenth gives null, which ends links that lead to each other.
    if (n->id == 0 && (links > 8 || !(n = Resolve(n->linkTo, links + 1)))) return nullptr;
    start = slash + 1;
  }
  return n;
}

// The first file's last write: 2024-05-17 17:42:10 UTC.
constexpr std::int64_t FirstLastWrite = UnixEpochInTicks + 1715967730LL * TicksPerSecond;

// Splits the path at its last slash: "a/b/f" looks for "f" in "a/b/". Links are followed on the
// way, but a link as the last name is returned as itself.
Node* Find(const std::string& path) {
  std::size_t slash = path.rfind('/');
  Node* dir = Resolve(slash == std::string::npos ? "" : path.substr(0, slash + 1));
  if (!dir) return nullptr;
  auto it = dir->children.find(slash == std::string::npos ? path : path.substr(slash + 1));
  return it == dir->children.end() ? nullptr : &it->second;
}

// Fills in the next name that is still in the directory and moves past it; false means that the
// names have run out. FindFirstFileA and FindNextFileA both report through here.
bool Report(Search* s, WIN32_FIND_DATAA* data) {
  while (s->next < s->names.size()) {
    const std::string& name = s->names[s->next++];
    Node* dir = Resolve(s->directory);
    DWORD attributes = AttributeDirectory;
    FileStamp lastWrite = StampOf(FirstLastWrite);
    if (name != "." && name != "..") {
      auto it = dir->children.find(name);
      if (it == dir->children.end()) continue;
      // Directories and links report the directory attribute alone, whatever prefix their entry
      // had.
      attributes = it->second.directory ? AttributeDirectory : it->second.attributes;
      lastWrite = it->second.lastWrite;
      if (!it->second.directory) {
        ++record.filesReported;
        // The key is directory plus name, as in CreateFileA, so reports and opens count on the
        // same entry.
        FileSeen& f = SeenFor(s->directory + name);
        ++f.reported;
        f.attributes = attributes;
      }
    }
    data->dwFileAttributes = attributes;
    data->ftLastWriteTime = lastWrite;
    std::snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
    return true;
  }
  return false;
}

// A call armed to fail sets errno to the error it was armed with.
bool Due(Fault which) {
  int error;
  if (!FaultDue(which, &error)) return false;
  // GetLastError and OutcomeOf read the armed error from errno, so it must be set before the
  // caller goes on.
  errno = error;
  return true;
}

// What a fault's error makes of the object, as the Linux backend reads it.
Outcome OutcomeOf(int error) { return win::posix::OutcomeOfError(error); }

bool UtcOffset(std::int64_t, long* offset) {
  *offset = 0;
  return true;
}

}  // namespace

// MakeTree clears this, so call it after the tree is made.
void IdentifyEveryDirectoryAs(std::uint64_t volume, std::uint64_t index) {
  oneIdentity = true;
  everyDirectory = {volume, index};
}

// Entries are taken in order and a directory must come before what is in it, or the parent is not
// found and the test aborts. A link's target may come later, as long as no entry is placed through
// the link before then.
void MakeTree(const std::vector<std::string>& entries) {
  root = Node{};
  root.directory = true;
  cwd.clear();
  record = Record{};
  firstListed = "?";
  openPath.clear();
  written[1].clear();
  written[2].clear();
  for (Hold& h : holds) h.taken = false;
  oneIdentity = false;
  root.id = 1;
  std::int64_t n = 0;
  for (std::string e : entries) {
    DWORD attributes = AttributeNormal;
    bool closeFails = false, gone = false;
    // The prefix is cut off before the rest is parsed. "c:" and "g:" leave the attributes normal
    // and set only their flags.
    if (e.size() > 2 && e[1] == ':') {
      attributes = e[0] == 'r'   ? AttributeReadOnly
                   : e[0] == 's' ? AttributeSystem
                   : e[0] == 't' ? AttributeTemporary
                                 : AttributeNormal;
      closeFails = e[0] == 'c';
      gone = e[0] == 'g';
      e = e.substr(2);
    }
    // -1 means that no time was given, because 0 is a valid midnight.
    std::int64_t timeOfDay = -1;
    if (std::size_t at = e.find('@'); at != std::string::npos) {
      int h = 0, m = 0, sec = 0;
      std::sscanf(e.c_str() + at + 1, "%d:%d:%d", &h, &m, &sec);
      timeOfDay = (h * 3600 + m * 60 + sec) * TicksPerSecond;
      e = e.substr(0, at);
    }
    // "l=a/b/" becomes the directory entry "l/" with linkTo "a/b/". Whether it is a link is kept
    // apart, since an empty linkTo is a link to the root.
    std::size_t equals = e.find('=');
    std::string linkTo = equals == std::string::npos ? "" : e.substr(equals + 1);
    bool link = equals != std::string::npos;
    if (link) e = e.substr(0, equals) + "/";
    bool directory = !e.empty() && e.back() == '/';
    if (directory) e.pop_back();
    std::size_t slash = e.rfind('/');
    Node* parent = Resolve(slash == std::string::npos ? "" : e.substr(0, slash + 1));
    if (!parent) std::abort();
    Node& node = parent->children[slash == std::string::npos ? e : e.substr(slash + 1)];
    node.directory = directory;
    node.attributes = attributes;
    node.closeFails = closeFails;
    node.goneWithItsDirectory = gone;
    node.linkTo = linkTo;
    // The root has 1 and the first entry gets 2, so no two directories share an identity. 0 is
    // left for links.
    node.id = link ? 0 : static_cast<std::uint64_t>(n + 2);
    // A day and 61 seconds apart: each file has a date and a time of its own.
    // A quarter second and 5 ticks past, also at a time of day given, so
    // that a run must cut the fraction, below the millisecond too.
    const std::int64_t fraction = TicksPerSecond / 4 + 5;
    // The third entry (n = 2) comes 2 days and 122 seconds after the first, on 2024-05-19 at
    // 17:44:12.
    std::int64_t ticks = FirstLastWrite + n++ * (86400 + 61) * TicksPerSecond;
    // The Unix epoch began at midnight UTC, so the remainder is the time of day. Swapping it keeps
    // the date: "@06:30:00" on the first file replaces 63730 seconds by 23400 and stays on
    // 2024-05-17. The fraction is added afterwards, so it does not disturb this.
    if (timeOfDay >= 0) ticks += timeOfDay - (ticks - UnixEpochInTicks) % (86400 * TicksPerSecond);
    ticks += fraction;
    node.lastWrite = StampOf(static_cast<std::uint64_t>(ticks));
  }
}

// SetFileTime does not write to the nodes, so this is the time from MakeTree even after a run.
FileStamp LastWriteOf(const std::string& path) {
  Node* node = Find(path);
  if (!node) std::abort();
  return node->lastWrite;
}

const Record& Recorded() { return record; }

const std::string& Written(int stream) { return written[stream]; }

const std::string& CurrentDirectory() { return cwd; }

}  // namespace horvane::fake

namespace horvane::win {

using fake::cwd;
using fake::record;

void PrepareProcess() {}

bool NamesAreUtf8() { return false; }

const char* const* ProgramArguments(int*, char** argv) { return argv; }

// Any stream but 2 counts as standard output. A fault adds nothing to the text.
bool WriteText(int stream, const char* cp932) {
  if (fake::Due(Fault::WriteText)) return false;
  fake::written[stream == 2 ? 2 : 1] += cp932;
  return true;
}

bool WriteLine(int stream, const char* plain, const char* name) {
  if (fake::Due(Fault::WriteLine)) return false;
  (fake::written[stream == 2 ? 2 : 1] += plain) += name;
  fake::written[stream == 2 ? 2 : 1] += '\n';
  return true;
}

DWORD GetLastError() { return static_cast<DWORD>(errno); }

const char* DescribeError(DWORD error) { return std::strerror(static_cast<int>(error)); }

// Gives "/" plus cwd, for instance "/a/b/", a form that SetCurrentDirectoryA takes back. The
// buffer is emptied first, so it holds an empty string on a fault and must have room for at least
// one byte.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  lpBuffer[0] = '\0';
  if (fake::Due(Fault::GetCurrentDirectory)) return 0;
  std::snprintf(lpBuffer, nBufferLength, "/%s", cwd.c_str());
  return static_cast<DWORD>(std::strlen(lpBuffer));
}

// cwd keeps the path as entered, with a link's own name in it rather than its target. If the
// directory is missing, cwd stays as it was.
Outcome EnterListedDirectory(const char* lpName) {
  if (fake::Due(Fault::EnterListedDirectory)) return fake::OutcomeOf(errno);
  std::string path = cwd + lpName + "/";
  if (!fake::Resolve(path)) return Outcome::PassOver;
  cwd = path;
  return Outcome::Done;
}

BOOL SetCurrentDirectoryA(const char* lpPathName) {
  if (fake::Due(Fault::SetCurrentDirectory)) return false;
  // A leading '/' starts from the root, so "/" becomes "". Other paths go on from cwd, and the
  // closing slash that Resolve relies on is added.
  std::string path = lpPathName[0] == '/' ? std::string(lpPathName + 1) : cwd + lpPathName;
  if (!path.empty() && path.back() != '/') path += '/';
  if (!fake::Resolve(path)) return false;
  cwd = path;
  return true;
}

Outcome HoldCurrentDirectory(HoldHandle* held) {
  if (fake::Due(Fault::HoldCurrentDirectory)) return fake::OutcomeOf(errno);
  fake::Hold* free = std::find_if(std::begin(fake::holds), std::end(fake::holds),
                                  [](const fake::Hold& h) { return !h.taken; });
  if (free == std::end(fake::holds)) std::abort();
  ++record.holdsTaken;
  *free = {cwd, true};
  *held = free;
  return Outcome::Done;
}

// The hold is given up whether or not the return succeeds, so the caller must not release it
// again.
BOOL ReturnToHeldDirectory(HoldHandle hHeld) {
  bool back = !fake::Due(Fault::ReturnToHeldDirectory);
  if (back) cwd = static_cast<fake::Hold*>(hHeld)->path;
  ReleaseHeldDirectory(hHeld);
  return back;
}

void ReleaseHeldDirectory(HoldHandle hHeld) {
  ++record.holdsReleased;
  static_cast<fake::Hold*>(hHeld)->taken = false;
}

// Reaching a directory through a link gives the id of the target, so a link to the root reports 1,
// as the root does.
Outcome IdentifyCurrentDirectory(DirectoryIdentity* identity) {
  if (fake::Due(Fault::IdentifyCurrentDirectory)) return fake::OutcomeOf(errno);
  *identity =
      fake::oneIdentity ? fake::everyDirectory : DirectoryIdentity{1, fake::Resolve(cwd)->id};
  return Outcome::Done;
}

// The matching names are gathered at once, the dots first. Without FNM_PERIOD, "*" also matches
// names that begin with a dot.
SearchHandle FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (fake::Due(Fault::FindFirstFile)) return InvalidHandle;
  auto s = std::make_unique<fake::Search>();
  s->directory = cwd;
  for (const char* dot : {".", ".."})
    if (fnmatch(lpFileName, dot, FNM_NOESCAPE) == 0) s->names.push_back(dot);
  for (const auto& [name, node] : fake::Resolve(cwd)->children)
    if (fnmatch(lpFileName, name.c_str(), FNM_NOESCAPE) == 0) s->names.push_back(name);
  if (fake::firstListed == "?") fake::firstListed = cwd;
  // With the first listing in "a/", one in "a/b/c/" is 3 - 1 = 2 levels deep.
  int depth = fake::Levels(cwd) - fake::Levels(fake::firstListed);
  if (depth > record.deepestListing) record.deepestListing = depth;
  // With no match the search is freed here and is not counted as started, so there is nothing to
  // close.
  if (!fake::Report(s.get(), lpFindFileData)) {
    errno = ENOENT;
    return InvalidHandle;
  }
  ++record.searchesStarted;
  ++record.searchesOpen;
  fake::openSearches.push_back(s.get());
  return s.release();
}

BOOL FindNextFileA(SearchHandle hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  auto* s = static_cast<fake::Search*>(hFindFile);
  // Remembered so that ListingEnd can tell a failed call from the end of the names.
  s->failed = fake::Due(Fault::FindNextFile);
  return !s->failed && fake::Report(s, lpFindFileData);
}

Outcome ListingEnd(SearchHandle hFindFile) {
  return static_cast<fake::Search*>(hFindFile)->failed ? Outcome::Stop : Outcome::Done;
}

bool ListedDirectoryIsGone(SearchHandle hFindFile) {
  auto* s = static_cast<fake::Search*>(hFindFile);
  if (!s->gone) return false;
  // Skips the names that are left, so the next FindNextFileA finds the end and not a failure.
  s->next = s->names.size();
  return true;
}

BOOL FindClose(SearchHandle hFindFile) {
  auto* s = static_cast<fake::Search*>(hFindFile);
  auto& open = fake::openSearches;
  for (auto it = open.begin(); it != open.end(); ++it)
    if (*it == s) {
      open.erase(it);
      break;
    }
  delete s;
  ++record.searchesEnded;
  --record.searchesOpen;
  // The search is gone and counted as ended by now, so a fault changes only what is returned.
  return !fake::Due(Fault::FindClose);
}

FileHandle CreateFileA(const char* lpFileName, DWORD, DWORD, void*, DWORD, DWORD, FileHandle) {
  std::string path = cwd + lpFileName;
  fake::FileSeen& seen = fake::SeenFor(path);
  ++seen.opensTried;
  if (fake::Due(Fault::CreateFile)) return InvalidHandle;
  // The latest search still open must be listing the directory that the file is opened from.
  if (fake::openSearches.empty() || fake::openSearches.back()->directory != cwd)
    ++record.opensOutsideTheScannedDirectory;
  fake::Node* node = fake::Find(path);
  if (!node || node->directory) return InvalidHandle;
  if (node->goneWithItsDirectory) {
    // The latest search is marked, so a "g:" file must be opened while its directory is being
    // listed.
    fake::openSearches.back()->gone = true;
    return InvalidHandle;
  }
  // Asked only once the file is known to be there, so opens that fail earlier do not use up this
  // fault's calls.
  if (fake::Due(Fault::FileLease)) return InvalidHandle;  // in use elsewhere
  ++seen.opened;
  fake::openPath = path;
  ++record.filesOpen;
  if (record.filesOpen > record.mostFilesOpen) record.mostFilesOpen = record.filesOpen;
  return new fake::File{path, node->closeFails};
}

// Records the times twice, as the last set on this file and in the order of the whole run, and
// leaves the tree's own times alone. A second run over the same tree therefore starts from the
// same times.
BOOL SetFileTime(FileHandle hFile, const FileStamp* lpCreationTime,
                 const FileStamp* lpLastAccessTime, const FileStamp* lpLastWriteTime) {
  fake::FileSeen& seen = fake::SeenFor(static_cast<fake::File*>(hFile)->path);
  if (fake::Due(Fault::SetFileTime)) {
    ++seen.setsRefused;
    return false;
  }
  ++seen.timesSet;
  seen.lastSet[0] = *lpCreationTime;
  seen.lastSet[1] = *lpLastAccessTime;
  seen.lastSet[2] = *lpLastWriteTime;
  if (record.timesSetCount == 64) std::abort();
  fake::TimesSet& t = record.timesSet[record.timesSetCount++];
  std::snprintf(t.path, sizeof t.path, "%s", static_cast<fake::File*>(hFile)->path.c_str());
  t.creation = *lpCreationTime;
  t.lastAccess = *lpLastAccessTime;
  t.lastWrite = *lpLastWriteTime;
  return true;
}

// Draws on the same fault as SetFileTime and counts refusals the same way, but records no time.
BOOL CheckFileTime(FileHandle hFile, const FileStamp*, const FileStamp*, const FileStamp*) {
  if (!fake::Due(Fault::SetFileTime)) return true;
  ++fake::SeenFor(static_cast<fake::File*>(hFile)->path).setsRefused;
  return false;
}

FileStamp WriteTimeOfOpened(FileHandle hFile) {
  fake::Node* node = fake::Find(static_cast<fake::File*>(hFile)->path);
  return node ? node->lastWrite : FileStamp{};
}

BOOL CloseHandle(FileHandle hObject) {
  --record.filesOpen;
  auto* file = static_cast<fake::File*>(hObject);
  // The fault is asked first, so closing a "c:" file also counts as a call. The handle is deleted
  // whatever the result.
  bool closed = !fake::Due(Fault::CloseHandle) && !file->closeFails;
  if (!closed) ++fake::SeenFor(file->path).closesFailed;
  fake::openPath.clear();
  delete file;
  return closed;
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped, LocalTime* movedLocal) {
  if (fake::Due(Fault::MoveWithinLocalDate)) {
    if (!fake::openPath.empty()) ++fake::SeenFor(fake::openPath).movesRefused;
    return false;
  }
  // The zone's rules run with an offset of 0, so local dates here are UTC dates.
  return MoveByZoneRules(lastWrite, fake::UtcOffset, decide, rule, moved, countsAsSkipped,
                         movedLocal);
}

}  // namespace horvane::win
