#include "cli/cli_context.h"

#include <cstdint>
#include <exception>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/codepage.h"
#include "platform/directory.h"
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
  CheckReadableFile("table password file", aFile);
  std::ifstream in(aFile, std::ios::binary);
  if (!in) throw UsageError("cannot read the table password file " + aFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) aPasswords.push_back(line);
  }
}

// An element a date or time pattern should have, and what the user may have meant.
struct PatternElement {
  const char* letters;  // any of them makes the element present
  const char* missing;  // "has no month: M is the month, m the minute"
};

constexpr PatternElement kDateElements[] = {
    {"d", "day: d is the day"},
    {"M", "month: M is the month, m the minute"},
    {"y", "year: y is the year"},
};
constexpr PatternElement kTimeElements[] = {
    {"hH", "hour: H is the hour from 0 to 23, h the hour from 1 to 12"},
};

// The system takes a pattern without a day, month, year or hour, and so do we; a pattern that
// lacks one is most likely mistyped, and the texts it gives would lose that part.
template <std::size_t N>
void WarnOfMissingElements(const char* aOption, const std::string& aPattern,
                           const PatternElement (&aElements)[N]) {
  const std::string letters = nx::platform::PatternElementLetters(aPattern);
  std::string missing;
  for (const PatternElement& element : aElements) {
    if (letters.find_first_of(element.letters) != std::string::npos) continue;
    missing += (missing.empty() ? " has no " : "; no ") + std::string(element.missing);
  }
  if (!missing.empty()) {
    std::cerr << "ostrivel5to6-cli: warning: " << aOption << " " << aPattern << missing
              << std::endl;
  }
}

}  // namespace

void AddOnDamagedOption(CLI::App& aCommand, std::string& aValue) {
  aCommand
      .add_option("--on-damaged", aValue,
                  "What a table that fails while it is read does: stop the run (default), skip it, or "
                  "salvage the records that can be read")
      ->check(CLI::IsMember({"stop", "skip", "salvage"}));
}

void AddSharedOptions(CLI::App& aCommand, SharedOptions& aOptions, unsigned aGroups) {
  if (aGroups & kDataFolderOption) {
    aCommand.add_option("--data-folder", aOptions.dataFolder, "Folder with the table files (*.nx1)")
        ->required();
  }
  if (aGroups & kCodePageOption) {
    aCommand.add_option("--ansi-codepage", aOptions.ansiCodepage,
                        "System ANSI code page for 8-bit texts (default 1252)")
        ->check(CLI::Range(1, 65535));
  }
  if (aGroups & kRegionalOptions) {
    aCommand.add_option("--decimal-separator", aOptions.decimalSeparator,
                        "Decimal separator of number texts (default: from the locale)");
    aCommand.add_option("--short-date", aOptions.shortDate,
                        "Short date pattern, e.g. dd.MM.yyyy (default: from the locale)");
    aCommand.add_option("--long-time", aOptions.longTime,
                        "Long time pattern, e.g. HH:mm:ss (default: from the locale)");
    aCommand.add_option("--am", aOptions.am, "AM designator (default: from the locale)");
    aCommand.add_option("--pm", aOptions.pm, "PM designator (default: from the locale)");
  }
  if (aGroups & kTablePasswordOptions) {
    aCommand.add_option("--table-password", aOptions.tablePasswords,
                        "Candidate password for encrypted tables (repeatable)")
        ->take_all()
        ->allow_extra_args(false);
    aCommand.add_option("--table-password-file", aOptions.tablePasswordFile,
                        "File of candidate passwords for encrypted tables, one a line (kept out "
                        "of the process list, unlike --table-password)");
  }
  if (aGroups & kMaxRamOption) {
    aCommand.add_option("--max-ram", aOptions.maxRamMegabytes,
                        "Block cache limit of the table engine in MB (default: from the "
                        "machine's memory)")
        ->type_name("MB")
        ->check(CLI::Validator(CheckMegabytes, ""));
  }
  CLI::App* command = &aCommand;
  aCommand.parse_complete_callback([command, &aOptions] {
    ApplySharedOptions(*command, aOptions);
    if (!aOptions.tablePasswordFile.empty())
      ReadTablePasswordFile(aOptions.tablePasswordFile, aOptions.tablePasswords);
  });
}

void ApplySharedOptions(const CLI::App& aCommand, const SharedOptions& aOptions) {
  namespace platform = nx::platform;
  auto given = [&aCommand](const char* aName) {
    const CLI::Option* option = aCommand.get_option_no_throw(aName);
    return option && option->count() > 0;
  };
  if (given("--ansi-codepage")) {
    Apply("--ansi-codepage",
          [&] { platform::SetSystemAnsiCodePage(static_cast<uint32_t>(aOptions.ansiCodepage)); });
  }
  if (given("--decimal-separator")) {
    Apply("--decimal-separator", [&] { platform::SetDecimalSeparator(aOptions.decimalSeparator); });
  }
  if (given("--short-date")) {
    Apply("--short-date", [&] { platform::SetShortDatePattern(aOptions.shortDate); });
    WarnOfMissingElements("--short-date", aOptions.shortDate, kDateElements);
  }
  if (given("--long-time")) {
    Apply("--long-time", [&] { platform::SetLongTimePattern(aOptions.longTime); });
    WarnOfMissingElements("--long-time", aOptions.longTime, kTimeElements);
  }
  if (given("--am")) Apply("--am", [&] { platform::SetAmDesignator(aOptions.am); });
  if (given("--pm")) Apply("--pm", [&] { platform::SetPmDesignator(aOptions.pm); });
}

void CheckDataFolder(const std::string& aFolder) {
  if (!nx::platform::CanonicalDirectory(aFolder)) {
    throw UsageError("the data folder " + aFolder + " does not exist or is not a folder");
  }
  int error = 0;
  nx::platform::ListDirectory(aFolder, error);
  if (error != 0) {
    throw UsageError("the data folder " + aFolder + " cannot be listed: " + std::strerror(error));
  }
}

void CheckReadableFile(const std::string& aWhat, const std::string& aPath) {
  std::string reason;
  if (std::FILE* file = std::fopen(aPath.c_str(), "rb")) {
    std::fclose(file);
    if (!nx::platform::IsRegularFile(aPath)) reason = "it is not a file";
  } else {
    reason = std::strerror(errno);
  }
  if (!reason.empty()) throw UsageError("cannot read the " + aWhat + " " + aPath + ": " + reason);
}

void RequireTables(const std::vector<std::string>& aTables, const std::string& aFolder) {
  if (aTables.empty()) throw UsageError("no table files (*.nx1) in " + aFolder);
}

std::string DecimalSeparator() { return nx::platform::CurrentRegionalSettings()->DecimalSeparator; }

}  // namespace cli
