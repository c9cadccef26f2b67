// Everything the Windows backend keeps from one call to the next, in the
// one object that owns it: the current directory, the search listing it,
// and what a run tells once and then keeps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/seam.h"
#include "platform/windows/sdk.h"
#include "platform/zone.h"

namespace horvane::win {
struct SearchObject;
}  // namespace horvane::win

namespace horvane::win::windows {

struct RunState {
  // The current directory as the seam sees it: its full path, which
  // searches list, and the directory itself, held open, in which everything
  // listed is opened. The process's own stays where the run started, or
  // where the typed directory part led: below it, Windows refuses a current
  // directory longer than MAX_PATH unless long paths are switched on, and
  // nothing here depends on it.
  std::wstring cwd;
  OwnedHandle cwdHandle;
  bool verbatimKeys = false;  // the directory part was typed behind \\?\ .
  // The directory entered last, as EnterListedDirectory found it, so that
  // telling it needs no second call.
  struct Entered {
    bool valid = false;
    DirectoryIdentity identity;
  } entered;
  // The search listing now: the searches open at once nest, each inside the
  // one that was listing when it started.
  SearchObject* listing = nullptr;
  // The file opened last, with the write time read from it as it opened.
  struct Opened {
    ::HANDLE file = INVALID_HANDLE_VALUE;
    FileStamp lastWrite = {0, 0};
  } opened;
  // Directories whose volume serial or file index tells nothing, told
  // apart by their final paths: the number each was given.
  std::unordered_map<std::wstring, std::uint64_t> byFinalPath;
  // The zone as the system keeps it, asked at its first need: its dynamic
  // rules, where it has them, and the rules of the year asked for last.
  bool zoneAsked = false, dynamicZone = false;
  ::DYNAMIC_TIME_ZONE_INFORMATION zone = {};
  WORD rulesYear = 0;
  ::TIME_ZONE_INFORMATION rules = {};
  // The zone's offset at each instant looked up: files of one date share
  // the instant of their new time.
  InstantOffsets offsets;
  // Whether standard output (1) and standard error (2) are consoles; -1 not
  // asked yet.
  int console[3] = {-1, -1, -1};
  // The words last given for an error that has none of its own.
  char errorText[32] = "";

  // Everything as the process began. PrepareProcess calls it as each run
  // begins; not while a search is open.
  void Reset() { *this = RunState(); }
};

extern RunState run;

}  // namespace horvane::win::windows
