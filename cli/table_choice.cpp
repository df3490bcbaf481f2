#include "cli/table_choice.h"

#include <strings.h>

#include <algorithm>

#include "cli/cli_context.h"

namespace cli {

namespace {

// "Orders, Customers" splits into "Orders" and " Customers": the blanks are no part of a name.
std::string Trimmed(const std::string& aName) {
  const std::size_t first = aName.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return aName.substr(first, aName.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> ChooseTables(const std::vector<std::string>& aFolderTables,
                                      const std::vector<std::string>& aRequested) {
  std::vector<std::string> names;
  for (const std::string& name : aRequested) {
    if (!Trimmed(name).empty()) names.push_back(Trimmed(name));
  }
  if (aRequested.empty()) return aFolderTables;
  if (names.empty()) throw UsageError("--tables names no table");
  for (const std::string& name : names) {
    const bool known = std::any_of(aFolderTables.begin(), aFolderTables.end(),
                                   [&](const std::string& aTable) {
                                     return strcasecmp(aTable.c_str(), name.c_str()) == 0;
                                   });
    if (!known) throw UsageError("the data folder has no table named " + name);
  }
  std::vector<std::string> chosen;
  for (const std::string& table : aFolderTables) {
    const bool requested = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& aName) {
                                         return strcasecmp(aName.c_str(), table.c_str()) == 0;
                                       });
    if (requested) chosen.push_back(table);
  }
  return chosen;
}

}  // namespace cli
