// ostrivel5to6-cli convert --data-folder DIR --url URL [--user U] [--delete] [--tables A,B]
// [--batch-size N] [--parallel N] [--summary-json F]: the conversion run of the Start button,
// driven from the command line. A folder without tables is refused before anything happens.
// Transaction journals recovered when the data folder is opened are reported on standard error
// before the run. Ctrl-C and SIGTERM abandon the request under way and end the run as
// cancelled. Every run that started ends with its summary on standard output (and in F as JSON,
// replaced whole).
//
// With --update the database is brought up to date with the folder by writing only what differs
// (updater.h); --dry-run then prints those writes without making them.
#include <chrono>
#include <iostream>
#include <memory>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/updater.h"
#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/compared_folder.h"
#include "cli/progress_option.h"
#include "cli/table_choice.h"
#include "cli/server_options.h"
#include "cli/summary_file.h"
#include "cli/terminal_front_end.h"
#include "platform/console.h"

namespace cli {
namespace {

constexpr int32_t kMaxBatchSize = 10000;
constexpr const char* kInterruptNote =
    "\nCancelling: the request under way is abandoned and the run stops (again to stop now)\n";

struct ConvertOptions {
  SharedOptions shared;
  ServerOptions server;
  std::string onDamaged = "stop";
  bool deleteDatabase = false;
  bool resume = false;
  bool update = false;
  bool dryRun = false;
  int retryFor = 300;  // seconds a failed batch is sent again
  std::vector<std::string> tables;  // empty: every table of the folder
  int32_t batchSize = converter::Converter::kBulkCount;
  int parallel = 1;  // bulk requests under way at once
  std::string summaryJson;  // empty: no JSON summary
  double progressEvery = 0;  // seconds between plain progress lines; 0: none
};

// Whether a batch was refused as larger than the server accepts.
bool SomeBatchTooLarge(const converter::RefusedDocuments& aRefused) {
  for (const converter::RefusedBatch& batch : aRefused.Batches()) {
    if (batch.statusCode == 413) return true;
  }
  return false;
}

int RunUpdate(const ConvertOptions& aOptions) {
  // An update compares every record with the database; a table it cannot read whole cannot be
  // compared.
  if (aOptions.onDamaged != "stop") throw UsageError("--on-damaged does not go with --update");
  const RunInputs server = ServerRunInputs(aOptions.server);
  const SummaryFile summaryFile(aOptions.summaryJson);
  CheckDataFolder(aOptions.shared.dataFolder);

  converter::UpdateInputs inputs;
  inputs.batchSize = aOptions.batchSize;
  inputs.dryRun = aOptions.dryRun;
  inputs.retryFor = std::chrono::seconds(aOptions.retryFor);
  ComparedFolder compared;
  converter::UpdateReport report;
  report.dryRun = aOptions.dryRun;
  try {
    compared = OpenComparedFolder(aOptions.shared, server, aOptions.tables);
    inputs.verify = compared.inputs;
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    report.error = e.what();
  }
  if (report.error.empty()) {
    nx::platform::InstallInterruptHandler("\nCancelling: the update stops after the request under way\n");
    TerminalFrontEnd front(RunInputs{}, nullptr);
    ApplyProgressOption(front.Progress(), aOptions.progressEvery);
    TerminalStepProgress progress(front);
    converter::CouchClient client(nullptr, DecimalSeparator());
    converter::Updater updater(compared.folder->Database(), compared.folder->Table(), client, progress);
    updater.SetStopCheck([] { return nx::platform::InterruptRequested(); });
    report = updater.Run(inputs);
    front.EndProgress();
  }
  for (const std::string& line : report.Lines()) std::cout << line << '\n';
  std::cout.flush();
  const bool written = summaryFile.Write(converter::UpdateJson(report));
  switch (report.outcome) {
    case converter::UpdateOutcome::Success:
    case converter::UpdateOutcome::Planned:
      return written ? kExitSuccess : kExitFailure;
    case converter::UpdateOutcome::Cancelled:
      return kExitInterrupted;
    case converter::UpdateOutcome::Failed:
      break;
  }
  return kExitFailure;
}

int RunConvert(const ConvertOptions& aOptions) {
  if (aOptions.update) return RunUpdate(aOptions);
  RunInputs inputs = ServerRunInputs(aOptions.server);
  inputs.deleteDatabase = aOptions.deleteDatabase;
  inputs.resume = aOptions.resume;
  // A summary file that cannot be written is found before the run, not after it.
  const SummaryFile summaryFile(aOptions.summaryJson);
  CheckDataFolder(aOptions.shared.dataFolder);
  // From here on Ctrl-C and SIGTERM stop the run and still report what it did.
  nx::platform::InstallInterruptHandler(kInterruptNote);

  std::unique_ptr<app::DataFolder> folder;
  try {
    folder = app::OpenDataFolder(aOptions.shared.Folder());
    app::PrintJournalRecovery(*folder, std::cerr);
    const std::vector<std::string> folderTables = folder->TableNames();
    RequireTables(folderTables, aOptions.shared.dataFolder);
    inputs.tables = ChooseTables(folderTables, aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    // Nothing was sent: the summary says so.
    std::cerr << e.what() << std::endl;
    const converter::RunSummary nothing;
    TerminalFrontEnd(RunInputs{}, nullptr).ShowRunSummary(nothing);
    summaryFile.Write(converter::SummaryJson(nothing));
    return kExitFailure;
  }

  converter::Converter* running = nullptr;
  TerminalFrontEnd front(std::move(inputs), [&running] {
    if (running && nx::platform::TakeInterrupt()) running->btCancelClick();
  });
  ApplyProgressOption(front.Progress(), aOptions.progressEvery);
  converter::CouchClient server([&front](const std::string& aText) { front.ShowMessage(aText); },
                                DecimalSeparator());
  converter::Converter converter(folder->Database(), folder->Table(), server, front);
  // A request under way, or a pause before a retry, ends as soon as the user asks the run to
  // stop.
  converter.SetAbortCheck([] { return nx::platform::InterruptRequested(); });
  converter.SetRetryFor(std::chrono::seconds(aOptions.retryFor));
  // The window's pause lets its Start button redraw before the run holds the thread; a terminal
  // has nothing to redraw.
  converter.SetStartPause(std::chrono::milliseconds(0));
  converter.SetBulkCount(aOptions.batchSize);
  converter.SetParallelRequests(aOptions.parallel);
  converter.SetOnDamaged(*converter::OnDamagedFromName(aOptions.onDamaged));
  running = &converter;
  const converter::StartOutcome outcome = converter.btStartClick();

  if (SomeBatchTooLarge(converter.Summary().refused)) {
    std::cerr << "The server refused batches as too large: a smaller --batch-size would help "
                 "(this run: " << aOptions.batchSize << ")." << std::endl;
  }
  // An interrupted conversion that this run may not finish or overwrite: nothing began.
  if (outcome.end == converter::StartEnd::Refused) {
    summaryFile.Remove();
    return kExitUsage;
  }
  const bool summaryWritten = summaryFile.Write(converter::SummaryJson(converter.Summary()));
  switch (outcome.outcome) {
    case converter::RunOutcome::Success:
      return summaryWritten ? kExitSuccess : kExitFailure;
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
      "convert",
      std::string("Copy the records of a data folder's tables into the database ") +
          converter::Converter::kDBName + " of the document server (created when missing)");
  AddServerOptions(*command, options->server);
  AddSharedOptions(*command, options->shared, kReadingOptions);
  AddOnDamagedOption(*command, options->onDamaged);
  CLI::Option* deleteFlag = command->add_flag(
      "--delete", options->deleteDatabase,
      std::string("Delete the database ") + converter::Converter::kDBName +
          " first (only once every chosen table has been opened)");
  CLI::Option* resumeFlag =
      command->add_flag("--resume", options->resume,
                        "Finish the interrupted conversion of this folder that the database "
                        "records, storing every record exactly once")
          ->excludes(deleteFlag);
  CLI::Option* updateFlag =
      command->add_flag("--update", options->update,
                        "Bring an existing conversion up to date: compare the chosen tables with "
                        "the database and write only what differs (post missing records, update "
                        "changed documents, delete documents no record accounts for), then check")
          ->excludes(deleteFlag)
          ->excludes(resumeFlag);
  command->add_flag("--dry-run", options->dryRun,
                    "With --update: print the writes the update would make, without making them")
      ->needs(updateFlag);
  command->add_option("--retry-for", options->retryFor,
                      "Seconds a batch is sent again after the server failed to answer, with "
                      "pauses that double up to a minute (default 300; 0: stop at the first "
                      "failure)")
      ->check(CLI::Range(0, 86400));
  command->add_option("--tables", options->tables,
                      "Tables to convert, a comma-separated list such as Orders,Customers "
                      "(default: all)")
      ->delimiter(',');
  command->add_option("--batch-size", options->batchSize,
                      "Documents per request to the server (default 500)")
      ->check(CLI::Range(1, kMaxBatchSize));
  command->add_option("--parallel", options->parallel,
                      "Bulk requests under way at once, each on a connection of its own, while "
                      "reading goes on (default 1: one batch at a time)")
      ->check(CLI::Range(1, converter::Converter::kMaxParallelRequests));
  CLI::Option* summary = command->add_option(
      "--summary-json", options->summaryJson, "Also write the run's summary as JSON to this file");
  SummaryFile::RemoveWhenCannotStart(summary, aResult);
  AddProgressOption(*command, options->progressEvery);
  command->callback([options, &aResult] { aResult.exitStatus = RunConvert(*options); });
}

}  // namespace cli
