// The table of result codes and their standard messages.
#pragma once

#include <vector>

#include "engine/errors/nxllException.h"

namespace nx::errors {

struct TnxErrorTableEntry {
  TnxResult code;
  const char* message;
};

// Every code with a standard message, in ascending order of code.
const std::vector<TnxErrorTableEntry>& nxErrorTable();

}  // namespace nx::errors
