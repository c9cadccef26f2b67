// The process on Windows: its setup, its command line, its output, and
// local dates by the zone's rules for each file's own year, as on POSIX.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/command_line.h"
#include "platform/name_escapes.h"
#include "platform/windows/names.h"
#include "platform/windows/run_state.h"
#include "platform/windows/sdk.h"
#include "platform/zone.h"

namespace horvane::win {
namespace {

using windows::Faulted;
using windows::run;
using windows::RunState;
using windows::Utf8Of;

// The zone's rules for one year, as the system keeps them: the dynamic rules
// where it has them (a year outside their span gets the nearest one's), the
// zone's one set of rules otherwise.
bool RulesForYear(WORD year, ::TIME_ZONE_INFORMATION* rules) {
  RunState& r = run;
  if (!r.zoneAsked) {
    r.dynamicZone = ::GetDynamicTimeZoneInformation(&r.zone) != TIME_ZONE_ID_INVALID;
    r.zoneAsked = true;
  }
  if (year != r.rulesYear) {
    if (!(r.dynamicZone && ::GetTimeZoneInformationForYear(year, &r.zone, &r.rules)) &&
        ::GetTimeZoneInformation(&r.rules) == TIME_ZONE_ID_INVALID)
      return false;
    r.rulesYear = year;
  }
  *rules = r.rules;
  return true;
}

bool LocalBy(WORD year, const ::SYSTEMTIME& utc, ::SYSTEMTIME* local) {
  ::TIME_ZONE_INFORMATION rules;
  return RulesForYear(year, &rules) && ::SystemTimeToTzSpecificLocalTime(&rules, &utc, local);
}

// The breakdowns on either side are the calendar's own, which is the
// system's: only the zone's conversion is the system's call.
bool LookUpOffset(std::int64_t secondsSince1601, long* offset) {
  std::uint64_t ticks = static_cast<std::uint64_t>(secondsSince1601) * TicksPerSecond;
  LocalTime u, l;
  if (!BreakDownTicks(ticks, &u)) return false;
  ::SYSTEMTIME utcParts = {u.wYear, u.wMonth,  u.wDayOfWeek, u.wDay,
                           u.wHour, u.wMinute, u.wSecond,    0},
               localParts;
  if (!LocalBy(utcParts.wYear, utcParts, &localParts)) return false;
  // Near New Year the local date may lie in the other year, whose rules count.
  if (localParts.wYear != utcParts.wYear && !LocalBy(localParts.wYear, utcParts, &localParts))
    return false;
  l = {localParts.wYear, localParts.wMonth,  localParts.wDayOfWeek, localParts.wDay,
       localParts.wHour, localParts.wMinute, localParts.wSecond,    0};
  std::uint64_t local;
  if (!ComposeTicks(l, &local)) return false;
  *offset = static_cast<long>(
      (static_cast<std::int64_t>(local) - static_cast<std::int64_t>(ticks)) / TicksPerSecond);
  return true;
}

// Files of one date share the instant of their new time, which is looked
// up once; only that very instant is answered from memory.
bool OffsetAt(std::int64_t secondsSince1601, long* offset) {
  return OffsetByInstant(LookUpOffset, &run.offsets, secondsSince1601, offset);
}

HANDLE StandardHandle(int stream) {
  return ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// Whether a standard handle is a console, asked once per stream.
bool IsConsole(int stream) {
  int& a = run.console[stream == 2 ? 2 : 1];
  ::DWORD mode;
  if (a < 0) a = ::GetConsoleMode(StandardHandle(stream), &mode) != 0;
  return a == 1;
}

// A text of code page `codePage` to the console that is standard stream
// `stream`: as UTF-16, which a console shows right whatever its own code
// page.
bool WriteToConsole(int stream, ::UINT codePage, const char* text) {
  int n = ::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 1) return n == 1;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text, -1, wide.data(), n);
  std::fflush(stream == 2 ? stderr : stdout);
  ::DWORD written = 0;
  return ::WriteConsoleW(StandardHandle(stream), wide.data(), static_cast<DWORD>(n - 1), &written,
                         nullptr) &&
         written == static_cast<::DWORD>(n - 1);
}

}  // namespace

void PrepareProcess() {
  run.Reset();
  // The same LF-only bytes as on POSIX, whatever the console does.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool NamesAreUtf8() { return true; }

const char* const* ProgramArguments(int* argc, char** /*argv*/) {
  // Kept for the whole run: the settings point into these strings.
  static std::vector<std::string> strings;
  static std::vector<const char*> pointers;
  for (const std::wstring& arg : SplitCommandLine(::GetCommandLineW()))
    strings.push_back(Utf8Of(arg.c_str()));
  for (const std::string& s : strings) pointers.push_back(s.c_str());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(strings.size());
  return pointers.data();
}

bool WriteText(int stream, const char* cp932) {
  if (Faulted(Fault::WriteText)) return false;
  if (!IsConsole(stream)) return std::fputs(cp932, stream == 2 ? stderr : stdout) >= 0;
  return WriteToConsole(stream, 932, cp932);
}

bool WriteLine(int stream, const char* plain, const char* name) {
  if (Faulted(Fault::WriteLine)) return false;
  FILE* out = stream == 2 ? stderr : stdout;
  if (!IsConsole(stream))
    return std::fputs(plain, out) >= 0 && std::fputs(name, out) >= 0 &&
           std::fputc('\n', out) != EOF;
  std::string line = plain;
  EscapeUtf8Name(name, Backslash::Shown, &line);
  line += '\n';
  return WriteToConsole(stream, CP_UTF8, line.c_str());
}

bool MoveWithinLocalDate(const FileStamp& lastWrite, DecideFn decide, const void* rule,
                         FileStamp* moved, bool* countsAsSkipped, LocalTime* movedLocal) {
  if (Faulted(Fault::MoveWithinLocalDate, ERROR_INVALID_PARAMETER)) return false;
  return MoveByZoneRules(lastWrite, OffsetAt, decide, rule, moved, countsAsSkipped, movedLocal);
}

}  // namespace horvane::win
