// verify against a real document server: a folder converted by the command line verifies clean
// (tables with and without an "id" field, an encrypted table, journals recovered, regional
// formats: the independent fixtures); then each kind of change made to the database through its
// HTTP interface is found and reported in its category, with exit status 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/admin_server_test.h"
#include "tests/client/client_support.h"
#include "tests/support/pouch_server.h"

namespace nxdb {
namespace {

using clitest::CliRun;
using clitest::ReadWhole;
using clitest::RunCliProcess;
using testing::ScratchFolder;
using testsupport::PouchServer;

// Drives the command line through whole runs: a folder is converted into the database, the
// database is perhaps changed through AsAdmin, and verify then compares the two. A run is judged
// by its exit status, its printed text and the JSON summary that Verify reads back. The tests
// share one database name, ostrivel5to6, so what one run leaves there is seen by the next;
// converting with --delete is what gives a test or case a fresh start. Folders, summaries and
// password files live in a ScratchFolder.
class VerifyEndToEnd : public AdminServerTest {
protected:
  // verify with a JSON summary, which it returns.
  static nlohmann::json Verify(const std::string& aFolder, std::vector<std::string> aOptions,
                               const std::string& aSummary, CliRun& aRun) {
    // aOptions is taken by value, so the caller's list stays without the summary option and can be
    // used again.
    aOptions.insert(aOptions.end(), {"--summary-json", aSummary});
    aRun = Cli("verify", aFolder, aOptions);
    // Parsing with exceptions off gives a discarded value for text that is not JSON. Tests that
    // check is_object() can then fail with the run's own output instead of a parse error.
    return nlohmann::json::parse(ReadWhole(aSummary), nullptr, false);
  }
};

// The options of a fixture case (code page, regional formats, table passwords).
std::vector<std::string> CaseOptions(const nlohmann::json& aCase) {
  // ansi_codepage and table_passwords must be present in the case: operator[] on a const json does
  // not handle a missing key. The names in the loop below are optional and are looked up with
  // contains() first.
  std::vector<std::string> options{"--ansi-codepage", std::to_string(aCase["ansi_codepage"].get<int>())};
  for (const char* name : {"decimal_separator", "short_date", "long_time", "am", "pm"}) {
    if (!aCase.contains(name)) continue;
    std::string option = std::string("--") + name;
    // The case file spells names with underscores, the command line with hyphens:
    // decimal_separator becomes --decimal-separator, while am stays --am.
    std::replace(option.begin(), option.end(), '_', '-');
    options.insert(options.end(), {option, aCase[name].get<std::string>()});
  }
  // The option is repeated for each password; an empty array adds nothing.
  for (const auto& password : aCase["table_passwords"])
    options.insert(options.end(), {"--table-password", password.get<std::string>()});
  return options;
}

TEST_F(VerifyEndToEnd, ConvertedFixturesVerifyClean) {
  // basic: tables with an "id" field; legacy: without one, decimal comma; variable: 12-hour
  // times; next/sealed: an encrypted table with a password; next/journal: journals recovered
  // when the folder is opened.
  for (const std::string name : {"basic", "legacy", "variable", "next/sealed", "next/journal"}) {
    // Names the fixture in a failure message, since the checks below are the same for all of them.
    SCOPED_TRACE(name);
    const std::string root = std::string(NX_FIXTURES_DIR) + "/" + name;
    const nlohmann::json fixture = nlohmann::json::parse(ReadWhole(root + "/case.json"));
    ScratchFolder folder;
    const std::string data = folder.Sub("data");
    // The programs work on a copy, so nothing they write to the folder reaches the fixture, and
    // verify reads the folder as convert left it.
    std::filesystem::copy(root + "/data", data, std::filesystem::copy_options::recursive);
    const std::vector<std::string> options = CaseOptions(fixture);
    // Both commands get the same code page, formats and passwords. Field texts depend on them, so
    // verifying with other settings would report differences that are not in the data. Only
    // convert gets --delete.
    std::vector<std::string> convert = options;
    convert.push_back("--delete");
    const CliRun converted = Cli("convert", data, convert);
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;

    CliRun run;
    const nlohmann::json report = Verify(data, options, folder.Sub("verify.json"), run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::istringstream expected(ReadWhole(root + "/expected.jsonl"));
    int64_t documents = 0;
    // The expected file holds one document per line; getline also counts a last line without a
    // line end.
    for (std::string line; std::getline(expected, line);) ++documents;
    ASSERT_TRUE(report.is_object()) << run.out << run.err;
    EXPECT_EQ(report["outcome"], "match") << report;
    // The count comes from the fixture, not from convert's output. A record that convert and
    // verify both overlooked would therefore still show as a wrong total.
    EXPECT_EQ(report["total"]["records"], documents) << report;
    EXPECT_EQ(report["total"]["matched"], documents) << report;
    EXPECT_EQ(report["extra"], 0) << report;
    EXPECT_EQ(report["stored_documents"], documents) << report;
    EXPECT_NE(run.out.find("Outcome: match"), std::string::npos) << run.out;
  }
}

// People has an "id" field, Notes has none (its documents are matched by content).
void WritePeopleAndNotes(const std::string& aFolder) {
  using namespace nx::structure;
  // The ID values decide the document names the cases below use: the row with 2 is stored as
  // People-2.
  testkit::SampleTable people;
  people.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}};
  people.rows = {{testkit::Int32Value(1), testkit::ShortStringValue("Ann")},
                 {testkit::Int32Value(2), testkit::ShortStringValue("Bob")},
                 {testkit::Int32Value(3), testkit::ShortStringValue("Cy")}};
  testkit::WriteSampleTable(aFolder + "/People.nx1", people);
  testkit::SampleTable notes;
  notes.fields = {{"Text", nxtShortString, 20}, {"Count", nxtInt32}};
  notes.indices = false;
  // The order matters: gamma is the third row, which a case below expects to be reported as
  // "record 3".
  notes.rows = {{testkit::ShortStringValue("alpha"), testkit::Int32Value(1)},
                {testkit::ShortStringValue("beta"), testkit::Int32Value(2)},
                {testkit::ShortStringValue("gamma"), testkit::Int32Value(3)}};
  testkit::WriteSampleTable(aFolder + "/Notes.nx1", notes);
}

// The stored document of Notes whose Text is aText.
nlohmann::json StoredNote(const PouchServer::Reply& aAll, const std::string& aText) {
  const nlohmann::json all = nlohmann::json::parse(aAll.body);
  // value() with a default passes over documents without a Text member, such as those of People.
  for (const auto& row : all["rows"])
    if (row["doc"].value("Text", "") == aText) return row["doc"];
  // Throwing fails the test with the server's answer in the message, where an empty document would
  // only lead to a puzzling failure later.
  throw std::runtime_error("no note " + aText + " in " + aAll.body);
}

TEST_F(VerifyEndToEnd, EachChangeToTheDatabaseIsReportedInItsCategory) {
  using Change = std::function<void()>;
  // The document must carry the _rev it was read with when it replaces a stored one; a new
  // document has none. A status other than 201 means the change was not made, and the case would
  // test nothing.
  auto put = [](const nlohmann::json& aDocument) {
    const auto reply = AsAdmin("PUT", "/ostrivel5to6/" + aDocument["_id"].get<std::string>(), aDocument.dump());
    ASSERT_EQ(reply.status, 201) << reply.body;
  };
  // Posts to the database itself, without an id in the path, so the server chooses the id of a
  // document that has none.
  auto post = [](nlohmann::json aDocument) {
    const auto reply = AsAdmin("POST", "/ostrivel5to6", aDocument.dump());
    ASSERT_EQ(reply.status, 201) << reply.body;
  };
  auto stored = [](const std::string& aId) {
    return nlohmann::json::parse(AsAdmin("GET", "/ostrivel5to6/" + aId).body);
  };
  auto note = [](const std::string& aText) {
    return StoredNote(AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true"), aText);
  };
  // Expected counts of one table, in the order the initializers below use.
  struct Counts {
    int64_t matched, missing, different, extra;
  };
  // Changes are stored as functions because they read the current documents, which exist only
  // after the case's own conversion. Counts of -1 stand for a table that must not appear in the
  // report: no real count equals them.
  struct Case {
    const char* name;
    Change change;
    std::vector<std::string> options;
    int status;
    Counts notes, people;
    int64_t extra;       // in total
    const char* line;    // a line of the report
  } cases[] = {
      {"a document deleted", [&] {
         // A deletion must name the current revision, so the document is read first.
         const auto bob = stored("People-2");
         AsAdmin("DELETE", "/ostrivel5to6/People-2?rev=" + bob["_rev"].get<std::string>());
       }, {}, 1, {3, 0, 0, 0}, {2, 1, 0, 0}, 0, "Missing in People: People-2"},
      {"a value changed", [&] {
         auto ann = stored("People-1");
         ann["Name"] = "Anne";
         put(ann);
       }, {}, 1, {3, 0, 0, 0}, {2, 0, 1, 0}, 0,
       "Different in People: People-1: Name is \"Ann\" in the folder, \"Anne\" in the database"},
      {"a member added", [&] {
         // The value is a text because the converter writes field values as JSON strings. A member
         // found only in the database makes the document different, not extra.
         auto cy = stored("People-3");
         cy["Age"] = "40";
         put(cy);
       }, {}, 1, {3, 0, 0, 0}, {2, 0, 1, 0}, 0,
       "Different in People: People-3: Age is (none) in the folder, \"40\" in the database"},
      {"a member renamed", [&] {
         // Renaming makes two differences, Name gone and Nom added, but the document counts once:
         // 2 matched, 1 different.
         auto ann = stored("People-1");
         ann["Nom"] = ann["Name"];
         ann.erase("Name");
         put(ann);
       }, {}, 1, {3, 0, 0, 0}, {2, 0, 1, 0}, 0,
       "Different in People: People-1: Name is \"Ann\" in the folder, (none) in the database"},
      {"a document added", [&] { put({{"_id", "People-4"}, {"Name", "Dee"}}); }, {}, 1,
       {3, 0, 0, 0}, {3, 0, 0, 1}, 1, "Extra in the database: People-4 (People)"},
      {"a record of a table without id stored twice", [&] {
         // Without _id and _rev the copy becomes a new document. One of the two equal documents
         // matches the record and the other is extra, so Notes has 3 matched and 1 extra. The id
         // is the server's choice, so only the table name is looked for in the report.
         auto beta = note("beta");
         beta.erase("_id");
         beta.erase("_rev");
         post(beta);
       }, {}, 1, {3, 0, 0, 1}, {3, 0, 0, 0}, 1, "(Notes)"},
      {"a record of a table without id changed", [&] {
         // With no id to pair them, the changed document and its record cannot be called
         // different: the record counts as missing and the document as extra, giving 2, 1, 0, 1.
         auto gamma = note("gamma");
         gamma["Count"] = "33";
         put(gamma);
       }, {}, 1, {2, 1, 0, 1}, {3, 0, 0, 0}, 1, "Missing in Notes: record 3"},
      {"a document of another table", [&] { put({{"_id", "Invoices-1"}, {"Total", "3"}}); }, {}, 1,
       {3, 0, 0, 0}, {3, 0, 0, 0}, 1, "Extra in the database: Invoices-1 (no table of the folder)"},
      {"a second copy of another table's record, with --tables", [&] {
         // The same copy that is an extra above must not count when only People is verified, so
         // this case expects exit status 0.
         auto beta = note("beta");
         beta.erase("_id");
         beta.erase("_rev");
         post(beta);
       }, {"--tables", "People"}, 0, {-1, -1, -1, -1}, {3, 0, 0, 0}, 0, "Outcome: match"},
  };

  ScratchFolder folder;
  const std::string data = folder.Sub("data");
  std::filesystem::create_directory(data);
  WritePeopleAndNotes(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Converting again with --delete undoes the previous case's change, so the cases do not build
    // on each other.
    const CliRun converted = Cli("convert", data, {"--delete"});
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    c.change();
    CliRun run;
    const nlohmann::json report = Verify(data, c.options, folder.Sub("verify.json"), run);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    ASSERT_TRUE(report.is_object()) << run.out << run.err;
    EXPECT_EQ(report["outcome"], c.status == 0 ? "match" : "differences");
    EXPECT_EQ(report["extra"], c.extra) << report;
    for (const auto& table : report["tables"]) {
      // Any table other than Notes is held to the People counts.
      const Counts& expected = table["table"] == "Notes" ? c.notes : c.people;
      EXPECT_EQ(table["matched"], expected.matched) << table;
      EXPECT_EQ(table["missing"], expected.missing) << table;
      EXPECT_EQ(table["different"], expected.different) << table;
      EXPECT_EQ(table["extra"], expected.extra) << table;
    }
    // Guards the loop above, which would pass without checking anything if the report listed no
    // tables.
    EXPECT_EQ(report["tables"].size(), c.options.empty() ? 2u : 1u);
  }
}

TEST_F(VerifyEndToEnd, ProblemsBeforeComparingAreSaidPlainly) {
  ScratchFolder folder;
  const std::string data = folder.Sub("data");
  std::filesystem::create_directory(data);
  WritePeopleAndNotes(data);
  // Removes whatever an earlier test left; this folder is not converted here.
  AsAdmin("DELETE", "/ostrivel5to6");
  // No database: nothing can be compared.
  CliRun run;
  nlohmann::json report = Verify(data, {}, folder.Sub("verify.json"), run);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // Exit status 1 is also used for differences, so the outcome in the summary is what tells the
  // two apart.
  EXPECT_EQ(report["outcome"], "failed");
  EXPECT_NE(run.out.find("404"), std::string::npos) << run.out;
  // Wrong credentials.
  run = RunCliProcess({"verify", "--url", Server().Url(), "--user", kAdmin, "--data-folder", data},
                      {"OSTRIVEL5TO6_PASSWORD=wrong"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("check the user name and password"), std::string::npos) << run.out;
  // An unknown table is a usage error.
  run = Cli("verify", data, {"--tables", "Nope"});
  // A usage error has its own exit status, 2, and its message is looked for in err, not in out.
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("the data folder has no table named Nope"), std::string::npos) << run.err;
}

TEST_F(VerifyEndToEnd, ProgressIsDrawnOnATerminal) {
  ScratchFolder folder;
  const std::string data = folder.Sub("data");
  std::filesystem::create_directory(data);
  WritePeopleAndNotes(data);
  ASSERT_EQ(Cli("convert", data, {"--delete"}).status, 0);
  // The terminal run takes the test's environment: the password comes from a file.
  const std::string passwordFile = folder.Sub("password");
  // The temporary stream is closed at the end of this statement, so the password is in the file
  // before the program reads it.
  std::ofstream(passwordFile) << kPassword;
  const CliRun run = clitest::RunCliOnTerminal({"verify", "--url", Server().Url(), "--user", kAdmin,
                                               "--password-file", passwordFile, "--data-folder", data});
  EXPECT_EQ(run.status, 0) << run.err;
  // The line is drawn at once, then at most five times a second; the folder tells no total.
  EXPECT_NE(run.err.find("\r\x1b[KTables 1/3  Records 0  Notes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Outcome: match"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace nxdb
