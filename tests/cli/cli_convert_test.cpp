// The convert command in-process, with in-memory data folders put in place of the table engine:
// table choice, refused documents and Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/converter/memory_record_source.h"
#include "cli/cli_context.h"
#include "app/data_folder/data_folder.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pouch_server.h"

namespace {

using testsupport::PouchServer;

constexpr const char* kAdmin = "boss";
constexpr const char* kPassword = "s3cret";

// An in-memory folder; a hook runs at every Next.
class MemoryFolder : public app::DataFolder {
public:
  class Source : public converter::MemoryRecordSource {
  public:
    using MemoryRecordSource::MemoryRecordSource;
    std::function<void(int)> onNext;  // gets the number of records read from all tables
    void Next() override {
      MemoryRecordSource::Next();
      if (onNext) onNext(++read_);
    }

  private:
    int read_ = 0;
  };

  explicit MemoryFolder(std::vector<converter::MemoryTable> aTables) : source(std::move(aTables)) {}
  std::vector<std::string> TableNames() override { return source.TableNames(); }
  converter::RecordDatabase& Database() override { return source; }
  converter::RecordTable& Table() override { return source; }

  Source source;
};

converter::MemoryTable NumberedTable(const std::string& aName, int aRecords) {
  converter::MemoryTable table{aName, {"ID", "Value"}, {}, {}};
  for (int i = 1; i <= aRecords; ++i) table.rows.push_back({std::to_string(i), "v"});
  return table;
}

class CliConvert : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new PouchServer();
    server_->AddAdmin(kAdmin, kPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { Get("", "DELETE"); }
  void TearDown() override {
    app::SetDataFolderOpener(nullptr);
    ::unsetenv("OSTRIVEL5TO6_PASSWORD");
  }

  // Makes every convert read these tables; the hook runs at every record step.
  static void UseTables(std::vector<converter::MemoryTable> aTables,
                        std::function<void(int)> aOnNext = nullptr) {
    app::SetDataFolderOpener([aTables, aOnNext](const app::DataFolderOptions&) {
      auto folder = std::make_unique<MemoryFolder>(aTables);
      folder->source.onNext = aOnNext;
      return folder;
    });
  }

  // Runs the command line in this process, with the password in the environment.
  static int Convert(std::vector<std::string> aExtra = {}) {
    ::setenv("OSTRIVEL5TO6_PASSWORD", kPassword, 1);
    std::vector<std::string> args{"ostrivel5to6-cli", "convert", "--url", server_->Url(),
                                  "--user", kAdmin, "--data-folder", "/tmp"};
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return cli::RunCli(static_cast<int>(argv.size()), argv.data(),
                       [](CLI::App& aApp, cli::CommandResult& aResult) {
                         cli::RegisterTestCommand(aApp, aResult);
                         cli::RegisterConvertCommand(aApp, aResult);
                       });
  }

  static PouchServer::Reply Get(const std::string& aDocument, const std::string& aMethod = "GET") {
    return server_->Request(aMethod, "/ostrivel5to6" + (aDocument.empty() ? "" : "/" + aDocument),
                            "", std::string(kAdmin) + ":" + kPassword);
  }
  static long DocCount() {
    const auto info = nlohmann::json::parse(Get("").body, nullptr, false);
    return info.is_object() && info.contains("doc_count") ? info["doc_count"].get<long>() : -1;
  }

  static PouchServer* server_;
};
PouchServer* CliConvert::server_ = nullptr;

TEST_F(CliConvert, ChosenTablesGoInTheFoldersOrderAndSpelling) {
  UseTables({NumberedTable("Alpha", 2), NumberedTable("Beta", 1), NumberedTable("Gamma", 1)});
  ::testing::internal::CaptureStdout();
  const int status = Convert({"--tables", "gamma,ALPHA"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("doc_count: 3\n"), std::string::npos) << out;
  // Read once, the password leaves the environment: nothing started later inherits it.
  EXPECT_EQ(::getenv("OSTRIVEL5TO6_PASSWORD"), nullptr);
  EXPECT_EQ(Get("Alpha-2").status, 200);
  EXPECT_EQ(Get("Gamma-1").status, 200);
  EXPECT_EQ(Get("Beta-1").status, 404);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Convert({"--tables", "Alpha,Delta"}), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no table named Delta"), std::string::npos);
}

TEST_F(CliConvert, RefusedDocumentsAreReportedWithStatus1) {
  // Documents of another content under the same ids are there already.
  ASSERT_EQ(Get("", "PUT").status, 201);
  for (const char* id : {"T-1", "T-3"})
    ASSERT_EQ(server_->Request("PUT", "/ostrivel5to6/" + std::string(id), R"({"other":"yes"})",
                               std::string(kAdmin) + ":" + kPassword)
                  .status,
              201);
  UseTables({NumberedTable("T", 3)});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Convert(), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("doc_count: 3\n"), std::string::npos) << out;
  EXPECT_EQ(err.rfind("Refused documents: 2\n  T-1: conflict", 0), 0u) << err;
}

TEST_F(CliConvert, CtrlCCancelsAtTheEndOfTheBatchInHand) {
  UseTables({NumberedTable("T", 1200)}, [](int aRead) {
    if (aRead == 700) ::raise(SIGINT);
  });
  const std::string outFile = "/tmp/nx-cli-cancel-" + std::to_string(::getpid());
  EXPECT_EXIT(
      {
        if (!std::freopen(outFile.c_str(), "w", stdout)) std::_Exit(99);
        const int status = Convert();
        std::fflush(stdout);
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(130),
      ::testing::AllOf(::testing::HasSubstr("Cancelling: the request under way is abandoned"),
                       ::testing::HasSubstr("Cancelled\n")));
  // The summary shows what was read and what reached the server.
  const std::string out = clitest::ReadWhole(outFile);
  EXPECT_EQ(out.rfind("Table  Records  Posted  Accepted  Already stored  Refused  Seconds  Status\n"
                      "T         1000     500       500               0        0  ", 0), 0u) << out;
  EXPECT_NE(out.find("  incomplete\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndoc_count: not checked, the run did not complete\nOutcome: cancelled\n"),
            std::string::npos) << out;
  std::remove(outFile.c_str());
  // The first batch was posted, the second (in hand when Ctrl-C was seen) was not.
  EXPECT_EQ(DocCount(), 500);
}

TEST_F(CliConvert, CtrlCWithRequestsUnderWayAbandonsThemAndCountsThemUnconfirmed) {
  // Batches 1 and 2 are handed to their connections at records 500 and 1000; Ctrl-C comes at
  // 1100: requests still under way are abandoned, and the third batch in hand is not posted.
  UseTables({NumberedTable("T", 1200)}, [](int aRead) {
    if (aRead == 1100) ::raise(SIGINT);
  });
  const std::string outFile = "/tmp/nx-cli-cancel-parallel-" + std::to_string(::getpid());
  EXPECT_EXIT(
      {
        if (!std::freopen(outFile.c_str(), "w", stdout)) std::_Exit(99);
        const int status = Convert({"--parallel", "4", "--summary-json", outFile + ".json"});
        std::fflush(stdout);
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(130), "Cancelling");
  const std::string out = clitest::ReadWhole(outFile);
  EXPECT_NE(out.find("\nOutcome: cancelled\n"), std::string::npos) << out;
  const auto summary = nlohmann::json::parse(clitest::ReadWhole(outFile + ".json"));
  std::remove(outFile.c_str());
  std::remove((outFile + ".json").c_str());
  const nlohmann::json& total = summary["total"];
  // Reading stops where the run next looks at the signal: in the third batch, at 1100 or after.
  EXPECT_GE(total["records"].get<long>(), 1100);
  EXPECT_LE(total["records"].get<long>(), 1200);
  // Batch 3 was never posted; a batch abandoned before it went out does not count as posted.
  EXPECT_LE(total["posted"].get<long>(), 1000);
  // What the server holds lies between what it confirmed and what it was sent.
  EXPECT_GE(DocCount(), total["accepted"].get<long>());
  EXPECT_LE(DocCount(), total["posted"].get<long>());
}

}  // namespace
