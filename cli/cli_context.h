// What the commands of ostrivel5to6-cli share: the options every command takes, the exit
// statuses, and the registration functions that main.cpp calls (one per command file).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_folder/data_folder_options.h"

namespace cli {

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;      // the operation failed, or documents were refused
constexpr int kExitUsage = 2;        // the command line was wrong
constexpr int kExitInterrupted = 130;

// A wrong command line found after parsing (a missing file, an unknown table name, ...).
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The groups of shared options; each command takes those it uses.
enum SharedOptionGroup : unsigned {
  kCodePageOption = 1,         // --ansi-codepage
  kRegionalOptions = 2,        // --decimal-separator, --short-date, --long-time, --am, --pm
  kTablePasswordOptions = 4,   // --table-password, --table-password-file
  kDataFolderOption = 8,       // --data-folder
  kMaxRamOption = 16,          // --max-ram
  kReadingOptions = 31,        // all of them: what reading a folder's records takes
};

// Options shared by several commands: regional formats, code page, table passwords, the data
// folder, the engine's block cache limit.
struct SharedOptions {
  int ansiCodepage = 0;  // 0: the default (1252)
  std::string decimalSeparator;  // empty: from the user's locale
  std::string shortDate;         // Windows pattern notation, e.g. dd.MM.yyyy
  std::string longTime;          // e.g. HH:mm:ss
  std::string am;
  std::string pm;
  std::vector<std::string> tablePasswords;  // candidate passwords for encrypted tables
  std::string tablePasswordFile;  // more candidates, one a line, read once the line is parsed
  std::string dataFolder;
  int32_t maxRamMegabytes = 0;  // --max-ram; 0: computed from the machine's physical memory

  // What opening the data folder takes of these options.
  app::DataFolderOptions Folder() const { return {dataFolder, tablePasswords, maxRamMegabytes}; }
};

// Adds the shared options of aGroups (SharedOptionGroup values) to a command; once the command
// line is parsed they are applied to the process (ApplySharedOptions) before the command runs.
// With kDataFolderOption, --data-folder is required.
void AddSharedOptions(CLI::App& aCommand, SharedOptions& aOptions, unsigned aGroups);

// Adds --on-damaged stop|skip|salvage (what a table that fails while it is read does) to a
// command that reads records; aValue keeps "stop" unless it is given.
void AddOnDamagedOption(CLI::App& aCommand, std::string& aValue);

// Sets the process's ANSI code page and regional formats from the options given on aCommand's
// command line (the others keep the locale's defaults). Throws UsageError for a value the
// platform refuses; a date or time pattern that lacks an element the system expects is taken
// and warned about once on standard error.
void ApplySharedOptions(const CLI::App& aCommand, const SharedOptions& aOptions);

// Checks that aFolder is a folder that can be listed (UsageError "the data folder D does not
// exist or is not a folder", or "... cannot be listed: <reason>"). The same words on every
// command.
void CheckDataFolder(const std::string& aFolder);

// Checks that aPath is a regular file this process may read (UsageError "cannot read the <aWhat>
// <aPath>: <the system's reason>"). The same words on every command.
void CheckReadableFile(const std::string& aWhat, const std::string& aPath);

// Checks that a folder's table list is not empty (UsageError "no table files (*.nx1) in D").
void RequireTables(const std::vector<std::string>& aTables, const std::string& aFolder);

// The decimal separator in effect.
std::string DecimalSeparator();

// The result of the command that ran, set by its callback.
struct CommandResult {
  int exitStatus = kExitSuccess;
  // Run when the command could not start (a usage error, before or after parsing): a command
  // that writes a summary file removes a stale one, so that no file from an earlier run is
  // taken for this one's.
  std::vector<std::function<void()>> onCannotStart;
};

// Parses the command line with the commands that aRegisterCommands adds, runs the chosen one and
// returns the exit status. Usage errors print their message and give kExitUsage.
int RunCli(int argc, char** argv,
           const std::function<void(CLI::App&, CommandResult&)>& aRegisterCommands);

// Registration functions: each adds its command to aApp; the command's callback sets aResult.
void RegisterTestCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterConvertCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterHeaderCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterSchemaCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterTablesCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterExportCommand(CLI::App& aApp, CommandResult& aResult);
void RegisterVerifyCommand(CLI::App& aApp, CommandResult& aResult);

}  // namespace cli
