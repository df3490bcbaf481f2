// The tables a command converts or exports: those named by --tables, checked against the folder.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The tables a command names (--tables), in the order of the folder's table list and in the
// folder's spelling; names are matched without regard to case and blanks around them are
// ignored. All of the folder's tables when aRequested names none. Throws UsageError for a name
// the folder lacks.
std::vector<std::string> ChooseTables(const std::vector<std::string>& aFolderTables,
                                      const std::vector<std::string>& aRequested);

}  // namespace cli
