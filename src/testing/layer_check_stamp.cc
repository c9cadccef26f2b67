// Links the stamp layer with the platform alone: a symbol that the scan
// takes from the front end fails this link.
#include "horvane.h"
#include "stamp/scan.h"
#include "stamp/summary.h"

int main(int argc, char**) {
  if (argc > 1) {
    horvane::ScanDirectory("*");
    horvane::PrintSummary();
    horvane::StopRun(0);
  }
  return 0;
}
