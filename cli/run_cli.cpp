#include <iostream>

#include "cli/cli_context.h"

namespace cli {

int RunCli(int argc, char** argv,
           const std::function<void(CLI::App&, CommandResult&)>& aRegisterCommands) {
  CLI::App app{"Ostrivel 5to6 Database Converter (command line)", "ostrivel5to6-cli"};
  app.require_subcommand(1);
  CommandResult result;
  aRegisterCommands(app, result);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? kExitSuccess : kExitUsage;
  } catch (const UsageError& e) {
    std::cerr << "ostrivel5to6-cli: " << e.what() << std::endl;
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  return result.exitStatus;
}

}  // namespace cli
