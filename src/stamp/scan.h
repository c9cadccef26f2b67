#pragma once

namespace horvane {

extern const char MsgNotFound[];
extern const char MsgCloseFailed[];

// What of a directory a scan takes: everything that matches, or, for one
// scanned before with fewer levels below it within reach, its matching
// subdirectories alone, whose files the scan before has counted.
enum class ScanPart { Everything, SubdirectoriesOnly };

// Processes the matching entries of the current directory, counting into
// runTally. Ends the run itself when nothing matches or a file will not close.
void ScanDirectory(const char* searchKey, ScanPart part = ScanPart::Everything);

// Ends the run as when nothing matches: the message, and status 1.
[[noreturn]] void StopAsNotFound();

// Ends the searches of every level still open, innermost first.
void EndOpenSearches();

}  // namespace horvane
