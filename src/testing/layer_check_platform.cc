// Links the platform layer alone: a symbol that it takes from a layer above
// fails this link.
#include "platform/calendar.h"
#include "platform/seam.h"

int main(int argc, char**) {
  using namespace horvane;
  using namespace horvane::win;
  if (argc > 1) {
    WIN32_FIND_DATAA entry;
    SearchHandle search = FindFirstFileA("*", &entry);
    if (search != InvalidHandle) FindClose(search);
    HoldHandle held;
    if (HoldCurrentDirectory(&held) == Outcome::Done) ReturnToHeldDirectory(held);
    FileStamp moved;
    bool own;
    MoveWithinLocalDate(
        entry.ftLastWriteTime,
        [](const LocalTime& t, const void*) {
          return TimeDecision{t, true};
        },
        nullptr, &moved, &own);
    WriteText(1, "");
  }
  return 0;
}
