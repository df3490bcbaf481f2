/*
 * Sets up the command line parser, has the caller register its commands and turns the outcome into
 * an exit status. The chosen command runs inside app.parse, through the callback it registered,
 * and leaves its status in result, so errors thrown by a command arrive at the same catch blocks
 * as parse errors.
 */
#include <cstring>
#include <iostream>

#include "cli/cli_context.h"

namespace cli {
namespace {

constexpr const char* kProgram = "ostrivel5to6-cli";

// The command names, comma-separated, in the order they were registered.
std::string CommandList(const CLI::App& aApp) {
  std::string list;
  for (const CLI::App* command : aApp.get_subcommands({})) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

// A first argument that is neither an option nor a command: said in plain words, with the
// commands there are.
bool IsUnknownCommand(const CLI::App& aApp, int argc, char** argv) {
  // With no argument at all the answer is false, and require_subcommand reports the missing
  // command during the parse.
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* command : aApp.get_subcommands({})) {
    if (command->get_name() == argv[1]) return false;
  }
  return true;
}

}  // namespace

int RunCli(int argc, char** argv,
           const std::function<void(CLI::App&, CommandResult&)>& aRegisterCommands) {
  CLI::App app{"Ostrivel 5to6 Database Converter (command line)", kProgram};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(kProgram) + " " + NX_VERSION);
  CommandResult result;
  aRegisterCommands(app, result);
  auto cannotStart = [&result] {
    for (const auto& clean : result.onCannotStart) clean();
    return kExitUsage;
  };
  if (IsUnknownCommand(app, argc, argv)) {
    std::cerr << kProgram << ": unknown command '" << argv[1] << "'; the commands are "
              << CommandList(app) << " (" << kProgram << " COMMAND --help tells more)"
              << std::endl;
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as ParseError; exit prints their text and returns 0,
    // so the onCannotStart calls are skipped.
    const int status = app.exit(e);
    return status == 0 ? kExitSuccess : cannotStart();
  } catch (const UsageError& e) {
    std::cerr << kProgram << ": " << e.what() << std::endl;
    return cannotStart();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  return result.exitStatus;
}

}  // namespace cli
