// A recording fake of the seam, linked in place of the real backend, so that
// the scan, the descent and the whole run go on in-process over a tree held
// in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_times.h"

namespace horvane::fake {

// One entry of the tree: "name" is a file, "name/" a directory, "name=path"
// a link to the directory at path ("" the top, else "a/b/"); a leading "r:"
// makes a file read-only, "s:" a system file, "t:" a temporary one, "c:"
// one whose close fails, "g:" one whose open finds it gone with its
// directory, which has come to its end. Paths use '/'. Each file is last written on a day
// and at a time of day of its own, or at the UTC time of day that a
// trailing "@HH:MM:SS" gives, on its own day; a quarter second past either.
// A FileLease fault makes the open find the file in use.
void MakeTree(const std::vector<std::string>& entries);

// From now until the next tree, every directory reports this one identity,
// as on a volume whose identities cannot tell directories apart.
void IdentifyEveryDirectoryAs(std::uint64_t volume, std::uint64_t index);

// The last write of the file at `path` in the tree.
FileStamp LastWriteOf(const std::string& path);

struct TimesSet {
  char path[64];
  FileStamp creation, lastAccess, lastWrite;
};

// What happened to one file, as the seam saw it.
struct FileSeen {
  char path[64];
  std::uint32_t attributes;  // as reported
  int reported, opensTried, opened, movesRefused, setsRefused, timesSet, closesFailed;
  FileStamp lastSet[3];  // creation, last access, last write
};

struct Record {
  int searchesStarted = 0, searchesEnded = 0, searchesOpen = 0;
  int filesReported = 0;  // entries reported that are neither directories nor dots
  int filesOpen = 0, mostFilesOpen = 0;
  int opensOutsideTheScannedDirectory = 0;
  int holdsTaken = 0, holdsReleased = 0;
  int timesSetCount = 0;
  TimesSet timesSet[64];  // in order
  int fileCount = 0;
  FileSeen files[64];
  int deepestListing = 0;  // levels below the first directory listed
};
const Record& Recorded();

// What the run wrote to standard output (1) or standard error (2).
const std::string& Written(int stream);

// The fake's current directory: "" is the top, else "a/b/".
const std::string& CurrentDirectory();

}  // namespace horvane::fake
