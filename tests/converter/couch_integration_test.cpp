// The converter against a real document server (pouchdb-server, started by the test).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/memory_record_source.h"
#include "tests/converter/run_fakes.h"
#include "tests/support/pouch_server.h"

namespace converter {
namespace {

using testing::RecordingFrontEnd;
using testsupport::PouchServer;
using Strings = std::vector<std::string>;

// Runs the converter on tables held in memory against a live server, so that replies, conflicts
// and stored documents are genuine. CouchRig joins source, client, converter and a recording front
// end and fills in a valid login; a test adjusts the front end, clicks Test or Start, and reads
// the outcome, the recorded messages and the summary. The Couch tests share a server whose
// database is deleted before each of them, so a test that needs earlier content stores it with a
// first rig. The stopped-server test has a server of its own.
MemoryTable NumberedTable(const std::string& aName, int aRecords) {
  MemoryTable table{aName, {"Id", "Name", "Note"}, {}, {}};
  for (int i = 1; i <= aRecords; ++i) {
    // Each name has a two-byte letter, a line separator (U+2028) and quotes, which must survive
    // encoding and storage. The note is null in odd records and holds a line break in even ones.
    table.rows.push_back({std::to_string(i), "Z\xC3\xBCrich \xE2\x80\xA8 \"" + std::to_string(i) + "\"",
                          i % 2 ? std::optional<std::string>() : "line\r\nbreak"});
  }
  return table;
}

// The server's admin. pouchdb-server answers 401 to basic authentication of a user it does not
// know, so every test that should get through logs in as this admin.
constexpr const char* kAdmin = "boss";
constexpr const char* kAdminPassword = "s3cret";

// Members are built in the order they are declared, and the converter is handed the three above
// it, so it has to stay last. The client's callback captures this, which means a rig must not be
// copied or moved.
struct CouchRig {
  MemoryRecordSource source;
  RecordingFrontEnd front;
  CouchClient server{[this](const std::string& aText) { front.ShowMessage(aText); }};
  Converter converter{source, source, server, front};

  CouchRig(const std::string& aUrl, std::vector<MemoryTable> aTables) : source(std::move(aTables)) {
    front.url = aUrl;
    front.username = kAdmin;
    front.password = kAdminPassword;
    // Offers every table of the source; a test that wants fewer has to change the list before it
    // clicks Start.
    front.tables = source.TableNames();
    converter.SetStartPause(std::chrono::milliseconds(0));
  }
};

// One server for the whole suite: starting node takes a while.
class Couch : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new PouchServer();
    server_->AddAdmin(kAdmin, kAdminPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static PouchServer& Server() { return *server_; }
  static std::string Credentials() { return std::string(kAdmin) + ":" + kAdminPassword; }
  // Cleans up before the test rather than after it, so leftovers of an aborted test do no harm.
  // The reply is not checked, because the first test finds no database.
  void SetUp() override {
    Server().Request("DELETE", "/" + std::string(Converter::kDBName), "", Credentials());
  }

private:
  static PouchServer* server_;
};
PouchServer* Couch::server_ = nullptr;

TEST_F(Couch, TestSucceeds) {
  // The address ends in a slash here and has none in the other tests; both forms must reach the
  // server.
  CouchRig rig(Server().Url() + "/", {});
  EXPECT_EQ(rig.converter.btTestClick().end, TestEnd::Success);
  EXPECT_EQ(rig.front.messages, (Strings{"Connection successful!"}));
}

TEST_F(Couch, CreateTwiceAndDeleteMissingAreSilent) {
  CouchClient client(nullptr);
  client.SetAuth(kAdmin, kAdminPassword);
  EXPECT_NO_THROW(client.CreateDatabase(Server().Url(), "twice"));
  EXPECT_NO_THROW(client.CreateDatabase(Server().Url(), "twice"));
  // The server did answer that the database exists (412), and the client took that as success.
  EXPECT_EQ(client.Client().Response().statusCode, 412);
  EXPECT_NO_THROW(client.DeleteDatabase(Server().Url(), "never-made"));
  EXPECT_LT(client.Client().Response().statusCode, 500);
  EXPECT_NO_THROW(client.DeleteDatabase(Server().Url(), "twice"));
}

TEST_F(Couch, StartStoresEveryRecordAndShowsTheInformation) {
  CouchRig rig(Server().Url(), {NumberedTable("Orders", 1001), NumberedTable("Empty", 0),
                                NumberedTable("People", 3)});
  const StartOutcome outcome = rig.converter.btStartClick();
  ASSERT_EQ(outcome.end, StartEnd::Completed) << outcome.error;
  EXPECT_EQ(outcome.refused, 0);
  EXPECT_EQ(outcome.outcome, RunOutcome::Success);
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  EXPECT_TRUE(rig.front.summaries[0].DocCountChecked());
  // 1001 + 0 + 3 records: the empty table adds nothing and does not fail the run. The server's own
  // doc_count below must give the same number.
  EXPECT_EQ(rig.front.summaries[0].total.accepted, 1004);
  ASSERT_EQ(rig.front.infoDialogs.size(), 1u);
  const Strings& lines = rig.front.infoDialogs[0];
  EXPECT_EQ(lines.front(), "");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "doc_count: 1004"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "db_name: ostrivel5to6"), lines.end());

  // The server holds the documents as encoded: every value a string, escapes undone.
  const auto reply = Server().Request("GET", "/ostrivel5to6/Orders-2", "", Credentials());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto document = nlohmann::json::parse(reply.body);
  EXPECT_EQ(document["Name"], "Z\xC3\xBCrich \xE2\x80\xA8 \"2\"");
  EXPECT_EQ(document["Note"], "line\r\nbreak");
  const auto odd = nlohmann::json::parse(Server().Request("GET", "/ostrivel5to6/People-3", "", Credentials()).body);
  // Record 3 is odd, so its note was null: it is stored as an empty string, neither left out nor
  // as a JSON null.
  EXPECT_EQ(odd["Note"], "");
}

TEST_F(Couch, AStoredDocumentCountsAsStoredAndADifferentOneAsRefused) {
  {
    CouchRig first(Server().Url(), {NumberedTable("T", 3)});
    ASSERT_EQ(first.converter.btStartClick().refused, 0);
  }
  // The same documents again, one of them changed since, into the database that holds them.
  std::vector<MemoryTable> tables{NumberedTable("T", 3), NumberedTable("U", 2)};
  // Row 1, column 1 is the name of record 2. The id stays "T-2", so the server sees other content
  // for a document it already holds.
  tables[0].rows[1][1] = "changed";
  CouchRig rig(Server().Url(), std::move(tables));
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed) << outcome.error;
  // Only T-2 conflicts. T-1 and T-3 are identical to what is stored and count as already stored,
  // so nothing of T is newly accepted, and the run still completes.
  EXPECT_EQ(outcome.refused, 1);
  const Strings report = rig.converter.Summary().refused.ReportLines();
  ASSERT_EQ(report.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the server's reason may follow.
  EXPECT_EQ(report[1].rfind("  T-2: conflict", 0), 0u) << report[1];
  const TableSummary& t = rig.converter.Summary().tables.at(0);
  EXPECT_EQ(t.alreadyStored, 2);
  EXPECT_EQ(t.accepted, 0);
  // The table after the conflicts was still stored.
  EXPECT_EQ(Server().Request("GET", "/ostrivel5to6/U-2", "", Credentials()).status, 200);
}

TEST_F(Couch, DeleteTickedStartsAfresh) {
  {
    CouchRig first(Server().Url(), {NumberedTable("T", 3)});
    first.converter.btStartClick();
  }
  CouchRig rig(Server().Url(), {NumberedTable("T", 3)});
  // The run now begins by removing the database that the first rig filled.
  rig.front.deleteTicked = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed);
  EXPECT_EQ(outcome.refused, 0);
}

TEST_F(Couch, AdminServerRefusesWrongCredentials) {
  CouchRig rig(Server().Url(), {NumberedTable("T", 2)});
  rig.front.password = "wrong";
  const TestOutcome test = rig.converter.btTestClick();
  EXPECT_EQ(test.end, TestEnd::ProtocolError);
  EXPECT_EQ(rig.front.messages, (Strings{"Response 401: Unauthorized"}));

  // Every request would be refused the same way: the run stops at the first, the database's
  // creation, before anything is read.
  rig.front.messages.clear();
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.error.rfind("Creating the database was refused: Response 401: Unauthorized "
                                "\xE2\x80\x94 check the user name and password.",
                                0),
            0u)
      << outcome.error;
  EXPECT_EQ(outcome.outcome, RunOutcome::Failed);
  // The failure of a run is handed back in the outcome; unlike the connection test above, it shows
  // no message.
  EXPECT_TRUE(rig.front.messages.empty());
  EXPECT_TRUE(rig.front.infoDialogs.empty());
  EXPECT_EQ(rig.converter.Summary().total.records, 0);

  // Without a user name no credentials go out: the server's welcome is open to anybody.
  CouchRig anonymous(Server().Url(), {});
  // The wrong password stays set, to show that it is the user name that decides whether a login is
  // sent.
  anonymous.front.username.clear();
  anonymous.front.password = "wrong";
  EXPECT_EQ(anonymous.converter.btTestClick().end, TestEnd::Success);
  EXPECT_EQ(anonymous.front.messages, (Strings{"Connection successful!"}));
}

TEST(CouchStopped, AStoppedServerRaisesRequestFailed) {
  PouchServer server;
  // The address is taken while the server runs; after Stop nothing answers there, so the request
  // itself fails instead of getting an error status.
  const std::string url = server.Url();
  server.Stop();
  CouchRig rig(url, {NumberedTable("T", 1)});
  rig.front.deleteTicked = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.error.rfind("REST request failed: ", 0), 0u) << outcome.error;
  // The table was opened once to check it, and not read.
  EXPECT_EQ(rig.source.OpenedTables(), (std::vector<std::string>{"T"}));
  EXPECT_EQ(rig.converter.Summary().total.records, 0);
}

}  // namespace
}  // namespace converter
