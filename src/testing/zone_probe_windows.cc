// Test helper: what the system's own per-year zone rules say.
//   zone_probe SECONDS...    for each UTC instant (seconds since 1970) prints
//                            its offset from UTC in seconds, and 1 when that
//                            year's rules differ from this year's (0 when the
//                            system keeps no history for it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Rules(WORD year, TIME_ZONE_INFORMATION* tzi) {
  DYNAMIC_TIME_ZONE_INFORMATION zone;
  return GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
         GetTimeZoneInformationForYear(year, &zone, tzi);
}

bool SameRules(const TIME_ZONE_INFORMATION& a, const TIME_ZONE_INFORMATION& b) {
  return a.Bias == b.Bias && a.StandardBias == b.StandardBias && a.DaylightBias == b.DaylightBias &&
         std::memcmp(&a.StandardDate, &b.StandardDate, sizeof a.StandardDate) == 0 &&
         std::memcmp(&a.DaylightDate, &b.DaylightDate, sizeof a.DaylightDate) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  TIME_ZONE_INFORMATION current;
  if (!Rules(now.wYear, &current)) return 1;
  for (int i = 1; i < argc; ++i) {
    long long seconds = std::atoll(argv[i]);
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart}, local;
    SYSTEMTIME utcParts, localParts;
    TIME_ZONE_INFORMATION tzi;
    if (!FileTimeToSystemTime(&utc, &utcParts) || !Rules(utcParts.wYear, &tzi) ||
        !SystemTimeToTzSpecificLocalTime(&tzi, &utcParts, &localParts) ||
        !SystemTimeToFileTime(&localParts, &local))
      return 1;
    ULARGE_INTEGER l;
    l.LowPart = local.dwLowDateTime;
    l.HighPart = local.dwHighDateTime;
    long long offset =
        (static_cast<long long>(l.QuadPart) - static_cast<long long>(ticks.QuadPart)) / 10000000LL;
    std::printf("%lld %d\n", offset, SameRules(tzi, current) ? 0 : 1);
  }
  return 0;
}
