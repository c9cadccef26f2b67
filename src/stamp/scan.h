#pragma once

namespace horvane {

extern const char MsgNotFound[];
extern const char MsgCloseFailed[];

// Processes the matching entries of the current directory, counting into
// runTally. Ends the run itself when nothing matches or a file will not close.
void ScanDirectory(const char* searchKey);

// Ends the searches of every level still open, innermost first.
void EndOpenSearches();

}  // namespace horvane
