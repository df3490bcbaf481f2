// Journals left by an interrupted writer, met through the database component and the command
// line: export and convert recover the folder when they open it and say so on standard error;
// the inspection commands leave it as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "engine/storage/nxsrJournalReport.h"
#include "testkit/journal_writer.h"
#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/client_support.h"
#include "tests/support/pouch_server.h"

namespace nxdb {
namespace {

namespace fs = std::filesystem;
using clitest::CliRun;
using clitest::ReadWhole;
using clitest::RunCliProcess;
using testing::ScratchFolder;

void WriteOrders(const fs::path& aPath, const char* aVersion) {
  testkit::SampleTable orders;
  orders.fields = {{"ID", nx::structure::nxtInt32}, {"Name", nx::structure::nxtShortString, 20}};
  for (int id = 1; id <= 3; ++id)
    orders.rows.push_back({testkit::Int32Value(id), testkit::ShortStringValue("Order " + std::to_string(id) + " " + aVersion)});
  fs::create_directories(aPath.parent_path());
  testkit::WriteSampleTable(aPath, orders);
}

// Every file of a folder with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& aFolder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(aFolder)) {
    struct stat info {};
    stat(entry.path().c_str(), &info);
    files[entry.path().filename()] = std::to_string(info.st_mtim.tv_nsec) + "|" + ReadWhole(entry.path());
  }
  return files;
}

// A data folder as an interrupted writer left it: Orders still holds the old rows and a complete
// commit journal the new ones; beside it an incomplete journal, a damaged one and a table the
// journals do not touch.
class InterruptedFolder {
public:
  InterruptedFolder() {
    WriteOrders(scratch_.Sub("old/Orders.nx1"), "old");
    WriteOrders(scratch_.Sub("new/Orders.nx1"), "new");
    fs::create_directories(Data());
    fs::create_directories(Recovered());
    fs::copy_file(scratch_.Sub("old/Orders.nx1"), Data() + "/Orders.nx1");
    fs::copy_file(scratch_.Sub("new/Orders.nx1"), scratch_.Sub("recovered/Orders.nx1"));
    testkit::SampleTable stock;
    stock.fields = {{"ID", nx::structure::nxtInt32}};
    stock.rows = {{testkit::Int32Value(7)}};
    for (const char* folder : {"data", "recovered"}) testkit::WriteSampleTable(scratch_.Sub(folder) + "/Stock.nx1", stock);

    testkit::JournalWriter commit(testkit::JournalKind::Commit);
    commit.AddChangedBlocks("D:\\Kellnote\\Daten\\orders.NX1", scratch_.Sub("old/Orders.nx1"), scratch_.Sub("new/Orders.nx1"));
    commit.Save(Data() + "/20.n$2", testkit::JournalState::Complete);
    commit.Save(Data() + "/21.n$2", testkit::JournalState::Writing);
    std::ofstream(Data() + "/22.n$2") << "a damaged journal";
  }

  std::string Data() const { return scratch_.Sub("data"); }
  // The same folder with Orders as the journal's transaction made it and no journals.
  std::string Recovered() const { return scratch_.Sub("recovered"); }
  std::string Sub(const std::string& aName) const { return scratch_.Sub(aName); }

private:
  ScratchFolder scratch_;
};

TEST(JournalRecovery, ExportWritesTheDocumentsOfTheRecoveredTablesAndSaysWhatItDid) {
  InterruptedFolder folder;
  const CliRun expected = RunCliProcess({"export", "--data-folder", folder.Recovered(), "--output", "-"});
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_NE(expected.out.find("Order 1 new"), std::string::npos);
  EXPECT_EQ(expected.err, "");

  const CliRun run = RunCliProcess({"export", "--data-folder", folder.Data(), "--output", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.err,
            "Transaction journal 20.n$2 applied (commit journal): 1 block written from its after-images\n"
            "Transaction journal 21.n$2 discarded: it is incomplete, the interrupted writer had not changed any table\n"
            "Transaction journal 22.n$2 left in place: Ostrabase: \"" +
                fs::canonical(folder.Data()).string() +
                "/22.n$2\" is not an Ostrabase formatted file, or its file header is corrupt [$2708/9992]\n");
  EXPECT_FALSE(fs::exists(folder.Data() + "/20.n$2"));
  EXPECT_FALSE(fs::exists(folder.Data() + "/21.n$2"));
  EXPECT_TRUE(fs::exists(folder.Data() + "/22.n$2"));

  // The folder is recovered once: the next run finds only the damaged journal, still in place.
  const CliRun again = RunCliProcess({"export", "--data-folder", folder.Data(), "--output", "-"});
  EXPECT_EQ(again.out, expected.out);
  EXPECT_EQ(again.err.find("Transaction journal 22.n$2 left in place"), 0u) << again.err;
}

TEST(JournalRecovery, ConvertPostsTheRecoveredRecordsAndSaysWhatItDid) {
  testsupport::PouchServer server;
  server.AddAdmin("converter", "journal-Secret-3");
  InterruptedFolder folder;
  const CliRun run = RunCliProcess({"convert", "--url", server.Url(), "--user", "converter", "--data-folder",
                                    folder.Data(), "--tables", "Orders"},
                                   {"OSTRIVEL5TO6_PASSWORD=journal-Secret-3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("Transaction journal 20.n$2 applied (commit journal): 1 block written from its after-images\n"
                          "Transaction journal 21.n$2 discarded: ",
                          0),
            0u)
      << run.err;
  const testsupport::PouchServer::Reply order =
      server.Request("GET", "/ostrivel5to6/Orders-1", "", "converter:journal-Secret-3");
  EXPECT_EQ(order.status, 200) << order.body;
  EXPECT_NE(order.body.find("\"Name\":\"Order 1 new\""), std::string::npos) << order.body;
}

TEST(JournalRecovery, InspectionCommandsNeverRecover) {
  InterruptedFolder folder;
  const auto before = Snapshot(folder.Data());
  const std::vector<std::vector<std::string>> commands = {
      {"tables", "--data-folder", folder.Data()},
      {"tables", "--data-folder", folder.Data(), "--check"},
      {"schema", "--data-folder", folder.Data(), "--table", "Orders"},
      {"header", "--file", folder.Data() + "/Orders.nx1"},
  };
  for (const auto& command : commands) {
    const CliRun run = RunCliProcess(command);
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    EXPECT_EQ(run.err, "") << command[0];
  }
  EXPECT_EQ(Snapshot(folder.Data()), before);
}

// What the window calls: the database component reports the recovery of its folder, the same
// on every open while the engine keeps the folder.
TEST(JournalRecovery, TheDatabaseComponentReportsTheRecoveryOfItsFolder) {
  InterruptedFolder folder;
  testing::ComponentChain chain;
  chain.database.SetAliasPath(folder.Data());
  EXPECT_THROW(chain.database.JournalRecovery(), std::exception);
  chain.database.Open();
  for (int open = 0; open < 2; ++open) {
    const nx::storage::TnxJournalReport report = chain.database.JournalRecovery();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0].outcome, nx::storage::TnxJournalOutcome::Applied);
    EXPECT_EQ(report[1].outcome, nx::storage::TnxJournalOutcome::Discarded);
    EXPECT_EQ(report[2].outcome, nx::storage::TnxJournalOutcome::LeftInPlace);
    chain.database.Close();
    chain.database.Open();
  }
}

}  // namespace
}  // namespace nxdb
