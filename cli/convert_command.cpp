// ostrivel5to6-cli convert --data-folder DIR --url URL [--user U] [--delete] [--tables A,B]:
// the conversion run of the Start button, driven from the command line.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <strings.h>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "cli/cli_context.h"
#include "cli/data_folder.h"
#include "cli/interrupt.h"
#include "cli/server_options.h"
#include "cli/terminal_front_end.h"

namespace cli {
namespace {

struct ConvertOptions {
  SharedOptions shared;
  ServerOptions server;
  bool deleteDatabase = false;
  std::vector<std::string> tables;  // empty: every table of the folder
};

// The chosen tables in the order of the folder's table list; names are matched without regard
// to case and take the folder's spelling. Throws UsageError for a name the folder lacks.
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

int RunConvert(const ConvertOptions& aOptions) {
  CheckServerOptions(aOptions.server);
  RunInputs inputs;
  inputs.url = aOptions.server.url;
  inputs.username = aOptions.server.user;
  inputs.password = ReadPassword(aOptions.server);
  inputs.deleteDatabase = aOptions.deleteDatabase;

  std::error_code error;
  if (!std::filesystem::is_directory(aOptions.shared.dataFolder, error)) {
    throw UsageError("the data folder " + aOptions.shared.dataFolder +
                     " does not exist or is not a folder");
  }
  std::unique_ptr<DataFolder> folder;
  try {
    folder = OpenDataFolder(aOptions.shared);
    inputs.tables = ChooseTables(folder->TableNames(), aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }

  converter::Converter* running = nullptr;
  TerminalFrontEnd front(std::move(inputs), [&running] {
    if (running && TakeInterrupt()) running->btCancelClick();
  });
  // The only GET of a run is the information request: its protocol-error message means that the
  // result could not be confirmed.
  bool informationRefused = false;
  converter::CouchClient server(
      [&front, &informationRefused](const std::string& aText) {
        informationRefused = true;
        front.ShowMessage(aText);
      },
      DecimalSeparator());
  converter::Converter converter(folder->Database(), folder->Table(), server, front);
  running = &converter;
  InstallInterruptHandler();
  const converter::StartOutcome outcome = converter.btStartClick();
  switch (outcome.end) {
    case converter::StartEnd::Completed:
      return outcome.refused > 0 || informationRefused ? kExitFailure : kExitSuccess;
    case converter::StartEnd::Canceled:
    case converter::StartEnd::Closing:
      return kExitInterrupted;
    case converter::StartEnd::Failed:
      break;
  }
  return kExitFailure;
}

}  // namespace

void RegisterConvertCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = aApp.add_subcommand(
      "convert", "Copy the records of a data folder's tables into the document server");
  AddServerOptions(*command, options->server);
  AddSharedOptions(*command, options->shared)->required();
  command->add_flag("--delete", options->deleteDatabase,
                    "Delete the target database before it is created");
  command->add_option("--tables", options->tables, "Tables to convert (default: all)")
      ->delimiter(',');
  command->callback([options, &aResult] { aResult.exitStatus = RunConvert(*options); });
}

}  // namespace cli
