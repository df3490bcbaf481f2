// What the fault tests share: a data folder of two tables written by testkit (Orders with 25
// records, People with 3), a document server storing on disk with an admin, and runs of the
// command line whose every output (standard output, standard error, the JSON summary) is
// searched for the password they were given.
//
// With --batch-size 10 the bulk uploads are: 1 Orders 1-10, 2 Orders 11-20, 3 Orders 21-25,
// 4 People 1-3.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pouch_server.h"
#include "tests/support/scratch_folder_test.h"

namespace faults {

constexpr const char* kAdmin = "boss";
constexpr const char* kPassword = "Fault-Pa55word!";
constexpr const char* kEmDash = "\xE2\x80\x94";

// The counts of one table (or the totals) in the JSON summary.
struct Counts {
  int64_t records, posted, accepted, refused;
};

// "<aTable>-<n>" for n from aFrom to aTo, added to aIds and sorted as the server sorts.
inline std::vector<std::string> Ids(std::vector<std::string> aIds, const std::string& aTable,
                                    int aFrom, int aTo) {
  for (int n = aFrom; n <= aTo; ++n) aIds.push_back(aTable + "-" + std::to_string(n));
  std::sort(aIds.begin(), aIds.end());
  return aIds;
}

struct ConvertRun {
  clitest::CliRun process;
  nlohmann::json summary;  // the --summary-json file
};

class FaultTest : public testsupport::ScratchFolderTest {
protected:
  FaultTest() : ScratchFolderTest("nx-faults") {}

  static void SetUpTestSuite() {
    server_ = new testsupport::PouchServer(testsupport::PouchServer::Storage::OnDisk);
    server_->AddAdmin(kAdmin, kPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ScratchFolderTest::SetUp();
    std::filesystem::create_directory(PathOf("data"));
    WriteTable("Orders", 25);
    WriteTable("People", 3);
    AsAdmin("DELETE", "/ostrivel5to6");
  }

  static testsupport::PouchServer& Server() { return *server_; }

  static testsupport::PouchServer::Reply AsAdmin(const std::string& aMethod,
                                                 const std::string& aPath,
                                                 const std::string& aBody = std::string()) {
    return server_->Request(aMethod, aPath, aBody, std::string(kAdmin) + ":" + kPassword);
  }

  // Runs the command line with aArgs and the password in the environment; expects the password
  // in none of its outputs.
  clitest::CliRun Run(const std::vector<std::string>& aArgs,
                      const std::string& aPassword = kPassword) {
    clitest::CliRun run =
        clitest::RunCliProcess(aArgs, {std::string("OSTRIVEL5TO6_PASSWORD=") + aPassword});
    EXPECT_EQ(run.out.find(aPassword), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(aPassword), std::string::npos) << run.err;
    return run;
  }

  // convert of the data folder to aUrl as aUser, in batches of 10 unless aExtra says otherwise,
  // with the JSON summary.
  ConvertRun Convert(const std::string& aUrl, std::vector<std::string> aExtra = {},
                     const std::string& aUser = kAdmin, const std::string& aPassword = kPassword) {
    const std::string summaryFile = PathOf("summary.json");
    std::filesystem::remove(summaryFile);
    std::vector<std::string> args{"convert",       "--url", aUrl, "--user", aUser, "--data-folder",
                                  PathOf("data"), "--summary-json", summaryFile};
    if (std::find(aExtra.begin(), aExtra.end(), "--batch-size") == aExtra.end()) {
      aExtra.insert(aExtra.end(), {"--batch-size", "10"});
    }
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    ConvertRun run{Run(args, aPassword), nlohmann::json()};
    const std::string summary = clitest::ReadWhole(summaryFile);
    EXPECT_EQ(summary.find(aPassword), std::string::npos) << summary;
    run.summary = nlohmann::json::parse(summary, nullptr, false);
    return run;
  }

  // The ids of the documents in the target database, sorted; {"<no database>"} without one.
  static std::vector<std::string> StoredIds() {
    const auto reply = AsAdmin("GET", "/ostrivel5to6/_all_docs");
    if (reply.status == 404) return {"<no database>"};
    std::vector<std::string> ids;
    const auto all = nlohmann::json::parse(reply.body, nullptr, false);
    if (!all.is_object() || !all.contains("rows")) return {"<unreadable: " + reply.body + ">"};
    for (const auto& row : all["rows"]) ids.push_back(row["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static void ExpectCounts(const nlohmann::json& aCounts, const Counts& aExpected) {
    EXPECT_EQ(aCounts.value("records", -1), aExpected.records) << aCounts;
    EXPECT_EQ(aCounts.value("posted", -1), aExpected.posted) << aCounts;
    EXPECT_EQ(aCounts.value("accepted", -1), aExpected.accepted) << aCounts;
    EXPECT_EQ(aCounts.value("refused", -1), aExpected.refused) << aCounts;
  }

  // The summary's lines on standard output, from its heading to the outcome, with the seconds
  // column of the table rows cut out.
  static std::string SummaryText(const std::string& aOut) {
    const std::size_t start = aOut.find("Table  ");
    if (start == std::string::npos) return "<no summary>";
    std::string text;
    std::istringstream lines(aOut.substr(start));
    std::string heading;
    std::getline(lines, heading);
    // The seconds are right-aligned under their heading, after the refused documents.
    const std::size_t secondsFrom = heading.find("Refused") + 7;
    const std::size_t secondsTo = heading.find("Seconds") + 7;
    auto cut = [&](std::string aLine) {
      if (aLine.size() > secondsFrom) aLine.erase(secondsFrom, secondsTo - secondsFrom);
      aLine.erase(aLine.find_last_not_of(' ') + 1);
      return aLine;
    };
    text += cut(heading) + "\n";
    bool rows = true;  // the heading is followed by the table rows and the totals
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Unconfirmed:", 0) == 0 || line.rfind("doc_count:", 0) == 0) rows = false;
      text += (rows ? cut(line) : line) + "\n";
      if (line.rfind("Outcome:", 0) == 0) break;
    }
    return text;
  }

  // Writes data/<aName>.nx1 with aRecords records (ID 1.., Name).
  void WriteTable(const std::string& aName, int aRecords) {
    testkit::SampleTable table;
    table.fields = {{"ID", nx::structure::nxtInt32}, {"Name", nx::structure::nxtShortString, 60}};
    for (int32_t i = 1; i <= aRecords; ++i) {
      table.rows.push_back({testkit::Int32Value(i),
                            testkit::ShortStringValue("Customer number " + std::to_string(i) +
                                                      " of the fault tests")});
    }
    testkit::WriteSampleTable(PathOf("data/" + aName + ".nx1"), table);
  }

private:
  static testsupport::PouchServer* server_;
};

inline testsupport::PouchServer* FaultTest::server_ = nullptr;

}  // namespace faults
