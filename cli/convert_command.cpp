// ostrivel5to6-cli convert --data-folder DIR --url URL [--user U] [--delete] [--tables A,B]:
// the conversion run of the Start button, driven from the command line. Transaction journals
// recovered when the data folder is opened are reported on standard error before the run.
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "cli/cli_context.h"
#include "cli/data_folder.h"
#include "cli/server_options.h"
#include "cli/terminal_front_end.h"
#include "platform/console.h"

namespace cli {
namespace {

struct ConvertOptions {
  SharedOptions shared;
  ServerOptions server;
  bool deleteDatabase = false;
  std::vector<std::string> tables;  // empty: every table of the folder
};

int RunConvert(const ConvertOptions& aOptions) {
  RunInputs inputs = ServerRunInputs(aOptions.server);
  inputs.deleteDatabase = aOptions.deleteDatabase;

  std::error_code error;
  if (!std::filesystem::is_directory(aOptions.shared.dataFolder, error)) {
    throw UsageError("the data folder " + aOptions.shared.dataFolder +
                     " does not exist or is not a folder");
  }
  std::unique_ptr<DataFolder> folder;
  try {
    folder = OpenDataFolder(aOptions.shared);
    PrintJournalRecovery(*folder, std::cerr);
    inputs.tables = ChooseTables(folder->TableNames(), aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }

  converter::Converter* running = nullptr;
  TerminalFrontEnd front(std::move(inputs), [&running] {
    if (running && nx::platform::TakeInterrupt()) running->btCancelClick();
  });
  converter::CouchClient server([&front](const std::string& aText) { front.ShowMessage(aText); },
                                DecimalSeparator());
  converter::Converter converter(folder->Database(), folder->Table(), server, front);
  running = &converter;
  nx::platform::InstallInterruptHandler("\nCancelling after the current step (Ctrl-C again to stop at once)\n");
  const converter::StartOutcome outcome = converter.btStartClick();
  switch (outcome.outcome) {
    case converter::RunOutcome::Success:
      return kExitSuccess;
    case converter::RunOutcome::Cancelled:
      return kExitInterrupted;
    case converter::RunOutcome::Failed:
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
