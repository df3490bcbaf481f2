/*
 * Counts stop signals in a handler and lets ordinary code poll the result. gSignals only grows and
 * answers InterruptRequested, while gPending is a flag that TakeInterrupt clears in the same step
 * as it reads it. The note and its length are stored before the handler is installed, because the
 * handler reads both.
 */
#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace nx::platform {
namespace {

// Lock-free atomics: safe to touch from the handler and readable from every thread.
std::atomic<int> gSignals{0};
std::atomic<int> gPending{0};
static_assert(std::atomic<int>::is_always_lock_free);
const char* gNote = "";
std::size_t gNoteLength = 0;
constexpr char kSecondNote[] = "\nStopping now (a third signal ends the program at once)\n";

void Write(const char* aText, std::size_t aLength) {
  const ssize_t ignored = write(STDERR_FILENO, aText, aLength);
  (void)ignored;
}

void OnStopSignal(int) {
  const int count = gSignals.fetch_add(1) + 1;
  // _exit skips atexit handlers and stream flushing, which must not run inside a signal handler.
  if (count >= 3) _exit(130);
  gPending.store(1);
  if (count == 1) {
    Write(gNote, gNoteLength);
  } else {
    Write(kSecondNote, sizeof kSecondNote - 1);
  }
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void InstallInterruptHandler(const char* aNote) {
  gNote = aNote;
  gNoteLength = std::strlen(aNote);
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts are resumed where the system allows it, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return gSignals.load() > 0; }

bool TakeInterrupt() { return gPending.exchange(0) != 0; }

}  // namespace nx::platform
