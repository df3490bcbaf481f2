/*
 * Turns Ctrl-C into a flag the run polls; a signal handler is limited to async-signal-safe calls,
 * hence write and _exit in place of stdio and exit.
 */
#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace cli {
namespace {

// Not reset by TakeInterrupt, so a Ctrl-C after the first was taken still exits.
volatile sig_atomic_t gInterrupts = 0;
volatile sig_atomic_t gPending = 0;

void OnInterrupt(int) {
  if (gInterrupts > 0) _exit(130);
  gInterrupts = 1;
  gPending = 1;
  static const char kNote[] = "\nCancelling after the current step (Ctrl-C again to stop at once)\n";
  const ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)ignored;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool TakeInterrupt() {
  if (!gPending) return false;
  gPending = 0;
  return true;
}

}  // namespace cli
