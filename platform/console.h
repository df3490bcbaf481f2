// The console of a command-line run: whether standard error is a terminal, and the signals that
// ask the run to stop (Ctrl-C, and SIGTERM, which service managers and kill send).
//
// After InstallInterruptHandler, the first stop signal writes the given note to standard error.
// From then on InterruptRequested() is true (requests under way are abandoned, the run stops at
// its next point and still reports what it did), and TakeInterrupt() hands the request out once
// to the caller's next point of processing user input. A second signal writes a second note and
// changes nothing else: the run is already stopping as fast as it can. The third one ends the
// process at once with status 130.
//
// InterruptRequested may be called from any thread.
#pragma once

namespace nx::platform {

bool StandardErrorIsTerminal();

// The width in columns of the terminal that standard error shows on; 0 when it is none or the
// terminal does not tell.
int StandardErrorColumns();

// Installs the SIGINT and SIGTERM handler for the rest of the process. aNote must stay valid as
// long.
void InstallInterruptHandler(const char* aNote);

// True once a stop signal arrived (and ever after).
bool InterruptRequested();

// True once when a stop signal arrived since the last call.
bool TakeInterrupt();

}  // namespace nx::platform
