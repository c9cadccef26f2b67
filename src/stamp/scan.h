#pragma once

namespace horvane {

extern const char MsgNotFound[];
extern const char MsgCloseFailed[];

// Processes the matching entries of the current directory, counting into
// runTally. Ends the run itself when nothing matches or a file will not close.
void ScanDirectory(const char* searchKey);

// Ends the run as when nothing matches: the message, and status 1.
[[noreturn]] void StopAsNotFound();

// Ends the searches of every level still open, innermost first.
void EndOpenSearches();

}  // namespace horvane
