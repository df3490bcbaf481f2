// What the end-to-end tests of the command line against a real document server share: a
// server of the test suite's own with an admin, the admin's requests to it, and the command
// line run against it as the admin.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/pouch_server.h"

namespace nxdb {

class AdminServerTest : public ::testing::Test {
public:
  static constexpr const char* kAdmin = "migrator";
  static constexpr const char* kPassword = "Migrate-Secret-5";

  static void SetUpTestSuite() {
    server_ = new testsupport::PouchServer();
    server_->AddAdmin(kAdmin, kPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static testsupport::PouchServer& Server() { return *server_; }
  static testsupport::PouchServer::Reply AsAdmin(const std::string& aMethod, const std::string& aPath,
                                                 const std::string& aBody = std::string()) {
    return server_->Request(aMethod, aPath, aBody, std::string(kAdmin) + ":" + kPassword);
  }
  // The document aPath of the database ostrivel5to6 as the server gives it.
  static nlohmann::json Stored(const std::string& aPath) {
    return nlohmann::json::parse(AsAdmin("GET", "/ostrivel5to6/" + aPath).body);
  }
  // Runs the command aCommand (convert, verify) on aFolder with aOptions, as the admin, against
  // aUrl (the server's own unless given).
  static clitest::CliRun Cli(const std::string& aCommand, const std::string& aFolder,
                             const std::vector<std::string>& aOptions, std::string aUrl = std::string()) {
    if (aUrl.empty()) aUrl = server_->Url();
    std::vector<std::string> args{aCommand, "--url", aUrl, "--user", kAdmin, "--data-folder", aFolder};
    args.insert(args.end(), aOptions.begin(), aOptions.end());
    return clitest::RunCliProcess(args, {std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword});
  }

private:
  static inline testsupport::PouchServer* server_ = nullptr;
};

}  // namespace nxdb
