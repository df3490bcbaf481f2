#include "cli/table_choice.h"

#include <strings.h>

#include <algorithm>

#include "cli/cli_context.h"

namespace cli {

std::vector<std::string> ChooseTables(const std::vector<std::string>& aFolderTables,
                                      const std::vector<std::string>& aRequested) {
  if (aRequested.empty()) return aFolderTables;
  for (const std::string& name : aRequested) {
    const bool known = std::any_of(aFolderTables.begin(), aFolderTables.end(),
                                   [&](const std::string& aTable) {
                                     return strcasecmp(aTable.c_str(), name.c_str()) == 0;
                                   });
    if (!known) throw UsageError("the data folder has no table named " + name);
  }
  std::vector<std::string> chosen;
  for (const std::string& table : aFolderTables) {
    const bool requested = std::any_of(aRequested.begin(), aRequested.end(),
                                       [&](const std::string& aName) {
                                         return strcasecmp(aName.c_str(), table.c_str()) == 0;
                                       });
    if (requested) chosen.push_back(table);
  }
  return chosen;
}

}  // namespace cli
