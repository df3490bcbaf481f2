// ostrivel5to6-cli tables --data-folder DIR: the tables of a data folder as the engine lists
// them (the table files, without extension, sorted ignoring case; invalid names and system
// tables left out), one name per line. A folder without tables is a usage error; engine failures
// print the engine's error text on stderr and give exit status 1.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/engine_folder.h"
#include "engine/errors/nxllException.h"

namespace cli {
namespace {

int RunTables(const SharedOptions& aOptions) {
  try {
    EngineFolder folder(aOptions.dataFolder, aOptions.maxRamMegabytes, aOptions.tablePasswords);
    std::vector<std::string> names;
    EngineFolder::Check(folder.Database().TableGetList(names));
    RequireTables(names, aOptions.dataFolder);
    for (const std::string& name : names) std::cout << name << '\n';
    std::cout.flush();
    return kExitSuccess;
  } catch (const nx::errors::EnxBaseException& e) {
    std::cerr << e.Message() << std::endl;
    return kExitFailure;
  }
}

}  // namespace

void RegisterTablesCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<SharedOptions>();
  CLI::App* command = aApp.add_subcommand("tables", "List the tables of a data folder");
  AddSharedOptions(*command, *options, kDataFolderOption | kMaxRamOption);
  command->callback([options, &aResult] { aResult.exitStatus = RunTables(*options); });
}

}  // namespace cli
