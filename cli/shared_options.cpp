#include "cli/cli_context.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace cli {
namespace {

// Runs aSet with the option's value; a value the platform refuses is a usage error.
template <typename Setter>
void Apply(const char* aOption, Setter aSet) {
  try {
    aSet();
  } catch (const std::exception& e) {
    throw UsageError(std::string("invalid ") + aOption + ": " + e.what());
  }
}

// The block cache limit: a whole number of megabytes, at least 1 (the engine clamps it to what
// the machine allows). Anything else is refused before the command runs.
std::string CheckMegabytes(std::string& aText) {
  const std::string refusal = "the cache limit must be a whole number of megabytes from 1 to 2147483647, not '" +
                              aText + "'";
  if (aText.empty() || aText.size() > 10) return refusal;
  int64_t value = 0;
  for (const char c : aText) {
    if (c < '0' || c > '9') return refusal;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) return refusal;
  return {};
}

// Appends the candidate passwords of aFile (one a line; an empty line is no candidate) to
// aPasswords, after those given on the command line.
void ReadTablePasswordFile(const std::string& aFile, std::vector<std::string>& aPasswords) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) throw UsageError("cannot read the table password file " + aFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) aPasswords.push_back(line);
  }
}

}  // namespace

CLI::Option* AddSharedOptions(CLI::App& aCommand, SharedOptions& aOptions) {
  aCommand.add_option("--ansi-codepage", aOptions.ansiCodepage,
                      "System ANSI code page for 8-bit texts (default 1252)")
      ->check(CLI::Range(1, 65535));
  aCommand.add_option("--decimal-separator", aOptions.decimalSeparator,
                      "Decimal separator of number texts (default: from the locale)");
  aCommand.add_option("--short-date", aOptions.shortDate,
                      "Short date pattern, e.g. dd.MM.yyyy (default: from the locale)");
  aCommand.add_option("--long-time", aOptions.longTime,
                      "Long time pattern, e.g. HH:mm:ss (default: from the locale)");
  aCommand.add_option("--am", aOptions.am, "AM designator (default: from the locale)");
  aCommand.add_option("--pm", aOptions.pm, "PM designator (default: from the locale)");
  aCommand.add_option("--table-password", aOptions.tablePasswords,
                      "Candidate password for encrypted tables (repeatable)")
      ->take_all()
      ->allow_extra_args(false);
  aCommand.add_option("--table-password-file", aOptions.tablePasswordFile,
                      "File of candidate passwords for encrypted tables, one a line (kept out of "
                      "the process list, unlike --table-password)");
  aCommand.add_option("--max-ram", aOptions.maxRamMegabytes,
                      "Block cache limit of the table engine in MB (default: from the machine's memory)")
      ->type_name("MB")
      ->check(CLI::Validator(CheckMegabytes, ""));
  CLI::App* command = &aCommand;
  aCommand.parse_complete_callback(
      [command, &aOptions] {
        ApplySharedOptions(*command, aOptions);
        if (!aOptions.tablePasswordFile.empty())
          ReadTablePasswordFile(aOptions.tablePasswordFile, aOptions.tablePasswords);
      });
  return aCommand.add_option("--data-folder", aOptions.dataFolder,
                             "Folder with the table files (*.nx1)");
}

void ApplySharedOptions(const CLI::App& aCommand, const SharedOptions& aOptions) {
  namespace platform = nx::platform;
  if (aCommand.count("--ansi-codepage") > 0) {
    Apply("--ansi-codepage",
          [&] { platform::SetSystemAnsiCodePage(static_cast<uint32_t>(aOptions.ansiCodepage)); });
  }
  if (aCommand.count("--decimal-separator") > 0) {
    Apply("--decimal-separator", [&] { platform::SetDecimalSeparator(aOptions.decimalSeparator); });
  }
  if (aCommand.count("--short-date") > 0) {
    Apply("--short-date", [&] { platform::SetShortDatePattern(aOptions.shortDate); });
  }
  if (aCommand.count("--long-time") > 0) {
    Apply("--long-time", [&] { platform::SetLongTimePattern(aOptions.longTime); });
  }
  if (aCommand.count("--am") > 0) Apply("--am", [&] { platform::SetAmDesignator(aOptions.am); });
  if (aCommand.count("--pm") > 0) Apply("--pm", [&] { platform::SetPmDesignator(aOptions.pm); });
}

std::string DecimalSeparator() { return nx::platform::CurrentRegionalSettings()->DecimalSeparator; }

}  // namespace cli
