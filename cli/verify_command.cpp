// ostrivel5to6-cli verify --data-folder DIR --url URL [--user U] [--tables A,B]
// [--summary-json F]: compares the database with the records of the data folder's tables, read
// as convert reads them, document by document (verifier.h), and prints per table the records,
// matched, missing and different ones, then the documents that no record accounts for (extra).
// Nothing is written to the server or the folder (except that journals left by an interrupted
// writer are recovered when the folder is opened, as convert and export do).
//
// Progress (tables, records, the database's documents) is drawn on standard error when it is a
// terminal.
//
// Exit status: 0 when every record is stored exactly and nothing is extra; 1 when something
// differs, or the folder or the server failed; 2 for usage errors; 130 when Ctrl-C or SIGTERM
// stopped it.
#include <iostream>
#include <memory>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/verifier.h"
#include "cli/cli_context.h"
#include "cli/compared_folder.h"
#include "cli/progress_option.h"
#include "cli/server_options.h"
#include "cli/summary_file.h"
#include "cli/terminal_front_end.h"
#include "platform/console.h"

namespace cli {
namespace {

struct VerifyOptions {
  SharedOptions shared;
  ServerOptions server;
  std::vector<std::string> tables;  // empty: every table of the folder
  std::string summaryJson;          // empty: no JSON summary
  double progressEvery = 0;         // seconds between plain progress lines; 0: none
  std::string onDamaged = "stop";
};

int RunVerify(const VerifyOptions& aOptions) {
  const RunInputs server = ServerRunInputs(aOptions.server);
  const SummaryFile summaryFile(aOptions.summaryJson);
  CheckDataFolder(aOptions.shared.dataFolder);

  ComparedFolder compared;
  converter::VerifyReport report;
  try {
    compared = OpenComparedFolder(aOptions.shared, server, aOptions.tables);
    compared.inputs.onDamaged = *converter::OnDamagedFromName(aOptions.onDamaged);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    report.error = e.what();
  }

  if (report.error.empty()) {
    nx::platform::InstallInterruptHandler("\nCancelling: the verification stops\n");
    TerminalFrontEnd front(RunInputs{}, nullptr);
    ApplyProgressOption(front.Progress(), aOptions.progressEvery);
    TerminalStepProgress progress(front);
    converter::CouchClient client(nullptr, DecimalSeparator());
    converter::Verifier verifier(compared.folder->Database(), compared.folder->Table(), client, progress);
    verifier.SetStopCheck([] { return nx::platform::InterruptRequested(); });
    report = verifier.Run(compared.inputs);
    front.EndProgress();
  }
  for (const std::string& line : report.Lines()) std::cout << line << '\n';
  std::cout.flush();
  const bool written = summaryFile.Write(converter::VerifyJson(report));
  switch (report.outcome) {
    case converter::VerifyOutcome::Match:
      return written ? kExitSuccess : kExitFailure;
    case converter::VerifyOutcome::Cancelled:
      return kExitInterrupted;
    case converter::VerifyOutcome::Differences:
    case converter::VerifyOutcome::Failed:
      break;
  }
  return kExitFailure;
}

}  // namespace

void RegisterVerifyCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* command = aApp.add_subcommand(
      "verify", std::string("Compare the database ") + converter::Converter::kDBName +
                    " with the records of a data folder's tables, document by document");
  AddServerOptions(*command, options->server);
  AddSharedOptions(*command, options->shared, kReadingOptions);
  AddProgressOption(*command, options->progressEvery);
  AddOnDamagedOption(*command, options->onDamaged);
  command->add_option("--tables", options->tables,
                      "Tables to verify, a comma-separated list such as Orders,Customers "
                      "(default: all; extra documents are then looked for among theirs only)")
      ->delimiter(',');
  CLI::Option* summary = command->add_option(
      "--summary-json", options->summaryJson, "Also write the report as JSON to this file");
  SummaryFile::RemoveWhenCannotStart(summary, aResult);
  command->callback([options, &aResult] { aResult.exitStatus = RunVerify(*options); });
}

}  // namespace cli
