/*
 * Delays terminal stop signals while a file is held. The handler then only notes the signal, and
 * HoldEnds acts on it. The hold is a flag, not a count, so holds don't nest.
 */
#include "platform/posix/stops.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace horvane {
namespace {

volatile std::sig_atomic_t fileHeld = 0;
volatile std::sig_atomic_t stopWaiting = 0;

void OnStopSignal(int sig);

void CatchStopSignal(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Stops as the signal's default action does, and catches it again once the
// process goes on. Safe in a signal handler.
void StopNow(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // Inside the handler the signal is blocked, and raise would otherwise leave it pending.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  CatchStopSignal(sig);
}

void OnStopSignal(int sig) {
  int saved = errno;
  if (fileHeld)
    stopWaiting = sig;
  else
    StopNow(sig);
  errno = saved;
}

}  // namespace

void HoldBegins() {
  fileHeld = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void HoldEnds() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  fileHeld = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // With the flag already cleared, a signal from here on stops at once; an earlier one is found
  // here.
  if (int sig = stopWaiting) {
    stopWaiting = 0;
    StopNow(sig);
  }
}

bool FileIsHeld() { return fileHeld != 0; }

void PutOffStopsWhileHeld() {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    struct sigaction old;
    // A signal ignored at startup stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) CatchStopSignal(sig);
  }
}

}  // namespace horvane
