#include "stamp/preview.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "horvane.h"
#include "platform/seam.h"
#include "stamp/run_state.h"

namespace horvane {

namespace {

const char* const Words[] = {"processed", "skipped", "failed", "passed over", "revisited", "stops"};

// A preview line on standard output: its words as they are, its path in
// the program's own encoding.
void WriteShown(const char* plain, const char* name) {
  std::string& path = runState.preview.line;
  path.assign(runState.preview.path);
  path.append(name);
  if (!win::WriteLine(1, plain, path.c_str())) runState.outputFailed = true;
}

}  // namespace

bool Previewing() { return runState.preview.on; }

char ShownSeparator() { return win::NamesAreUtf8() ? '\\' : '/'; }

void BeginPreview() { runState.preview.on = true; }

void PathsBeginAt(const char* directoryPart) {
  if (runState.preview.on) runState.preview.path.assign(directoryPart);
}

void Show(Shown outcome, const char* why, win::DWORD error, const char* name) {
  if (!runState.preview.on) return;
  char plain[256];
  std::snprintf(plain, sizeof plain, "%s\t%s%s%s\t", Words[static_cast<int>(outcome)], why,
                error ? ": " : "", error ? win::DescribeError(error) : "");
  WriteShown(plain, name);
}

void ShowMoved(Shown outcome, const char* why, const LocalTime& own, const LocalTime& now,
               const char* name) {
  if (!runState.preview.on) return;
  char from[48], to[48], plain[256];
  FormatDateAndTime(own, from);
  FormatTimeOfDay(now, to);
  std::snprintf(plain, sizeof plain, "%s\t%s%s -> %s\t", Words[static_cast<int>(outcome)], why,
                from, to);
  WriteShown(plain, name);
}

std::size_t EnterInPaths(const char* name) {
  std::string& path = runState.preview.path;
  std::size_t mark = path.size();
  if (!runState.preview.on) return mark;
  path.append(name);
  path.push_back(ShownSeparator());
  return mark;
}

void EndEntered(std::size_t mark) {
  if (runState.preview.on) runState.preview.path.resize(mark);
}

void FormatTimeOfDay(const LocalTime& t, char* text) {
  std::snprintf(text, 48, "%02u:%02u:%02u.%03u", unsigned{t.wHour}, unsigned{t.wMinute},
                unsigned{t.wSecond}, unsigned{t.wMilliseconds});
}

void FormatDateAndTime(const LocalTime& t, char* text) {
  std::snprintf(text, 48, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.wYear},
                unsigned{t.wMonth}, unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute},
                unsigned{t.wSecond}, unsigned{t.wMilliseconds});
}

}  // namespace horvane
