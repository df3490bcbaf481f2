// A data folder opened through the table engine for the inspection commands (tables, schema):
// a started engine that opens every table file for reading only, one session and one database
// on the folder. Everything is closed when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/nxsrServerEngine.h"

namespace cli {

class EngineFolder {
public:
  // Opens aDataFolder with a block cache of aMaxRamMegabytes (0: computed from the machine's
  // memory); the session offers aTablePasswords (UTF-8) to encrypted tables. Throws UsageError
  // when the folder does not exist or cannot be listed (CheckDataFolder) and nx::errors::EnxBaseException (with the engine's code and
  // text) for other failures.
  explicit EngineFolder(const std::string& aDataFolder, int32_t aMaxRamMegabytes = 0,
                        const std::vector<std::string>& aTablePasswords = {});
  ~EngineFolder();
  EngineFolder(const EngineFolder&) = delete;
  EngineFolder& operator=(const EngineFolder&) = delete;

  nx::server::TnxServerDatabase& Database() const { return *database_; }

  // Throws the engine's exception for aResult (the detail the engine stored with it included)
  // when aResult is not 0.
  static void Check(nx::server::TnxResult aResult);

private:
  std::unique_ptr<nx::server::TnxServerEngine> engine_;
  nx::server::TnxServerDatabase* database_ = nullptr;
};

}  // namespace cli
