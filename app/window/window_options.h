// The settings of the window's Options dialog. They live in memory for the program's run only;
// nothing is stored between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/converter/damaged_tables.h"

namespace window {

struct WindowOptions {
  uint32_t ansiCodepage = 1252;  // the system ANSI code page for 8-bit texts
  std::string decimalSeparator;  // regional formats, in the Windows pattern notation
  std::string shortDate;
  std::string longTime;
  std::string am;
  std::string pm;
  std::vector<std::string> tablePasswords;  // candidate passwords for encrypted tables
  std::string caFile;         // certificate authorities trusted besides the system's (PEM)
  int parallelRequests = 1;   // bulk requests in flight during a run, 1 to 16
  converter::OnDamaged onDamaged = converter::OnDamaged::Stop;  // a table that fails while read
  // Start updates the database of an earlier conversion, writing only what changed, instead of
  // posting every record.
  bool updateExisting = false;

  static constexpr int kMaxParallelRequests = 16;

  // The process's current code page and regional formats (the user's locale unless changed).
  static WindowOptions FromProcess();
  // Makes the code page and the regional formats the process's. Throws std::exception with the
  // platform's message for a value it refuses; nothing is changed then.
  void ApplyToProcess() const;
};

}  // namespace window
