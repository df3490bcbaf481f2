// Ctrl-C during a conversion: the first one is a request to cancel, handed to the run at its
// next point of processing user input (like the Cancel button); the second one ends the
// process at once with status 130.
#pragma once

namespace cli {

// Installs the SIGINT handler (for the rest of the process).
void InstallInterruptHandler();

// True once when a Ctrl-C arrived since the last call.
bool TakeInterrupt();

}  // namespace cli
