// What opening a data folder takes from the user: the folder, the candidate passwords of its
// encrypted tables and the block cache limit. The command line fills it from its options, the
// window from its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct DataFolderOptions {
  std::string path;
  std::vector<std::string> tablePasswords;  // candidate passwords for encrypted tables
  int32_t maxRamMegabytes = 0;  // block cache limit; 0: computed from the machine's memory
  bool readOnly = false;  // nothing is written, not even to recover transaction journals
};

}  // namespace app
