#include "testing/fake_runs.h"

#include <map>

#include <cstdint>
#include <cstdio>

#include "platform/calendar.h"
#include "testing/shown_lines.h"
#include "testing/stop_in_process.h"

namespace horvane::fake {

int RunInMode(const std::vector<const char*>& args, RunMode mode) {
  std::vector<const char*> argv{"horvane"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  try {
    RunHorvane(static_cast<int>(argv.size() - 1), argv.data(), mode);
  } catch (const testing_stop::Stopped& stopped) {
    return stopped.status;
  }
  return -1;
}

std::string PreviewDisagrees(int shownStatus, const std::string& shownOut,
                             const std::string& shownErr, const Record& shownRecord, int status,
                             const std::string& out, const std::string& err, const Record& record) {
  if (shownStatus != status)
    return "status " + std::to_string(shownStatus) + ", the run's " + std::to_string(status);
  if (shownErr != err) return "standard error differs";
  if (shownRecord.timesSetCount != 0) return "the preview set a time";
  std::vector<harness::ShownLine> lines;
  if (!harness::ShownLines(shownOut, out, &lines)) return "the output does not end with the run's";
  std::map<std::string, std::string> said;
  for (const harness::ShownLine& line : lines)
    if (!line.NewTime().empty()) said[line.path] = line.NewTime();
  std::map<std::string, std::string> set;
  for (int i = 0; i < record.timesSetCount; ++i) {
    std::uint64_t ms = TicksOf(record.timesSet[i].lastWrite) / 10000 % 86400000;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", unsigned(ms / 3600000),
                  unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    set[record.timesSet[i].path] = text;
  }
  if (said != set) {
    std::string why = "re-timed as shown:";
    for (const auto& [path, time] : said) why += " " + path + "@" + time;
    why += "; as set:";
    for (const auto& [path, time] : set) why += " " + path + "@" + time;
    return why;
  }
  return "";
}

}  // namespace horvane::fake
