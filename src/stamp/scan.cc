#include "stamp/scan.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/descent.h"
#include "stamp/preview.h"
#include "stamp/run_state.h"
#include "stamp/summary.h"
#include "stamp/time_rule.h"

namespace horvane {

using namespace win;

// ファイルが見付からないか、その他のエラーです
const char MsgNotFound[] =
    "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x95t\x82\xA9\x82\xE7\x82\xC8\x82\xA2\x82\xA9\x81\x41\x82\xBB\x82\xCC\x91\xBC\x82\xCC\x83G\x83\x89\x81[\x82\xC5\x82\xB7\n";
// ファイルがうまく閉じませんでした
const char MsgCloseFailed[] =
    "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x82\xA4\x82\xDC\x82\xAD\x95\xC2\x82\xB6\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n";

namespace {

constexpr DWORD SkipAttributes = AttributeReadOnly | AttributeSystem | AttributeTemporary;

// What the decision saw and made, kept for a preview's line.
struct Decided {
  LocalTime own;
};

TimeDecision DecideByRunSettings(const LocalTime& own, const void* seen) {
  if (seen) static_cast<Decided*>(const_cast<void*>(seen))->own = own;
  return ComposeNewTime(own, runSettings.targetHour, runSettings.skipMode);
}

// Lowers the count along with the close, so a later EndOpenSearches does not close the same handle
// again.
void EndSearch() { FindClose(runState.openSearches[--runState.openSearchCount]); }

// Why an entry that its attributes mark is skipped, in a preview's words.
const char* WhySkipped(const WIN32_FIND_DATAA& entry) {
  switch (entry.note) {
    case EntryNote::NotRegular:
      return "not a regular file";
    case EntryNote::LinkNotFollowed:
      return "a link that may not be followed";
    case EntryNote::MayBeLinkedIn:
      return "may be a hard link that another writer of its directory made";
    case EntryNote::None:
      break;
  }
  if (entry.dwFileAttributes & AttributeReadOnly) return "read-only";
  return entry.dwFileAttributes & AttributeSystem ? "a system file" : "a temporary file";
}

// Whether the run may go on after this file: only a file that would not
// close stops it, and a directory that went ends its own listing. Every
// other outcome is in the tally.
enum class FileOutcome { Counted, NotClosed, DirectoryGone };

// A run sets the file's times; a preview checks that it could, and sets
// nothing.
BOOL SetOrCheckTimes(FileHandle file, const FileStamp& stamp) {
  return Previewing() ? CheckFileTime(file, &stamp, &stamp, &stamp)
                      : SetFileTime(file, &stamp, &stamp, &stamp);
}

FileOutcome RewriteFileTimes(const WIN32_FIND_DATAA& entry, SearchHandle search) {
  FileHandle file = CreateFileA(entry.cFileName, GenericWrite, 0, nullptr, OpenExisting,
                                AttributeArchive, nullptr);
  if (file == InvalidHandle) {
    DWORD error = GetLastError();
    if (ListedDirectoryIsGone(search)) return FileOutcome::DirectoryGone;
    ++runTally.failed;
    Show(Shown::Failed, "cannot be opened", error, entry.cFileName);
    return FileOutcome::Counted;
  }
  FileStamp stamp;
  bool countsAsSkipped = false;
  Decided seen;
  LocalTime now;
  bool previewing = Previewing();
  bool decided = MoveWithinLocalDate(WriteTimeOfOpened(file), DecideByRunSettings,
                                     previewing ? &seen : nullptr, &stamp, &countsAsSkipped,
                                     previewing ? &now : nullptr);
  if (countsAsSkipped) ++runTally.skipped;
  if (!decided) {
    ++runTally.failed;
    Show(Shown::Failed, "its time is not a local time of the years 1601 to 30827", 0,
         entry.cFileName);
    CloseHandle(file);
    return FileOutcome::Counted;
  }
  if (!SetOrCheckTimes(file, stamp)) {
    ++runTally.failed;
    Show(Shown::Failed, "its times cannot be set", GetLastError(), entry.cFileName);
    CloseHandle(file);
    return FileOutcome::Counted;
  }
  if (!CloseHandle(file)) {
    if (previewing)
      ShowMoved(Shown::Stops, "the file would not close, its times set: ", seen.own, now,
                entry.cFileName);
    return FileOutcome::NotClosed;
  }
  if (!countsAsSkipped) ++runTally.processed;
  if (previewing)
    ShowMoved(countsAsSkipped ? Shown::Skipped : Shown::Processed,
              countsAsSkipped ? "kept at its own time of day, to the second: " : "", seen.own, now,
              entry.cFileName);
  return FileOutcome::Counted;
}

}  // namespace

void ScanDirectory(const char* searchKey, ScanPart part) {
  WIN32_FIND_DATAA entry;
  SearchHandle search = FindFirstFileA(searchKey, &entry);
  if (search == InvalidHandle) {
    Show(Shown::Stops, "the search finds nothing", GetLastError(), "");
    StopAsNotFound();
  }
  runState.openSearches[runState.openSearchCount++] = search;
  do {
    if (IsDotEntry(entry.cFileName)) continue;
    if (entry.dwFileAttributes & AttributeDirectory) {
      if (runSettings.recurse) DescendInto(entry.cFileName, searchKey);
      continue;
    }
    if (part == ScanPart::SubdirectoriesOnly) continue;
    if (entry.dwFileAttributes & SkipAttributes) {
      ++runTally.skipped;
      Show(Shown::Skipped, WhySkipped(entry), 0, entry.cFileName);
      continue;
    }
    FileOutcome outcome = RewriteFileTimes(entry, search);
    if (outcome == FileOutcome::NotClosed) {
      EndSearch();
      WriteError(MsgCloseFailed);
      PrintSummary();
      StopRun(1);
    }
    if (outcome == FileOutcome::DirectoryGone) {
      Show(Shown::PassedOver, "its directory went: nothing more in it", 0, "");
      break;
    }
  } while (FindNextFileA(search, &entry));
  // A listing cut short would leave out what it did not reach.
  if (ListingEnd(search) != Outcome::Done) {
    Show(Shown::Stops, "the listing is cut short", GetLastError(), "");
    StopAsNotFound();
  }
  EndSearch();
}

void StopAsNotFound() {
  WriteError(MsgNotFound);
  StopRun(1);
}

void EndOpenSearches() {
  while (runState.openSearchCount > 0) EndSearch();
}

}  // namespace horvane
