// The data folder of a comparison with the database, as verify and convert --update open it:
// opened as the command's options say (its journals reported on standard error), its tables
// chosen, and the inputs of the comparison filled in with the server's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/converter/verifier.h"
#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/terminal_front_end.h"

namespace cli {

struct ComparedFolder {
  std::unique_ptr<app::DataFolder> folder;
  converter::VerifyInputs inputs;
};

// aTables: the --tables given (empty: every table). Throws UsageError for a folder without
// tables or a table it does not have, and what opening the folder throws otherwise.
ComparedFolder OpenComparedFolder(const SharedOptions& aShared, const RunInputs& aServer,
                                  const std::vector<std::string>& aTables);

}  // namespace cli
