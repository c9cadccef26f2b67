/*
 * Starts a preview run, which sets no times and never returns here.
 */
#include "cli/run.h"
#include "platform/seam.h"

int main(int argc, char** argv) {
  const char* const* args = horvane::win::ProgramArguments(&argc, argv);
  horvane::RunHorvane(argc, args, horvane::RunMode::Preview);
}
