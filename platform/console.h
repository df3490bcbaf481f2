// The console of a command-line run: whether standard error is a terminal, and Ctrl-C.
//
// The first Ctrl-C after InstallInterruptHandler writes the given note to standard error and is
// handed out once by TakeInterrupt (the caller acts on it at its next point of processing user
// input); the second one ends the process at once with status 130.
#pragma once

namespace nx::platform {

bool StandardErrorIsTerminal();

// Installs the SIGINT handler for the rest of the process. aNote must stay valid as long.
void InstallInterruptHandler(const char* aNote);

// True once when a Ctrl-C arrived since the last call.
bool TakeInterrupt();

}  // namespace nx::platform
