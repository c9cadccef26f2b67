// What a preview shows: the run made as ever, with nothing written, and a
// line for each file it counts and each directory it passes over, in the
// order it meets them, as "outcome<TAB>why<TAB>path".
#pragma once

#include <cstddef>

#include "file_times.h"
#include "platform/seam.h"

namespace horvane {

// The outcome that a line shows.
enum class Shown { Processed, Skipped, Failed, PassedOver, Revisited, Stops };

// Whether this run is a preview; false unless BeginPreview was called.
bool Previewing();

// Makes this run a preview.
void BeginPreview();
// The paths a preview shows begin with `directoryPart`: the pattern's, up
// to its last separator, or empty.
void PathsBeginAt(const char* directoryPart);

// A line for `name` in the current directory, or for the current directory
// itself where it is empty; a directory's name ends in a separator. `why`
// is followed by the words for `error`, unless that is 0.
void Show(Shown outcome, const char* why, win::DWORD error, const char* name);

// The line of a file whose times are set, with its own local time and the
// new one after `why`.
void ShowMoved(Shown outcome, const char* why, const LocalTime& own, const LocalTime& now,
               const char* name);

// The separator a preview's paths take: Windows' where names are
// Windows', POSIX's elsewhere.
char ShownSeparator();

// The current directory becomes its subdirectory `name` in the paths
// shown; EndEntered(mark), with what EnterInPaths returned, undoes it.
std::size_t EnterInPaths(const char* name);
void EndEntered(std::size_t mark);

// The time of day as the preview shows it, "17:42:10.250", and a date and
// time as "2024-05-17 17:42:10.250": into `text`, which holds 48 bytes.
void FormatTimeOfDay(const LocalTime& t, char* text);
void FormatDateAndTime(const LocalTime& t, char* text);

}  // namespace horvane
