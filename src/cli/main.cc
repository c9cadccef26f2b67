/*
 * Hands the command line on unchanged, program name included, to RunHorvane.
 */
#include "cli/run.h"

int main(int argc, char** argv) { horvane::RunHorvane(argc, argv); }
