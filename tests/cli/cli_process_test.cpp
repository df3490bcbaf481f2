// The ostrivel5to6-cli executable: usage errors, the test command, and a convert of a folder
// without tables, against a document server started by the test.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/cli_process.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/pouch_server.h"

namespace {

using clitest::CliRun;
using clitest::RunCliProcess;
using testsupport::PouchServer;

constexpr const char* kAdmin = "boss";
constexpr const char* kPassword = "pa55-Word!x";  // looked for in every output

// A folder of its own, removed afterwards.
struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/nx-folder-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string File(const std::string& aName, const std::string& aContent) const {
    const std::string file = path + "/" + aName;
    std::ofstream(file, std::ios::binary) << aContent;
    return file;
  }
};

TEST(CliUsage, WrongCommandLinesGiveStatus2AndAMessage) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "A subcommand is required"},
      {{"frobnicate"}, "A subcommand is required"},
      {{"test"}, "--url is required"},
      {{"convert", "--url", "h"}, "--data-folder is required"},
      {{"test", "--url", "h", "--password", "x"}, "--password"},
      {{"test", "--url", "http://boss:secret@h:5984"}, "must not hold credentials"},
      {{"test", "--url", "h", "--password-file", folder.path + "/missing"}, "cannot read the password file"},
      {{"test", "--url", "h", "--decimal-separator", "abcd"}, "invalid --decimal-separator"},
      {{"test", "--url", "h", "--short-date", "dd.'MM"}, "invalid --short-date"},
      {{"test", "--url", "h", "--ansi-codepage", "0"}, "--ansi-codepage"},
      {{"test", "--url", "h", "--ansi-codepage", "1200"}, "invalid --ansi-codepage"},
      {{"convert", "--url", "h", "--data-folder", folder.path + "/none"}, "does not exist"},
      {{"test", "--url", "h", "--ca-file", folder.path + "/missing.pem"}, "cannot read the CA file"},
      {{"test", "--url", "h", "--ca-file", folder.path}, "cannot read the CA file"},
      {{"convert", "--url", "h", "--data-folder", folder.path, "--batch-size", "0"}, "--batch-size"},
      {{"convert", "--url", "h", "--data-folder", folder.path, "--batch-size", "10001"}, "--batch-size"},
      {{"convert", "--url", "h", "--data-folder", folder.path, "--summary-json",
        folder.path + "/none/summary.json"}, "cannot write the summary file"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCliProcess(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunCliProcess({"--help"}).status, 0);
}

TEST(CliUsage, ADamagedTableFileStopsTheRunWithTheEngineError) {
  TempFolder folder;
  folder.File("Orders.nx1", std::string(4096, '\0'));
  const CliRun run = RunCliProcess({"convert", "--url", "127.0.0.1:1", "--data-folder", folder.path});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nxTable1: \"" + folder.path + "/Orders.nx1\" is not an Ostrabase formatted file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[$2708/9992]"), std::string::npos) << run.err;
}

TEST(CliRegional, DecimalSeparatorReachesTheInformationLines) {
  using testsupport::CannedResponse;
  testsupport::CannedHttpServer http({CannedResponse("HTTP/1.1 201 Created", R"({"ok":true})"),
                                      CannedResponse("HTTP/1.1 200 OK", R"({"ratio":1.5,"doc_count":2})")});
  TempFolder folder;
  const CliRun run = RunCliProcess(
      {"convert", "--url", http.Url(), "--data-folder", folder.path, "--decimal-separator", ","});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("ratio: 1,5\ndoc_count: 2\n\nTable", 0), 0u) << run.out;
}

class CliServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new PouchServer();
    server_->AddAdmin(kAdmin, kPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static PouchServer& Server() { return *server_; }
  static std::string Url() { return Server().Url(); }

  // Every run must keep the password to itself.
  static CliRun Run(const std::vector<std::string>& aArgs,
                    const std::vector<std::string>& aEnvironment = {}) {
    CliRun run = RunCliProcess(aArgs, aEnvironment);
    EXPECT_EQ(run.out.find(kPassword), std::string::npos);
    EXPECT_EQ(run.err.find(kPassword), std::string::npos);
    return run;
  }

private:
  static PouchServer* server_;
};
PouchServer* CliServer::server_ = nullptr;

TEST_F(CliServer, TestCommandOutcomes) {
  TempFolder folder;
  const std::string passwordFile = folder.File("password", std::string(kPassword) + "\n");
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;

  CliRun run = Run({"test", "--url", Url(), "--user", kAdmin}, {environment});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Connection successful!\n");
  EXPECT_EQ(run.err, "");

  run = Run({"test", "--url", Url() + "//", "--user", kAdmin, "--password-file", passwordFile});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Connection successful!\n");

  run = Run({"test", "--url", Url(), "--user", kAdmin});  // no password
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Response 401: Unauthorized\n");
}

TEST_F(CliServer, ConvertOfAFolderWithoutTablesCreatesTheDatabase) {
  TempFolder folder;
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;
  const std::vector<std::string> args{"convert", "--url", Url(), "--user", kAdmin,
                                      "--data-folder", folder.path, "--delete"};
  CliRun run = Run(args, {environment});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress line when standard error is no terminal
  EXPECT_NE(run.out.find("db_name: ostrivel5to6\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("doc_count: 0\n"), std::string::npos) << run.out;
  EXPECT_EQ(Server().Request("GET", "/ostrivel5to6", "", std::string(kAdmin) + ":" + kPassword).status, 200);

  // Wrong credentials: nothing can be created, and the information is refused.
  run = Run({"convert", "--url", Url(), "--user", kAdmin, "--data-folder", folder.path},
            {"OSTRIVEL5TO6_PASSWORD=wrong"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("Response 401: Unauthorized\nerror: unauthorized\n"
                          "reason: Name or password is incorrect.\n\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\ndoc_count: not checked, the database's information could not be read\n"
                         "Outcome: failed\n"), std::string::npos) << run.out;
}

TEST(CliStopped, NoServerIsAnError) {
  std::string url;
  {
    PouchServer server;
    url = server.Url();
  }
  TempFolder folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", "--url", url},
        std::vector<std::string>{"convert", "--url", url, "--data-folder", folder.path, "--delete"}}) {
    const CliRun run = RunCliProcess(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err.rfind("REST request failed: ", 0), 0u) << run.err;
  }
}

}  // namespace
