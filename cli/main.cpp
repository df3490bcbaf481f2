// ostrivel5to6-cli: the converter without a window, for servers and scripts.
#include "cli/cli_context.h"

int main(int argc, char** argv) {
  return cli::RunCli(argc, argv, [](CLI::App& aApp, cli::CommandResult& aResult) {
    cli::RegisterTestCommand(aApp, aResult);
    cli::RegisterConvertCommand(aApp, aResult);
    cli::RegisterHeaderCommand(aApp, aResult);
    cli::RegisterSchemaCommand(aApp, aResult);
    cli::RegisterTablesCommand(aApp, aResult);
    cli::RegisterExportCommand(aApp, aResult);
    cli::RegisterVerifyCommand(aApp, aResult);
  });
}
