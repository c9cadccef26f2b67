#include "stamp/scan.h"

#include <cstring>

#include "horvane.h"
#include "stamp/descent.h"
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

constexpr DWORD SkipAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The file's last write, moved to the decided time of day on its local date.
// False when an instant cannot be expressed, which happens only outside the
// years 1601 to 30827.
bool NewStamp(const FILETIME& lastWrite, FILETIME* utc, bool* countsAsSkipped) {
  FILETIME local;
  LocalTime breakdown;
  if (!FileTimeToLocalFileTime(&lastWrite, &local) || !FileTimeToSystemTime(&local, &breakdown))
    return false;
  TimeDecision d = ComposeNewTime(breakdown, runSettings.targetHour, runSettings.skipMode);
  if (d.countsAsSkipped) ++runTally.skipped;
  *countsAsSkipped = d.countsAsSkipped;
  return SystemTimeToFileTime(&d.newLocal, &local) && LocalFileTimeToFileTime(&local, utc);
}

// Returns false only when the file will not close.
bool RewriteFileTimes(const WIN32_FIND_DATAA& entry) {
  HANDLE file = CreateFileA(entry.cFileName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ++runTally.failed;
    return true;
  }
  FILETIME stamp;
  bool countsAsSkipped = false;
  if (!NewStamp(entry.ftLastWriteTime, &stamp, &countsAsSkipped) ||
      !SetFileTime(file, &stamp, &stamp, &stamp)) {
    ++runTally.failed;
    CloseHandle(file);
    return true;
  }
  if (!CloseHandle(file)) return false;
  if (!countsAsSkipped) ++runTally.processed;
  return true;
}

}  // namespace

void ScanDirectory(const char* searchKey) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(searchKey, &entry);
  if (search == INVALID_HANDLE_VALUE) {
    WriteError(MsgNotFound);
    StopRun(1);
  }
  do {
    if (IsDotEntry(entry.cFileName)) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (runSettings.recurse) DescendInto(entry.cFileName, searchKey);
      continue;
    }
    if (entry.dwFileAttributes & SkipAttributes) {
      ++runTally.skipped;
      continue;
    }
    if (!RewriteFileTimes(entry)) {
      FindClose(search);
      WriteError(MsgCloseFailed);
      PrintSummary();
      StopRun(1);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace horvane
