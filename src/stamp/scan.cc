#include "stamp/scan.h"

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/descent.h"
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

TimeDecision DecideByRunSettings(const LocalTime& own, const void* /*rule*/) {
  return ComposeNewTime(own, runSettings.targetHour, runSettings.skipMode);
}

void EndSearch() { FindClose(runState.openSearches[--runState.openSearchCount]); }

// Whether the run may go on after this file: only a file that would not
// close stops it. Every other outcome is in the tally.
enum class FileOutcome { Counted, NotClosed };

FileOutcome RewriteFileTimes(const WIN32_FIND_DATAA& entry) {
  FileHandle file = CreateFileA(entry.cFileName, GenericWrite, 0, nullptr, OpenExisting,
                                AttributeArchive, nullptr);
  if (file == InvalidHandle) {
    ++runTally.failed;
    return FileOutcome::Counted;
  }
  FileStamp stamp;
  bool countsAsSkipped = false;
  bool decided = MoveWithinLocalDate(entry.ftLastWriteTime, DecideByRunSettings, nullptr, &stamp,
                                     &countsAsSkipped);
  if (countsAsSkipped) ++runTally.skipped;
  if (!decided || !SetFileTime(file, &stamp, &stamp, &stamp)) {
    ++runTally.failed;
    CloseHandle(file);
    return FileOutcome::Counted;
  }
  if (!CloseHandle(file)) return FileOutcome::NotClosed;
  if (!countsAsSkipped) ++runTally.processed;
  return FileOutcome::Counted;
}

}  // namespace

void ScanDirectory(const char* searchKey, ScanPart part) {
  WIN32_FIND_DATAA entry;
  SearchHandle search = FindFirstFileA(searchKey, &entry);
  if (search == InvalidHandle) StopAsNotFound();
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
      continue;
    }
    if (RewriteFileTimes(entry) == FileOutcome::NotClosed) {
      EndSearch();
      WriteError(MsgCloseFailed);
      PrintSummary();
      StopRun(1);
    }
  } while (FindNextFileA(search, &entry));
  // A listing cut short would leave out what it did not reach.
  if (ListingEnd(search) != Outcome::Done) StopAsNotFound();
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
