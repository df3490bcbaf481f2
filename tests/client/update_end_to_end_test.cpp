// convert --update against a real document server: a converted folder is changed by the table
// writer (records added, changed and deleted, a table added) and the update brings the database
// to what a fresh conversion of the changed folder gives, leaving documents of other tables
// alone (also those of a table with the same fields), whether it reads the database through the
// ledger the conversion left or document by document; documents changed on the server since
// the conversion are found and put right; a document changed on the server between the
// update's reading and its writing is reported and never overwritten; a dry run writes nothing;
// a conversion into an updated database is refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/admin_server_test.h"
#include "tests/client/client_support.h"
#include "tests/support/fault_proxy.h"

namespace nxdb {
namespace {

using clitest::CliRun;
using clitest::ReadWhole;
using clitest::RunCliProcess;
using testing::ScratchFolder;
using testsupport::FaultProxy;

class UpdateEndToEnd : public AdminServerTest {};

using testkit::Int32Value;
using testkit::ShortStringValue;

// People has an "id" field, Notes has none; Stock is there to be left out of the update.
void WriteFirstFolder(const std::string& aFolder) {
  using namespace nx::structure;
  testkit::SampleTable people;
  people.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}};
  people.rows = {{Int32Value(1), ShortStringValue("Ann")},
                 {Int32Value(2), ShortStringValue("Bob")},
                 {Int32Value(3), ShortStringValue("Cy")}};
  testkit::WriteSampleTable(aFolder + "/People.nx1", people);
  testkit::SampleTable notes;
  notes.fields = {{"Text", nxtShortString, 20}, {"Count", nxtInt32}};
  notes.indices = false;
  notes.rows = {{ShortStringValue("alpha"), Int32Value(1)},
                {ShortStringValue("beta"), Int32Value(2)},
                {ShortStringValue("gamma"), Int32Value(3)}};
  testkit::WriteSampleTable(aFolder + "/Notes.nx1", notes);
  testkit::SampleTable stock;
  stock.fields = {{"ID", nxtInt32}, {"Qty", nxtInt32}};
  stock.rows = {{Int32Value(1), Int32Value(10)}, {Int32Value(2), Int32Value(20)}};
  testkit::WriteSampleTable(aFolder + "/Stock.nx1", stock);
  // Memos has the fields of Notes and is never updated.
  notes.rows = {{ShortStringValue("beta"), Int32Value(2)}, {ShortStringValue("omega"), Int32Value(9)}};
  testkit::WriteSampleTable(aFolder + "/Memos.nx1", notes);
}

// The folder days later: Ann renamed, Bob gone, Dee new; beta gone, gamma changed, delta new; a
// new table Places; Stock changed too (but it is not updated).
void ChangeFolder(const std::string& aFolder) {
  using namespace nx::structure;
  testkit::SampleTable people;
  people.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}};
  people.rows = {{Int32Value(1), ShortStringValue("Anne")},
                 {Int32Value(3), ShortStringValue("Cy")},
                 {Int32Value(4), ShortStringValue("Dee")}};
  testkit::WriteSampleTable(aFolder + "/People.nx1", people);
  testkit::SampleTable notes;
  notes.fields = {{"Text", nxtShortString, 20}, {"Count", nxtInt32}};
  notes.indices = false;
  notes.rows = {{ShortStringValue("alpha"), Int32Value(1)},
                {ShortStringValue("gamma"), Int32Value(33)},
                {ShortStringValue("delta"), Int32Value(4)}};
  testkit::WriteSampleTable(aFolder + "/Notes.nx1", notes);
  testkit::SampleTable places;
  places.fields = {{"ID", nxtInt32}, {"City", nxtShortString, 20}};
  places.rows = {{Int32Value(1), ShortStringValue("Oslo")}, {Int32Value(2), ShortStringValue("Lima")}};
  testkit::WriteSampleTable(aFolder + "/Places.nx1", places);
  testkit::SampleTable stock;
  stock.fields = {{"ID", nxtInt32}, {"Qty", nxtInt32}};
  stock.rows = {{Int32Value(1), Int32Value(11)}};
  testkit::WriteSampleTable(aFolder + "/Stock.nx1", stock);
  notes.rows = {{ShortStringValue("changed"), Int32Value(0)}};
  testkit::WriteSampleTable(aFolder + "/Memos.nx1", notes);
}

const std::vector<std::string> kUpdated{"--tables", "People,Notes,Places"};

// A folder converted whole, then changed; a document of no table of the folder beside.
std::string ConvertedThenChanged(ScratchFolder& aScratch) {
  const std::string data = aScratch.Sub("data");
  std::filesystem::create_directory(data);
  WriteFirstFolder(data);
  const CliRun converted = UpdateEndToEnd::Cli("convert", data, {"--delete"});
  EXPECT_EQ(converted.status, 0) << converted.out << converted.err;
  EXPECT_EQ(UpdateEndToEnd::AsAdmin("PUT", "/ostrivel5to6/Invoices-1", R"({"Total":"3"})").status, 201);
  ChangeFolder(data);
  return data;
}

// Every document of the database but design documents, by id, without revisions.
std::map<std::string, nlohmann::json> Contents() {
  const nlohmann::json all =
      nlohmann::json::parse(UpdateEndToEnd::AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true").body);
  std::map<std::string, nlohmann::json> documents;
  for (const auto& row : all["rows"]) {
    nlohmann::json document = row["doc"];
    document.erase("_rev");
    if (row["id"].get<std::string>().rfind("_design/", 0) != 0) documents[row["id"]] = document;
  }
  return documents;
}

struct UpdateCase {
  const char* name;
  // Done to the database after the conversion, before the update.
  std::function<void()> beforeUpdate;
  bool readWhole;
  int64_t peopleUpdated;    // documents of People written over (of 3 records, 1 added)
  int64_t notesUnchanged;   // documents of Notes kept (of 3 records)
  // Documents read whole: those the ledger does not know (the invoice, which no table's id
  // names, is read for its member names every time), or every one.
  int64_t documentsRead;
  // Documents read whole by a later update of Stock alone: the invoice, and Stock-1 when the
  // ledger knows nothing of it (the first update's ledger keeps what the conversion's knew of
  // the tables it did not update; Stock-2 has no record any more and is deleted unread).
  int64_t stockRead;
  friend void PrintTo(const UpdateCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
};

class UpdateCases : public UpdateEndToEnd, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCases, WritesOnlyWhatChangedAndTheDatabaseMatchesTheFolder) {
  const UpdateCase& c = GetParam();
  ScratchFolder scratch;
  const std::string data = ConvertedThenChanged(scratch);
  const nlohmann::json cy = Stored("People-3");
  const nlohmann::json stock1 = Stored("Stock-1");
  const nlohmann::json invoice = Stored("Invoices-1");
  // The documents of Memos (same fields as Notes, not updated) as they are now.
  std::map<std::string, nlohmann::json> memos;
  for (const auto& [id, document] : Contents())
    if (document.contains("Text") && (document["Text"] == "omega" || document["Text"] == "beta")) memos[id] = document;
  ASSERT_EQ(memos.size(), 3u);  // Notes' beta, Memos' beta and omega
  c.beforeUpdate();

  std::vector<std::string> options = kUpdated;
  options.insert(options.end(), {"--update", "--summary-json", scratch.Sub("update.json")});
  const CliRun run = Cli("convert", data, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("The database now matches the folder."), std::string::npos) << run.out;
  const nlohmann::json summary = nlohmann::json::parse(ReadWhole(scratch.Sub("update.json")));
  EXPECT_EQ(summary["outcome"], "success") << summary;
  EXPECT_EQ(summary["matches"], true) << summary;
  EXPECT_EQ(summary["read_whole"], c.readWhole) << summary;
  EXPECT_EQ(summary["documents_read_whole"], c.documentsRead) << summary;
  EXPECT_EQ(summary["check"]["failures"], 0) << summary;
  struct Expected {
    const char* table;
    int64_t records, unchanged, added, updated, deleted;
  } expected[] = {{"Notes", 3, c.notesUnchanged, 3 - c.notesUnchanged, 0, 3 - c.notesUnchanged},
                  {"People", 3, 2 - c.peopleUpdated, 1, c.peopleUpdated, 1},
                  {"Places", 2, 0, 2, 0, 0}};
  // The tables come in the folder's order.
  ASSERT_EQ(summary["tables"].size(), 3u) << summary;
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json& table = summary["tables"][i];
    SCOPED_TRACE(expected[i].table);
    EXPECT_EQ(table["table"], std::string(expected[i].table));
    EXPECT_EQ(table["records"], expected[i].records) << table;
    EXPECT_EQ(table["unchanged"], expected[i].unchanged) << table;
    EXPECT_EQ(table["added"], expected[i].added) << table;
    EXPECT_EQ(table["updated"], expected[i].updated) << table;
    EXPECT_EQ(table["deleted"], expected[i].deleted) << table;
    EXPECT_EQ(table["refused"], 0) << table;
  }

  // verify of its own agrees; other tables' documents are untouched, Memos' too.
  const CliRun verified = Cli("verify", data, kUpdated);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  if (c.peopleUpdated == 1) {
    EXPECT_EQ(Stored("People-3")["_rev"], cy["_rev"]);
  }
  EXPECT_EQ(Stored("People-2").value("error", ""), "not_found");
  EXPECT_EQ(Stored("Stock-1"), stock1);
  EXPECT_EQ(Stored("Stock-2").value("error", ""), "");
  EXPECT_EQ(Stored("Invoices-1"), invoice);
  std::map<std::string, nlohmann::json> memosAfter;
  for (const auto& [id, document] : memos)
    if (Contents().count(id)) memosAfter[id] = Contents()[id];
  // Notes' beta was deleted (the record is gone); Memos' two stay as they were.
  EXPECT_EQ(memosAfter.size(), 2u);
  for (const auto& [id, document] : memosAfter) EXPECT_EQ(document, memos[id]) << id;
  // The run record describes a complete update of the folder as it is now.
  const nlohmann::json record = Stored("_local/ostrivel5to6-run");
  EXPECT_EQ(record["complete"], true) << record;
  EXPECT_EQ(record["updated"], true) << record;

  // Nothing is left to write, and the next update goes through the ledger the update left.
  options.back() = scratch.Sub("again.json");
  const CliRun again = Cli("convert", data, options);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  const nlohmann::json second = nlohmann::json::parse(ReadWhole(scratch.Sub("again.json")));
  EXPECT_EQ(second["total"]["unchanged"], 8) << second;
  EXPECT_EQ(second["total"]["added"], 0);
  EXPECT_EQ(second["total"]["updated"], 0);
  EXPECT_EQ(second["total"]["deleted"], 0);
  EXPECT_EQ(second["read_whole"], false);
  EXPECT_EQ(second["documents_read_whole"], 1) << "the update's own ledger knows every document but the invoice";

  // Stock's turn: its changes are written, and what the ledger knew of it spares reading it.
  const CliRun stock = Cli("convert", data, {"--tables", "Stock", "--update", "--summary-json", scratch.Sub("stock.json")});
  EXPECT_EQ(stock.status, 0) << stock.out << stock.err;
  const nlohmann::json third = nlohmann::json::parse(ReadWhole(scratch.Sub("stock.json")));
  EXPECT_EQ(third["documents_read_whole"], c.stockRead) << third;
  EXPECT_EQ(third["total"]["updated"], 1) << third;
  EXPECT_EQ(third["total"]["deleted"], 1) << third;
  EXPECT_EQ(Cli("verify", data, {"--tables", "Stock"}).status, 0);

  // A conversion into the updated database could store Notes twice: refused.
  const CliRun converted = Cli("convert", data, kUpdated);
  EXPECT_EQ(converted.status, 2) << converted.out << converted.err;
  EXPECT_NE(converted.err.find("convert --update"), std::string::npos) << converted.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCases,
    ::testing::Values(
        // The conversion's ledger holds every document.
        UpdateCase{"ThroughTheLedger", [] {}, false, 1, 1, 1, 1},
        // A run record without a ledger (as an earlier version wrote it): every document is read.
        UpdateCase{"WithoutALedger",
                   [] {
                     nlohmann::json record = UpdateEndToEnd::Stored("_local/ostrivel5to6-run");
                     record["ledger"] = nlohmann::json::array();
                     ASSERT_EQ(UpdateEndToEnd::AsAdmin("PUT", "/ostrivel5to6/_local/ostrivel5to6-run", record.dump()).status, 201);
                   },
                   true, 1, 1, 11, 2},
        // Documents changed on the server since the conversion: their revisions are not the
        // ledger's, so they are read and put right (Cy's name, alpha's count).
        UpdateCase{"AfterChangesOnTheServer",
                   [] {
                     nlohmann::json cy = UpdateEndToEnd::Stored("People-3");
                     cy["Name"] = "Cyrus";
                     ASSERT_EQ(UpdateEndToEnd::AsAdmin("PUT", "/ostrivel5to6/People-3", cy.dump()).status, 201);
                     for (const auto& [id, document] : Contents()) {
                       if (document.value("Text", "") != "alpha") continue;
                       nlohmann::json alpha = UpdateEndToEnd::Stored(id);
                       alpha["Count"] = "99";
                       ASSERT_EQ(UpdateEndToEnd::AsAdmin("PUT", "/ostrivel5to6/" + id, alpha.dump()).status, 201);
                     }
                   },
                   false, 2, 0, 3, 1}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(UpdateEndToEnd, ADocumentChangedOnTheServerMeanwhileIsReportedNotOverwritten) {
  ScratchFolder scratch;
  const std::string data = ConvertedThenChanged(scratch);
  // Ann's document changes on the server once the update has read it, before it writes.
  FaultProxy meddler(Server().Port(), [] {
    nlohmann::json ann = Stored("People-1");
    ann["Name"] = "Annie";
    AsAdmin("PUT", "/ostrivel5to6/People-1", ann.dump());
  });
  std::vector<std::string> options = kUpdated;
  options.insert(options.end(), {"--update", "--summary-json", scratch.Sub("update.json")});
  const CliRun run = Cli("convert", data, options, meddler.Url());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_GE(meddler.BulkPosts(), 1);
  EXPECT_NE(run.out.find("People-1: the document changed on the server since it was read (409"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("The database does not match the folder."), std::string::npos) << run.out;
  const nlohmann::json summary = nlohmann::json::parse(ReadWhole(scratch.Sub("update.json")));
  EXPECT_EQ(summary["outcome"], "failed");
  EXPECT_EQ(summary["tables"][1]["table"], "People") << summary;
  EXPECT_EQ(summary["tables"][1]["refused"], 1) << summary;
  EXPECT_EQ(Stored("People-1")["Name"], "Annie");
  EXPECT_EQ(Stored("_local/ostrivel5to6-run")["complete"], false);
}

TEST_F(UpdateEndToEnd, ADryRunListsTheWritesAndMakesNone) {
  ScratchFolder scratch;
  const std::string data = ConvertedThenChanged(scratch);
  const std::string before = AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true").body;
  const std::string recordBefore = AsAdmin("GET", "/ostrivel5to6/_local/ostrivel5to6-run").body;
  std::vector<std::string> options = kUpdated;
  options.insert(options.end(), {"--update", "--dry-run"});
  const CliRun run = Cli("convert", data, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* line : {"  update People-1", "  delete People-2", "  add People-4",
                           "  add Places-1", "Outcome: planned"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_EQ(AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true").body, before);
  EXPECT_EQ(AsAdmin("GET", "/ostrivel5to6/_local/ostrivel5to6-run").body, recordBefore);

  // --dry-run alone, and --update with --delete, --resume or --on-damaged, are usage errors.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--dry-run"}, {"--update", "--delete"}, {"--update", "--resume"},
        {"--update", "--on-damaged", "salvage"}}) {
    EXPECT_EQ(Cli("convert", data, wrong).status, 2) << wrong[1];
  }
  // A wrong password stops the update with the hint to check it, before anything is written.
  const CliRun refused = RunCliProcess({"convert", "--update", "--url", Server().Url(), "--user", kAdmin,
                                        "--data-folder", data},
                                       {"OSTRIVEL5TO6_PASSWORD=not-the-password"});
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Response 401: Unauthorized (check the user name and password)"), std::string::npos)
      << refused.out;
  EXPECT_EQ(AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true").body, before);
}

}  // namespace
}  // namespace nxdb
