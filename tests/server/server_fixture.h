// Shared set-up of the server tests: a scratch directory and a started engine with a session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/errors/nxllBaseException.h"
#include "engine/server/nxsrServerEngine.h"

namespace nx::server::testing {

// A fresh directory below the system's temporary directory, removed afterwards.
class ScratchDir {
public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "nxsrv-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& aName) const { return path_ + "/" + aName; }
  std::string MakeDir(const std::string& aName) const {
    std::filesystem::create_directories(Sub(aName));
    return Sub(aName);
  }
  void Touch(const std::string& aName) const { std::ofstream(Sub(aName)) << "x"; }

private:
  std::string path_;
};

// The detail text of the last result code the server boundary converted on this thread.
inline std::string LastDetail() {
  TnxResult code = 0;
  std::string text;
  nx::errors::GetLastConvertedException(code, text);
  return text;
}

// A settable local date-time for the engine's clean-up.
struct FakeClock {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
  TnxClock Source() {
    return [this] { return now; };
  }
};

// A started engine with a fake clock and one open session.
class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine = std::make_unique<TnxServerEngine>("nxServerEngine1");
    engine->SetClock(clock.Source());
    engine->SetMaxRAM(64);
    engine->SetTempStoreSize(0);
    engine->Open();
    ASSERT_EQ(engine->SessionOpen(session, "", "", "direct", 10000), 0u);
  }
  void TearDown() override { engine.reset(); }

  // Opens a database by path; returns the result code.
  TnxResult OpenDb(TnxServerDatabase*& aDb, const std::string& aPath, TnxShareMode aShare = smShared,
                   TnxOpenMode aOpen = omReadWrite) {
    return session->DatabaseOpen(aDb, "Path", aPath, nullptr, aOpen, aShare, 10000);
  }

  FakeClock clock;
  ScratchDir dir;
  std::unique_ptr<TnxServerEngine> engine;
  TnxServerSession* session = nullptr;
};

}  // namespace nx::server::testing
