// How the server objects report failures.
//
// Inside the server, failures are the engine's exceptions. Every public operation of a session,
// database or cursor runs its body through nxsrGuard, which converts whatever escapes into a
// result code (and leaves the detail text in the thread's last-converted-exception slot), so
// that no exception leaves a server object. Details that belong to a returned code are stored
// with nxsrSetMessage, which returns the code for a direct `return`.
#pragma once

#include <string>

#include "engine/errors/nxllException.h"

namespace nx::server {

using nx::errors::TnxResult;

class TnxComponent;

// Stores aMessage as the detail of aCode for this thread and returns aCode.
TnxResult nxsrSetMessage(TnxResult aCode, const std::string& aMessage);

// Reads the detail stored last on this thread.
void nxsrGetLastMessage(TnxResult& aCode, std::string& aMessage);

// Converts the exception being handled (call only inside a catch block) into a result code,
// storing its detail for this thread.
TnxResult nxsrConvertCurrentException() noexcept;

// Raises the component exception of aComponent (no code when aCode is 0).
[[noreturn]] void nxsrRaiseComponentError(const TnxComponent& aComponent, const std::string& aMessage,
                                          TnxResult aCode);

// Runs aBody (returning a result code) and converts every exception into a result code.
template <class F>
TnxResult nxsrGuard(F&& aBody) noexcept {
  try {
    return aBody();
  } catch (...) {
    return nxsrConvertCurrentException();
  }
}

}  // namespace nx::server
