/*
 * Prints the closing tally of a run through WriteOutput: an empty line, then a count with its
 * Shift_JIS text for each nonzero counter of runTally, in the order processed, skipped, failed.
 * With all three at zero the empty line stands alone.
 */
#include "stamp/summary.h"

#include <cstdio>

#include "horvane.h"
#include "stamp/run_state.h"

namespace horvane {

const char SummaryPrefix[] = " > ";
// 個のファイルを処理しました
const char MsgProcessed[] =
    " \x8C\xC2\x82\xCC\x83t\x83@\x83\x43\x83\x8B\x82\xF0\x8F\x88\x97\x9D\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";
// 個のファイル処理を飛ばしました
const char MsgSkipped[] =
    " \x8C\xC2\x82\xCC\x83t\x83@\x83\x43\x83\x8B\x8F\x88\x97\x9D\x82\xF0\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";
// 個のファイル処理を失敗しました
const char MsgFailed[] =
    " \x8C\xC2\x82\xCC\x83t\x83@\x83\x43\x83\x8B\x8F\x88\x97\x9D\x82\xF0\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

void PrintSummary() {
  WriteOutput("\n");
  std::fflush(stdout);
  const struct {
    std::int32_t count;
    const char* text;
  } lines[] = {{runTally.processed, MsgProcessed},
               {runTally.skipped, MsgSkipped},
               {runTally.failed, MsgFailed}};
  for (const auto& line : lines) {
    if (line.count == 0) continue;
    // The longest 32-bit count, -2147483648, takes 12 bytes with its terminator, so no count is
    // cut.
    char count[16];
    std::snprintf(count, sizeof count, "%ld", static_cast<long>(line.count));
    WriteOutput(SummaryPrefix);
    WriteOutput(count);
    WriteOutput(line.text);
  }
}

}  // namespace horvane
