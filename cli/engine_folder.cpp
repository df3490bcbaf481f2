#include "cli/engine_folder.h"

#include "cli/cli_context.h"
#include "engine/errors/nxllException.h"

namespace cli {

EngineFolder::EngineFolder(const std::string& aDataFolder, int32_t aMaxRamMegabytes,
                           const std::vector<std::string>& aTablePasswords) {
  CheckDataFolder(aDataFolder);
  engine_ = std::make_unique<nx::server::TnxServerEngine>("nxServerEngine1");
  // Inspection never writes: every table file is opened for reading only, and journals left by
  // an interrupted writer are not recovered (a read-only engine never runs the journal check).
  engine_->SetOptions(nx::server::TnxServerEngineOptions().With(nx::server::seoReadOnly));
  if (aMaxRamMegabytes > 0) engine_->SetMaxRAM(aMaxRamMegabytes);
  engine_->Open();
  nx::server::TnxServerSession* session = nullptr;
  Check(engine_->SessionOpen(session, "", "", "direct", 0));
  for (const std::string& password : aTablePasswords) Check(session->PasswordAdd(password));
  Check(session->DatabaseOpen(database_, "Path", aDataFolder, nullptr, nx::server::omReadOnly, nx::server::smShared, 0));
}

EngineFolder::~EngineFolder() {
  if (engine_) engine_->Close();
}

void EngineFolder::Check(nx::server::TnxResult aResult) {
  if (aResult != 0) throw nx::errors::EnxBaseException(aResult);
}

}  // namespace cli
