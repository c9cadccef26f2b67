// Everything the Linux backend keeps from one call to the next, in the one
// object that owns it: the way down that the current directory is, the
// search that lists each of its levels, and what a run tells once and then
// keeps.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/posix/descriptor.h"
#include "platform/posix/devices.h"
#include "platform/posix/directory.h"
#include "platform/posix/file.h"
#include "platform/posix/mounts.h"
#include "platform/posix/proc.h"
#include "platform/posix/search.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/windows_attributes.h"
#include "platform/zone.h"

namespace horvane::win::posix {

// Whether the kernel lets this process search every directory, as it lets
// root with CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH, so that no directory's
// search permission needs asking for; where that cannot be told, each
// directory is asked.
enum class Searching { NotAsked, Everywhere, AskEach };

// Whether /proc may be trusted, as TrustInProc answers.
struct ProcCheck {
  ProcTrust trust = ProcTrust::Unknown;  // not asked yet, or no answer
  int error = 0;                         // why there was no answer
  // Where /proc is trusted, its /proc/self/fd: a file is opened again
  // through it by its number alone, with no path to resolve.
  Descriptor fds;
};

// The running user's private group, looked up at its first need.
struct PrivateGroup {
  enum class Lookup { NotYet, None, Found } lookup = Lookup::NotYet;
  gid_t group = 0;
};

struct RunState {
  // The way down: way[0] is the directory SetCurrentDirectoryA set (the
  // process's own until it has `moved` it), way[current] the current one.
  Level way[MaxLevels];
  int current = 0;
  bool moved = false;
  // A level is listed by one search at a time: each has its own.
  SearchObject searches[MaxLevels];
  Searching searching = Searching::NotAsked;
  ProcCheck proc;
  PrivateGroup privateGroup;
  DeviceAnswers<Mount> mounts;
  DeviceAnswers<DeviceKeeps> devices;
  // A released file's handle, kept for the next open: files are opened one
  // at a time, and each would otherwise cost an allocation.
  std::unique_ptr<FileObject> spareFile;
  // The zone's offset at each instant looked up: files of one date share
  // the instant of their new time.
  InstantOffsets offsets;
  // What a preview's check of a file's times keeps from one file to the next.
  sys::TimeRights timeRights;

  // Everything as the process began: every level closed, the process's own
  // directory current again, every answer to be told afresh. PrepareProcess
  // calls it as each run begins; a test, between its cases. Not while a
  // search lists a level.
  void Reset();
  // Closes every level above `keep`. None is listed, so none holds a
  // checked entry: a search's end forgets it.
  void CloseAbove(int keep);
};

extern RunState run;

// The level whose directory is current: the one every bare name resolves
// against.
inline Level& CurrentLevel() { return run.way[run.current]; }
inline int CurrentFd() { return CurrentLevel().dir.Fd(); }

}  // namespace horvane::win::posix
