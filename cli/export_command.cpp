// ostrivel5to6-cli export --data-folder DIR [--tables A,B] --output FILE|-: writes the documents
// that convert would post, one per line (JSON Lines), tables in the order of the folder's table
// list, records in reading order. Nothing is sent anywhere. The data folder is only read, except
// that transaction journals left in it by an interrupted writer are recovered when it is opened;
// standard error says which were applied, discarded or left in place, and why.
//
// Progress (tables, records of all chosen tables, share, rate, time left) is drawn on standard
// error when it is a terminal, else nothing is unless --progress-every asks for plain lines.
//
// Exit status: 0 when every chosen table was written; 1 when reading failed (the documents of
// the records read before the failure stay written, the engine's message goes to stderr);
// 2 for usage errors (an unknown table, a folder without tables, an output file that cannot be
// written); 130 when Ctrl-C or SIGTERM stopped it (what was read is written).
#include "cli/export_command.h"

#include <iostream>
#include <memory>
#include <optional>

#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/output_file.h"
#include "cli/progress_option.h"
#include "cli/table_choice.h"
#include "platform/console.h"

namespace cli {
namespace {

// The records of aTables, from each table's header. A table that cannot be opened counts none
// (its failure is met where the reading reaches it).
int64_t CountRecords(converter::RecordTable& aTable, const std::vector<std::string>& aTables) {
  int64_t records = 0;
  for (const std::string& name : aTables) {
    try {
      aTable.Close();
      aTable.SetTableName(name);
      aTable.OpenWithoutReading();
      records += aTable.RecordCount();
    } catch (...) {
    }
  }
  aTable.Close();
  return records;
}

}  // namespace

bool ExportTables(converter::RecordDatabase& aDatabase, converter::RecordTable& aTable,
                  const std::vector<std::string>& aTables,
                  const std::function<void(converter::RecordTable&)>& aRecord,
                  TerminalFrontEnd& aProgress, const std::function<bool()>& aStop,
                  converter::OnDamaged aOnDamaged,
                  const std::function<void(const std::string&, const converter::TableDamage&)>& aDamaged) {
  const auto stopped = [&aStop] { return aStop && aStop(); };
  try {
    aDatabase.SetActive(true);
    if (aProgress.Progress().Shown()) aProgress.SetRecordTotal(CountRecords(aTable, aTables));
    const int total = static_cast<int>(aTables.size());
    for (int number = 1; number <= total; ++number) {
      if (stopped()) break;
      const std::string& name = aTables[static_cast<size_t>(number - 1)];
      bool interrupted = false;
      std::optional<converter::TableDamage> damage =
          converter::OpenForOutput(aTable, name, aOnDamaged, stopped, interrupted);
      if (interrupted) break;
      if (damage && !damage->salvaged) {
        aTable.Close();
        if (aDamaged) aDamaged(name, *damage);
        continue;
      }
      aProgress.ShowTable(number, total, aTable.TableName(), aTable.RecordCount());
      int done = 0;
      while (!aTable.Eof()) {
        aRecord(aTable);
        aTable.Next();
        if (++done % kExportProgressStep == 0 || aTable.Eof()) {
          aProgress.ShowRecords(done);
          if (stopped()) break;
        }
      }
      if (damage) {
        damage->counts = aTable.Salvage();
        if (aDamaged) aDamaged(name, *damage);
      }
    }
  } catch (...) {
    aProgress.EndProgress();
    throw;
  }
  aProgress.EndProgress();
  return !stopped();
}

namespace {

struct ExportOptions {
  SharedOptions shared;
  std::vector<std::string> tables;  // empty: every table of the folder
  std::string output;
  double progressEvery = 0;  // seconds between plain progress lines; 0: none
  std::string onDamaged = "stop";
};

int RunExport(const ExportOptions& aOptions) {
  CheckDataFolder(aOptions.shared.dataFolder);
  std::unique_ptr<app::DataFolder> folder;
  std::vector<std::string> tables;
  try {
    folder = app::OpenDataFolder(aOptions.shared.Folder());
    app::PrintJournalRecovery(*folder, std::cerr);
    const std::vector<std::string> folderTables = folder->TableNames();
    RequireTables(folderTables, aOptions.shared.dataFolder);
    tables = ChooseTables(folderTables, aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }

  OutputFile output(aOptions.output);
  TerminalFrontEnd progress(RunInputs{}, nullptr);
  ApplyProgressOption(progress.Progress(), aOptions.progressEvery);
  // Ctrl-C and SIGTERM end the reading; what was read is written.
  nx::platform::InstallInterruptHandler("\nCancelling: the documents read so far are written\n");
  bool complete = false;
  bool damaged = false;
  try {
    complete = ExportTables(
        folder->Database(), folder->Table(), tables,
        [&](converter::RecordTable& aRecord) { output.AddRecord(aRecord); }, progress,
        [] { return nx::platform::InterruptRequested(); }, *converter::OnDamagedFromName(aOptions.onDamaged),
        [&](const std::string& aTable, const converter::TableDamage& aDamage) {
          damaged = true;
          progress.Progress().Clear();
          for (const std::string& line : converter::DamageLines(aTable, aDamage)) std::cerr << line << '\n';
          std::cerr.flush();
        });
    output.Flush();
  } catch (const std::exception& e) {
    try {
      output.Flush();
    } catch (const std::exception&) {
    }
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  if (!complete) {
    progress.ShowCanceled();
    return kExitInterrupted;
  }
  return damaged ? kExitFailure : kExitSuccess;
}

}  // namespace

void RegisterExportCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      aApp.add_subcommand("export", "Write the documents of a data folder's tables as JSON Lines");
  AddSharedOptions(*command, options->shared, kReadingOptions);
  command->add_option("--tables", options->tables,
                      "Tables to export, a comma-separated list such as Orders,Customers "
                      "(default: all)")
      ->delimiter(',');
  command->add_option("--output", options->output, "File to write, or - for standard output")->required();
  AddProgressOption(*command, options->progressEvery);
  AddOnDamagedOption(*command, options->onDamaged);
  command->callback([options, &aResult] { aResult.exitStatus = RunExport(*options); });
}

}  // namespace cli
