// The program with one kernel call made to fail, for the tests:
//   horvane_fault_runner SetFileTime|CloseHandle|FileLease N [arguments...]
// runs the program on the arguments with the Nth such call failing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/run.h"
#include "platform/winapi.h"

int main(int argc, char** argv) {
  using horvane::win::Fault;
  if (argc < 3) return 125;
  const struct {
    const char* name;
    Fault fault;
  } faults[] = {{"SetFileTime", Fault::SetFileTime},
                {"CloseHandle", Fault::CloseHandle},
                {"FileLease", Fault::FileLease}};
  bool known = false;
  for (const auto& f : faults) {
    if (std::strcmp(argv[1], f.name) == 0) {
      horvane::win::InjectFault(f.fault, std::atoi(argv[2]));
      known = true;
    }
  }
  if (!known) return 125;
  // argv[2] stands in for the program's name.
  horvane::RunHorvane(argc - 2, argv + 2);
}
