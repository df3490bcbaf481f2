// Shared set-up of the client tests: a scratch folder and the component chain of the converter
// (engine, session, database) with the converter's settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/nxdb.h"

namespace nxdb::testing {

// A fresh directory below the system's temporary directory, removed afterwards.
class ScratchFolder {
public:
  ScratchFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "nxdb-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& aName) const { return path_ + "/" + aName; }
  void Touch(const std::string& aName) const { std::ofstream(Sub(aName)) << "x"; }

private:
  std::string path_;
};

// The engine, session and database of the converter's window, not yet active.
struct ComponentChain {
  ComponentChain() {
    engine.SetMaxRAM(32);
    engine.SetTempStoreSize(0);
    session.SetServerEngine(&engine);
    database.SetSession(&session);
  }
  nx::server::TnxServerEngine engine{"nxServerEngine1"};
  TnxSession session{"nxSession1"};
  TnxDatabase database{"nxDatabase1"};
};

}  // namespace nxdb::testing
