/*
 * Builds the result in a local that is returned only when every step succeeds, so a throw leaves
 * the caller without a half-filled comparison.
 */
#include "cli/compared_folder.h"

#include <iostream>

#include "cli/table_choice.h"

namespace cli {

ComparedFolder OpenComparedFolder(const SharedOptions& aShared, const RunInputs& aServer,
                                  const std::vector<std::string>& aTables) {
  ComparedFolder compared;
  compared.inputs.url = aServer.url;
  compared.inputs.username = aServer.username;
  compared.inputs.password = aServer.password;
  compared.inputs.caFile = aServer.caFile;
  compared.folder = app::OpenDataFolder(aShared.Folder());
  // Printed before the table checks, so recovered journals are reported even when the folder is
  // then refused for having no tables.
  app::PrintJournalRecovery(*compared.folder, std::cerr);
  compared.inputs.folderTables = compared.folder->TableNames();
  RequireTables(compared.inputs.folderTables, aShared.dataFolder);
  compared.inputs.tables = ChooseTables(compared.inputs.folderTables, aTables);
  return compared;
}

}  // namespace cli
