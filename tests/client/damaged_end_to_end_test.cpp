// Damaged tables converted into a real document server: with --on-damaged salvage the sound
// records of each damaged table reach the database exactly once (also when the same run is
// made again), the report names each damaged table with its error and counts, a table whose
// header cannot be read is skipped, and the tables after them are converted; with skip no
// document of a damaged table reaches the server; tables --check tells the same without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/file_damage.h"
#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/admin_server_test.h"
#include "tests/client/client_support.h"
#include "tests/support/pouch_server.h"

namespace nxdb {
namespace {

using namespace nx::structure;
using clitest::CliRun;
using clitest::ReadWhole;
using clitest::RunCliProcess;
using testing::ScratchFolder;
using testsupport::PouchServer;

constexpr int kRows = 50;

// The folder: Alpha and Omega sound; Beta (an "Id" field, indexed) with its second record block
// spoiled; Notes (no id field, variable records, some deleted) with its first record block
// pointing at another block's number; Header, whose file header is spoiled.
class DamagedFolder {
public:
  DamagedFolder() {
    testkit::SampleTable sound;
    sound.fields = {{"Id", nxtInt32}};
    sound.rows = {{testkit::Int32Value(1)}, {testkit::Int32Value(2)}};
    testkit::WriteSampleTable(Data() + "/Alpha.nx1", sound);
    testkit::WriteSampleTable(Data() + "/Omega.nx1", sound);
    testkit::WriteSampleTable(Data() + "/Header.nx1", sound);
    testkit::FileDamage(Data() + "/Header.nx1", 4096).PutBytes(0, 0, "XXXX");

    testkit::SampleTable beta;
    beta.fields = {{"Id", nxtInt32}, {"Name", nxtShortString, 200}};
    beta.defaultKeyFields = {1};
    for (int i = 1; i <= kRows; ++i)
      beta.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue("name " + std::to_string(i))});
    const testkit::SampleTableLayout betaLayout = testkit::WriteSampleTable(Data() + "/Beta.nx1", beta);
    testkit::FileDamage(Data() + "/Beta.nx1", betaLayout.blockSize).PutBytes(betaLayout.recordBlocks.at(1), 0, "XXXX");
    for (int row = 0; row < kRows; ++row) {
      if (static_cast<uint32_t>(betaLayout.refs[row] >> 32) != betaLayout.recordBlocks.at(1))
        betaIds.insert("Beta-" + std::to_string(row + 1));
    }
    betaBlock = betaLayout.recordBlocks.at(1);

    testkit::SampleTable notes;
    notes.fields = {{"Text", nxtShortString, 200}, {"Count", nxtInt32}};
    notes.indices = false;
    notes.variableRecords = true;
    notes.deletedRows = {2, 40};
    for (int i = 1; i <= kRows; ++i)
      notes.rows.push_back({testkit::ShortStringValue("note " + std::to_string(i)), testkit::Int32Value(i)});
    const testkit::SampleTableLayout notesLayout = testkit::WriteSampleTable(Data() + "/Notes.nx1", notes);
    testkit::FileDamage(Data() + "/Notes.nx1", notesLayout.blockSize)
        .Put32(notesLayout.recordBlocks.at(0), 4, notesLayout.recordBlocks.at(1));
    for (int row = 0; row < kRows; ++row) {
      const bool deleted = std::count(notes.deletedRows.begin(), notes.deletedRows.end(), row) > 0;
      if (deleted) continue;
      ++notesLive;
      if (static_cast<uint32_t>(notesLayout.refs[row] >> 32) != notesLayout.recordBlocks.at(0))
        notesTexts.insert("note " + std::to_string(row + 1));
    }
    notesBlock = notesLayout.recordBlocks.at(0);
  }

  std::string Data() const { return scratch_.Sub("data"); }
  std::string Sub(const std::string& aName) const { return scratch_.Sub(aName); }

  std::set<std::string> betaIds;     // the _id of every Beta record in a sound block
  std::set<std::string> notesTexts;  // the Text of every live Notes record in a sound block
  int notesLive = 0;                 // live Notes records in all blocks
  uint32_t betaBlock = 0, notesBlock = 0;

private:
  ScratchFolder scratch_;
};

class DamagedEndToEnd : public AdminServerTest {
protected:
  static CliRun Convert(const DamagedFolder& aFolder, const std::vector<std::string>& aOptions) {
    return Cli("convert", aFolder.Data(), aOptions);
  }

  // Every document of the database but design ones, by id.
  static std::map<std::string, nlohmann::json> Documents() {
    const PouchServer::Reply reply = AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json all = nlohmann::json::parse(reply.body);
    std::map<std::string, nlohmann::json> documents;
    for (const auto& row : all["rows"]) {
      const std::string id = row["id"];
      if (id.rfind("_design/", 0) != 0) documents[id] = row["doc"];
    }
    return documents;
  }
};

const nlohmann::json& TableOf(const nlohmann::json& aSummary, const std::string& aName) {
  for (const auto& table : aSummary["tables"])
    if (table["table"] == aName) return table;
  throw std::runtime_error("no table " + aName + " in the summary");
}

TEST_F(DamagedEndToEnd, SalvageConvertsTheSoundRecordsOnceAndReportsWhatWasLost) {
  DamagedFolder folder;
  const CliRun run = Convert(folder, {"--delete", "--on-damaged", "salvage", "--summary-json", folder.Sub("s.json")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const nlohmann::json summary = nlohmann::json::parse(ReadWhole(folder.Sub("s.json")));
  EXPECT_EQ(summary["outcome"], "failed");
  EXPECT_EQ(summary["doc_count_checked"], true) << summary;

  std::vector<std::string> statuses;
  for (const auto& table : summary["tables"]) statuses.push_back(table["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"converted", "salvaged", "damaged", "salvaged", "converted"}))
      << summary;

  const nlohmann::json& beta = TableOf(summary, "Beta")["damage"];
  EXPECT_NE(beta["code"], 0) << beta;
  EXPECT_EQ(beta["salvaged"], true);
  EXPECT_EQ(beta["records_salvaged"], folder.betaIds.size());
  EXPECT_EQ(beta["records_lost"], kRows - static_cast<int>(folder.betaIds.size()));
  EXPECT_EQ(beta["damaged_blocks"], nlohmann::json::array({folder.betaBlock}));
  const nlohmann::json& notes = TableOf(summary, "Notes")["damage"];
  EXPECT_EQ(notes["records_salvaged"], folder.notesTexts.size()) << notes;
  EXPECT_EQ(notes["records_lost"], folder.notesLive - static_cast<int>(folder.notesTexts.size()));
  EXPECT_EQ(notes["damaged_blocks"], nlohmann::json::array({folder.notesBlock}));
  const nlohmann::json& header = TableOf(summary, "Header")["damage"];
  EXPECT_NE(header["code"], 0) << header;
  EXPECT_EQ(header["salvaged"], false);
  EXPECT_NE(run.out.find("Damaged: Header: cannot be salvaged (its header or dictionary cannot be read): skipped\n  "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Damaged: Beta: salvaged " + std::to_string(folder.betaIds.size()) + " records, lost " +
                         std::to_string(kRows - folder.betaIds.size()) + ", damaged blocks " +
                         std::to_string(folder.betaBlock) + ", BLOB fields emptied 0\n  "),
            std::string::npos)
      << run.out;

  // Exactly the sound records, each once, beside the sound tables.
  const auto check = [&] {
    std::set<std::string> betaIds, notesTexts;
    int notesDocuments = 0;
    std::set<std::string> others;
    for (const auto& [id, document] : Documents()) {
      if (id.rfind("Beta-", 0) == 0) {
        betaIds.insert(id);
      } else if (document.contains("Text")) {
        ++notesDocuments;
        notesTexts.insert(document["Text"].get<std::string>());
      } else {
        others.insert(id);
      }
    }
    EXPECT_EQ(betaIds, folder.betaIds);
    EXPECT_EQ(notesTexts, folder.notesTexts);
    EXPECT_EQ(notesDocuments, static_cast<int>(folder.notesTexts.size()));
    EXPECT_EQ(others, (std::set<std::string>{"Alpha-1", "Alpha-2", "Omega-1", "Omega-2"}));
  };
  check();

  // verify compares what salvage reading gives with what the database holds: all there, but the
  // damaged tables keep the outcome from "match"; without the option it stops at the first.
  const CliRun verified =
      Cli("verify", folder.Data(), {"--on-damaged", "salvage", "--summary-json", folder.Sub("v.json")});
  EXPECT_EQ(verified.status, 1) << verified.out << verified.err;
  const nlohmann::json verify = nlohmann::json::parse(ReadWhole(folder.Sub("v.json")));
  EXPECT_EQ(verify["outcome"], "differences") << verify;
  EXPECT_EQ(verify["total"]["missing"], 0) << verify;
  EXPECT_EQ(verify["total"]["different"], 0) << verify;
  EXPECT_EQ(verify["extra"], 0) << verify;
  EXPECT_EQ(verify["total"]["matched"], 4 + folder.betaIds.size() + folder.notesTexts.size()) << verify;
  std::vector<std::string> damaged;
  for (const auto& table : verify["damaged"]) damaged.push_back(table["table"]);
  EXPECT_EQ(damaged, (std::vector<std::string>{"Beta", "Header", "Notes"})) << verify;
  EXPECT_NE(verified.out.find("Damaged: Beta: salvaged "), std::string::npos) << verified.out;
  const CliRun stopped = Cli("verify", folder.Data(), {});
  EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("Outcome: failed"), std::string::npos) << stopped.out;

  // The same run again stores nothing twice.
  const CliRun again = Convert(folder, {"--on-damaged", "salvage", "--summary-json", folder.Sub("again.json")});
  EXPECT_EQ(again.status, 1) << again.out << again.err;
  const nlohmann::json second = nlohmann::json::parse(ReadWhole(folder.Sub("again.json")));
  EXPECT_EQ(second["total"]["accepted"], 0) << second;
  EXPECT_EQ(second["total"]["already_stored"], summary["total"]["accepted"]) << second;
  check();
}

TEST_F(DamagedEndToEnd, SkipPostsNothingOfADamagedTable) {
  DamagedFolder folder;
  const CliRun run = Convert(folder, {"--delete", "--on-damaged", "skip", "--summary-json", folder.Sub("s.json")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const nlohmann::json summary = nlohmann::json::parse(ReadWhole(folder.Sub("s.json")));
  std::vector<std::string> statuses;
  for (const auto& table : summary["tables"]) statuses.push_back(table["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"converted", "damaged", "damaged", "damaged", "converted"}))
      << summary;
  EXPECT_EQ(TableOf(summary, "Beta")["posted"], 0);
  EXPECT_EQ(TableOf(summary, "Beta")["damage"]["salvaged"], false);
  std::set<std::string> ids;
  for (const auto& [id, document] : Documents()) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::string>{"Alpha-1", "Alpha-2", "Omega-1", "Omega-2"}));

  // The default stops at the table that cannot be opened, before the server is touched: the
  // database is not deleted.
  const CliRun stopped = Convert(folder, {"--delete"});
  EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
  EXPECT_NE(stopped.err.find("Header"), std::string::npos) << stopped.err;
  EXPECT_EQ(Documents().size(), ids.size());
}

// tables --check: a line per table, exit status 1, and the folder is left as it was.
TEST(DamagedCheck, TablesCheckTellsTheStateOfEveryTable) {
  DamagedFolder folder;
  const CliRun run = RunCliProcess({"tables", "--data-folder", folder.Data(), "--check"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::vector<std::string> lines;
  std::string line;
  for (std::istringstream in(run.out); std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << run.out;
  EXPECT_EQ(lines[0], "Alpha: ok");
  EXPECT_EQ(lines[1], "Beta: damaged: salvage would save " + std::to_string(folder.betaIds.size()) +
                          " records, lose " + std::to_string(kRows - folder.betaIds.size()) + ", damaged blocks " +
                          std::to_string(folder.betaBlock) + ", BLOB fields emptied 0");
  EXPECT_NE(lines[2].find("[$"), std::string::npos) << "the engine's error with its code: " << lines[2];
  EXPECT_EQ(lines[3], "Header: damaged: cannot be salvaged");
  EXPECT_EQ(lines[5].rfind("Notes: damaged: salvage would save " + std::to_string(folder.notesTexts.size()), 0), 0u)
      << lines[5];
  EXPECT_EQ(lines[7], "Omega: ok");

  const CliRun chosen = RunCliProcess({"tables", "--data-folder", folder.Data(), "--check", "--tables", "Omega,Alpha"});
  EXPECT_EQ(chosen.status, 0) << chosen.out << chosen.err;
  EXPECT_EQ(chosen.out, "Alpha: ok\nOmega: ok\n");
}

}  // namespace
}  // namespace nxdb
