// The program with one seam call made to fail, for the tests:
//   horvane_fault_runner CALL N [arguments...]
// runs the program on the arguments with the Nth call of CALL failing, CALL
// being a name of the seam's fault table (SetFileTime, FindClose...).
#include <cstdlib>

#include "cli/run.h"
#include "platform/seam.h"

int main(int argc, char** argv) {
  const char* const* args = horvane::win::ProgramArguments(&argc, argv);
  horvane::win::Fault fault;
  if (argc < 3 || !horvane::win::FaultNamed(args[1], &fault)) return 125;
  horvane::win::InjectFault(fault, std::atoi(args[2]));
  // args[2] stands in for the program's name.
  horvane::RunHorvane(argc - 2, args + 2);
}
