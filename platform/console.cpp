#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace nx::platform {
namespace {

volatile sig_atomic_t gInterrupts = 0;
volatile sig_atomic_t gPending = 0;
const char* gNote = "";
std::size_t gNoteLength = 0;

void OnInterrupt(int) {
  if (gInterrupts > 0) _exit(130);
  gInterrupts = 1;
  gPending = 1;
  const ssize_t ignored = write(STDERR_FILENO, gNote, gNoteLength);
  (void)ignored;
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void InstallInterruptHandler(const char* aNote) {
  gNote = aNote;
  gNoteLength = std::strlen(aNote);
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

}  // namespace nx::platform
