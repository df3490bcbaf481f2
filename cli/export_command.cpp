// ostrivel5to6-cli export --data-folder DIR [--tables A,B] --output FILE|-: writes the documents
// that convert would post, one per line (JSON Lines), tables in the order of the folder's table
// list, records in reading order. Nothing is sent anywhere. The data folder is only read, except
// that transaction journals left in it by an interrupted writer are recovered when it is opened;
// standard error says which were applied, discarded or left in place, and why.
//
// Progress (tables, records) is drawn on standard error when it is a terminal, else nothing is.
//
// Exit status: 0 when every chosen table was written; 1 when reading failed (the documents of
// the records read before the failure stay written, the engine's message goes to stderr);
// 2 for usage errors (an unknown table, an output file that cannot be written).
#include "cli/export_command.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/output_file.h"
#include "cli/table_choice.h"

namespace cli {

void ExportTables(converter::RecordDatabase& aDatabase, converter::RecordTable& aTable,
                  const std::vector<std::string>& aTables,
                  const std::function<void(converter::RecordTable&)>& aRecord, TerminalFrontEnd& aProgress) {
  try {
    aDatabase.SetActive(true);
    const int total = static_cast<int>(aTables.size());
    for (int number = 1; number <= total; ++number) {
      aTable.Close();
      aTable.SetTableName(aTables[static_cast<size_t>(number - 1)]);
      aTable.Open();
      aTable.First();
      aProgress.ShowTable(number, total, aTable.TableName(), aTable.RecordCount());
      int done = 0;
      while (!aTable.Eof()) {
        aRecord(aTable);
        aTable.Next();
        if (++done % kExportProgressStep == 0 || aTable.Eof()) aProgress.ShowRecords(done);
      }
    }
  } catch (...) {
    aProgress.EndProgress();
    throw;
  }
  aProgress.EndProgress();
}

namespace {

struct ExportOptions {
  SharedOptions shared;
  std::vector<std::string> tables;  // empty: every table of the folder
  std::string output;
};

int RunExport(const ExportOptions& aOptions) {
  std::error_code error;
  if (!std::filesystem::is_directory(aOptions.shared.dataFolder, error)) {
    throw UsageError("the data folder " + aOptions.shared.dataFolder + " does not exist or is not a folder");
  }
  std::unique_ptr<app::DataFolder> folder;
  std::vector<std::string> tables;
  try {
    folder = app::OpenDataFolder(aOptions.shared.Folder());
    app::PrintJournalRecovery(*folder, std::cerr);
    tables = ChooseTables(folder->TableNames(), aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }

  OutputFile output(aOptions.output);
  TerminalFrontEnd progress(RunInputs{}, nullptr);
  try {
    ExportTables(folder->Database(), folder->Table(), tables,
                 [&](converter::RecordTable& aRecord) { output.AddRecord(aRecord); }, progress);
    output.Flush();
  } catch (const std::exception& e) {
    try {
      output.Flush();
    } catch (const std::exception&) {
    }
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

void RegisterExportCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      aApp.add_subcommand("export", "Write the documents of a data folder's tables as JSON Lines");
  AddSharedOptions(*command, options->shared)->required();
  command->add_option("--tables", options->tables, "Tables to export (default: all)")->delimiter(',');
  command->add_option("--output", options->output, "File to write, or - for standard output")->required();
  command->callback([options, &aResult] { aResult.exitStatus = RunExport(*options); });
}

}  // namespace cli
