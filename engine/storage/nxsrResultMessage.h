// Detail texts that travel with a returned result code.
//
// Some storage operations report a failure as a returned code rather than an exception (the
// header reader's newer-version and password results). The detail text for such a code is kept
// per thread, so that whoever turns the code into an exception can show it.
#pragma once

#include <string>

#include "engine/errors/nxllException.h"

namespace nx::storage {

// Stores aText as the detail of aCode on this thread (here and in the engine's last-converted
// exception slot, nxSetMessage) and returns aCode.
nx::errors::TnxResult ReturnWithMessage(nx::errors::TnxResult aCode, std::string aText);

// The detail stored for aCode on this thread, or empty when the last stored code differs.
std::string ResultMessage(nx::errors::TnxResult aCode);

}  // namespace nx::storage
