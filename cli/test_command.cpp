// ostrivel5to6-cli test --url URL [--user U]: checks that a CouchDB-compatible document server
// answers at the URL and, with a user name, that it accepts the credentials.
#include <iostream>
#include <memory>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/memory_record_source.h"
#include "cli/cli_context.h"
#include "cli/server_options.h"
#include "cli/terminal_front_end.h"

namespace cli {
namespace {

struct TestOptions {
  ServerOptions server;
};

int RunTest(const TestOptions& aOptions) {
  RunInputs inputs = ServerRunInputs(aOptions.server);
  TerminalFrontEnd front(std::move(inputs), nullptr);
  converter::CouchClient server([&front](const std::string& aText) { front.ShowMessage(aText); },
                                DecimalSeparator());
  converter::MemoryRecordSource noTables;
  converter::Converter converter(noTables, noTables, server, front);
  const converter::TestOutcome outcome = converter.btTestClick();
  switch (outcome.end) {
    case converter::TestEnd::Success:
      return kExitSuccess;
    case converter::TestEnd::OtherStatus:
      std::cerr << "Unexpected response " << outcome.statusCode << std::endl;
      return kExitFailure;
    default:
      return kExitFailure;  // the message or error has been shown
  }
}

}  // namespace

void RegisterTestCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* command = aApp.add_subcommand(
      "test", "Check that a document server answers at the URL and accepts the credentials");
  AddServerOptions(*command, options->server);
  command->callback([options, &aResult] { aResult.exitStatus = RunTest(*options); });
}

}  // namespace cli
