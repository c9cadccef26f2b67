#include "stamp/summary.h"

#include <cstdio>

#include "horvane.h"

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
  std::fputs("\n", stdout);
  std::fflush(stdout);
  const struct {
    std::int32_t count;
    const char* text;
  } lines[] = {{runTally.processed, MsgProcessed},
               {runTally.skipped, MsgSkipped},
               {runTally.failed, MsgFailed}};
  for (const auto& line : lines) {
    if (line.count != 0)
      std::printf("%s%ld%s", SummaryPrefix, static_cast<long>(line.count), line.text);
  }
}

}  // namespace horvane
