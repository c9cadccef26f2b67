// A stop (Ctrl-Z, or a read or write at the terminal from the background)
// that comes while a file is held waits until the file is released: every
// other process that opened the file meanwhile would wait the lease-break
// time, 45 s by default, for a holder that does not run. POSIX only.
#pragma once

namespace horvane {

// Catches SIGTSTP, SIGTTIN and SIGTTOU, except where they are ignored (a
// shell without job control): caught while no file is held, each stops the
// process at once, as by default.
void PutOffStopsWhileHeld();

// A file is held from HoldBegins to HoldEnds; a stop that came meanwhile
// takes effect in HoldEnds. Neither makes a system call unless a stop came.
void HoldBegins();
void HoldEnds();
// Whether a file is held now, between HoldBegins and HoldEnds.
bool FileIsHeld();

}  // namespace horvane
