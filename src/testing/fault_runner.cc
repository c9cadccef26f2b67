// The program with one seam call made to fail, for the tests:
//   horvane_fault_runner [--preview] CALL N [arguments...]
// runs the program on the arguments with the Nth call of CALL failing, CALL
// being a name of the seam's fault table (SetFileTime, FindClose...),
// optionally followed by ":" and the error it fails with (errno on Linux,
// the last error on Windows).
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/run.h"
#include "platform/seam.h"

int main(int argc, char** argv) {
  const char* const* args = horvane::win::ProgramArguments(&argc, argv);
  // As horvane-preview, where asked.
  bool preview = argc > 1 && std::strcmp(args[1], "--preview") == 0;
  if (preview) ++args, --argc;
  horvane::win::Fault fault;
  if (argc < 3) return 125;
  const char* colon = std::strchr(args[1], ':');
  std::string name(args[1],
                   colon ? static_cast<std::size_t>(colon - args[1]) : std::strlen(args[1]));
  if (!horvane::win::FaultNamed(name.c_str(), &fault)) return 125;
  horvane::win::InjectFault(fault, std::atoi(args[2]), colon ? std::atoi(colon + 1) : 0);
  // args[2] stands in for the program's name.
  horvane::RunHorvane(argc - 2, args + 2,
                      preview ? horvane::RunMode::Preview : horvane::RunMode::Write);
}
