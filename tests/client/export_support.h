// Runs the export command in this process, for the end-to-end tests of the client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace nxdb::testing {

// Runs "export" with aArgs and the process's regional settings restored afterwards.
inline int Export(std::vector<std::string> aArgs) {
  const nx::platform::TnxRegionalSettings regional = *nx::platform::CurrentRegionalSettings();
  const uint32_t codePage = nx::platform::SystemAnsiCodePage();
  aArgs.insert(aArgs.begin(), {"ostrivel5to6-cli", "export"});
  std::vector<char*> argv;
  for (std::string& a : aArgs) argv.push_back(a.data());
  const int status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), [](CLI::App& aApp, cli::CommandResult& aResult) {
    cli::RegisterExportCommand(aApp, aResult);
  });
  nx::platform::SetRegionalSettings(regional);
  nx::platform::SetSystemAnsiCodePage(codePage);
  return status;
}

}  // namespace nxdb::testing
