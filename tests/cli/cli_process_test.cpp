// The ostrivel5to6-cli executable: usage errors of every command, help and warnings, what the
// system refuses, the test command, and converts that must not touch the server, against a
// document server started by the test.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/pouch_server.h"

namespace {

using clitest::CliRun;
using clitest::RunCliProcess;
using testsupport::PouchServer;

// SetUpTestSuite creates this administrator on the shared server, and the runs against that server
// pass it as --user.
constexpr const char* kAdmin = "boss";
constexpr const char* kPassword = "pa55-Word!x";  // looked for in every output

// A folder of its own, removed afterwards.
struct TempFolder {
  // Set once by the constructor; the destructor deletes everything under it, so a test must not
  // point it elsewhere.
  std::string path;
  TempFolder() {
    // mkdtemp writes the unique name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/nx-folder-XXXXXX";
    // The folder is made with access for its owner only. A test that runs the program as another
    // user has to widen the permissions itself.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    // The overload with an error code keeps remove_all from throwing out of a destructor; a folder
    // that cannot be removed is left behind without failing the test.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Writes aContent byte for byte, embedded zero bytes included, and returns the full path, ready
  // to be used as an argument. A file of the same name is replaced.
  std::string File(const std::string& aName, const std::string& aContent) const {
    const std::string file = path + "/" + aName;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a started program can read the file.
    std::ofstream(file, std::ios::binary) << aContent;
    return file;
  }
};

// A one-record table Orders in aFolder.
void WriteOrders(const std::string& aFolder) {
  // The tests rely on this exact content: one record gives the "0/1" of the progress line, and the
  // file name gives the table name Orders that the cases and the canned document id Orders-1 use.
  testkit::SampleTable table;
  table.fields = {{"ID", nx::structure::nxtInt32}, {"Name", nx::structure::nxtShortString, 20}};
  table.rows = {{testkit::Int32Value(1), testkit::ShortStringValue("Ann")}};
  testkit::WriteSampleTable(aFolder + "/Orders.nx1", table);
}

// Every command's answer to the user's mistakes: exit status 2 and the same words for the same
// mistake, whatever the command.
TEST(CliUsage, MistakesGiveStatus2AndTheSameWordsOnEveryCommand) {
  // Three folders cover the cases: tables holds Orders, empty exists without tables, and none is
  // only a name. Since none is never created, it serves as the missing folder, the missing file
  // and the missing parent of an output file.
  TempFolder folder;
  const std::string tables = folder.path + "/tables";
  const std::string empty = folder.path + "/empty";
  std::filesystem::create_directories(tables);
  std::filesystem::create_directories(empty);
  WriteOrders(tables);
  const std::string none = folder.path + "/none";
  const std::string noFolder = "the data folder " + none + " does not exist or is not a folder";
  const std::string noTables = "no table files (*.nx1) in " + empty;
  // The message is looked for anywhere in standard error, so a case may give just the telling
  // part. For the batch size 10001 the option's name is enough, while a missing folder is checked
  // with its whole sentence.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // The command itself.
      {{}, "A subcommand is required"},
      {{"frobnicate"}, "unknown command 'frobnicate'; the commands are test, convert, header, "
                       "schema, tables, export, verify"},
      // A folder that is not there, or holds no tables.
      {{"convert", "--url", "h", "--data-folder", none}, noFolder},
      {{"export", "--data-folder", none, "--output", "-"}, noFolder},
      {{"tables", "--data-folder", none}, noFolder},
      {{"schema", "--data-folder", none, "--table", "Orders"}, noFolder},
      {{"convert", "--url", "h", "--data-folder", empty}, noTables},
      {{"export", "--data-folder", empty, "--output", "-"}, noTables},
      {{"tables", "--data-folder", empty}, noTables},
      // A table or a file that is not there.
      {{"convert", "--url", "h", "--data-folder", tables, "--tables", "Orders,Nope"},
       "the data folder has no table named Nope"},
      {{"export", "--data-folder", tables, "--output", "-", "--tables", "Nope"},
       "the data folder has no table named Nope"},
      {{"schema", "--data-folder", tables, "--table", "Nope"},
       "the data folder has no table named Nope"},
      {{"convert", "--url", "h", "--data-folder", tables, "--tables", " , "},
       "--tables names no table"},
      {{"header", "--file", "/nonexistent.nx1"},
       "cannot read the table file /nonexistent.nx1: No such file or directory"},
      {{"header", "--file", tables}, "cannot read the table file " + tables + ": it is not a file"},
      {{"test", "--url", "h", "--user", "u", "--password-file", none},
       "cannot read the password file " + none + ": No such file or directory"},
      {{"convert", "--url", "h", "--user", "u", "--password-file", none, "--data-folder", tables},
       "cannot read the password file " + none + ": No such file or directory"},
      {{"export", "--data-folder", tables, "--output", "-", "--table-password-file", none},
       "cannot read the table password file " + none + ": No such file or directory"},
      {{"header", "--file", tables + "/Orders.nx1", "--table-password-file", none},
       "cannot read the table password file " + none + ": No such file or directory"},
      {{"test", "--url", "h", "--ca-file", none},
       "cannot read the CA file " + none + ": No such file or directory"},
      {{"test", "--url", "h", "--ca-file", folder.path},
       "cannot read the CA file " + folder.path + ": it is not a file"},
      // Files that cannot be written, with the system's reason.
      {{"export", "--data-folder", tables, "--output", none + "/out.jsonl"},
       "cannot write the output file " + none + "/out.jsonl: No such file or directory"},
      {{"convert", "--url", "h", "--data-folder", tables, "--summary-json", none + "/s.json"},
       "cannot write the summary file " + none + "/s.json: No such file or directory"},
      // The server's address and credentials.
      {{"test", "--url", "ftp://h"}, "--url ftp://h: the scheme must be http or https"},
      {{"convert", "--url", "ftp://h", "--data-folder", tables},
       "--url ftp://h: the scheme must be http or https"},
      {{"test", "--url", "http://exa mple"}, "--url http://exa mple: not a valid URL"},
      {{"test", "--url", "   "}, "no URL was given"},
      {{"test", "--url", "http://boss:secret@h:5984"}, "must not hold credentials"},
      {{"test", "--url", "h", "--user", "boss"},
       "--user boss was given without a password: put it in $OSTRIVEL5TO6_PASSWORD or in a file "
       "named by --password-file"},
      {{"convert", "--url", "h", "--user", "boss", "--data-folder", tables},
       "--user boss was given without a password"},
      {{"test", "--url", "h", "--password", "x"}, "--password"},
      // Options a command does not take, and values it refuses.
      {{"test", "--url", "h", "--data-folder", tables}, "--data-folder"},
      {{"test", "--url", "h", "--decimal-separator", ","}, "--decimal-separator"},
      {{"header", "--file", tables + "/Orders.nx1", "--data-folder", tables}, "--data-folder"},
      {{"export", "--data-folder", tables, "--output", "-", "--decimal-separator", "abcd"},
       "invalid --decimal-separator"},
      {{"export", "--data-folder", tables, "--output", "-", "--short-date", "dd.'MM"},
       "invalid --short-date"},
      {{"export", "--data-folder", tables, "--output", "-", "--ansi-codepage", "0"},
       "--ansi-codepage"},
      {{"export", "--data-folder", tables, "--output", "-", "--ansi-codepage", "1200"},
       "invalid --ansi-codepage"},
      {{"convert", "--url", "h", "--data-folder", tables, "--batch-size", "0"}, "--batch-size"},
      {{"convert", "--url", "h", "--data-folder", tables, "--batch-size", "10001"},
       "--batch-size"},
      {{"convert", "--url", "h"}, "--data-folder is required"},
      {{"test"}, "--url is required"},
  };
  // The cases share the folders but nothing else: each starts a process of its own, and a failed
  // expectation does not stop the cases after it.
  for (const Case& c : cases) {
    // No environment is passed, and StartedProcess drops OSTRIVEL5TO6_PASSWORD from the inherited
    // one. Without that, a password set in the developer's shell would make the cases with a user
    // but no password fail.
    const CliRun run = RunCliProcess(c.args);
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    // Status 2 also shows that the mistake is found before the host "h" matters: a failed
    // connection gives status 1, as NoServerIsAnError expects.
    EXPECT_EQ(run.status, 2) << command << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << command << "\n" << run.err;
    // A user's mistake must be reported as such and not surface as an internal error, even if the
    // expected words are in the text.
    EXPECT_EQ(run.err.find("INTERNAL"), std::string::npos) << command << "\n" << run.err;
    // Standard output has to stay empty even for exports with "--output -", where a reader of the
    // pipe would take anything printed there for documents.
    EXPECT_EQ(run.out, "") << command;
  }
}

TEST(CliUsage, HelpListsWhatEachCommandTakesAndTheVersionIsShown) {
  const CliRun version = RunCliProcess({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is compared, so an extra line or a missing line end fails the test too.
  EXPECT_EQ(version.out, std::string("ostrivel5to6-cli ") + NX_VERSION + "\n");
  EXPECT_EQ(RunCliProcess({"--help"}).status, 0);

  // Both lists are searched for as plain substrings, so an entry also matches longer options that
  // begin with it. For example, --table-password among the unlisted ones rules out
  // --table-password-file as well. Entries without dashes, such as "comma-separated", are words of
  // the help text.
  struct Case {
    std::string command;
    std::vector<std::string> listed;
    std::vector<std::string> notListed;
  } cases[] = {
      {"test", {"--url", "--user", "--password-file", "--ca-file"},
       {"--data-folder", "--table-password", "--decimal-separator", "--ansi-codepage",
        "--max-ram"}},
      {"header", {"--file", "--table-password", "--ansi-codepage"},
       {"--data-folder", "--decimal-separator", "--max-ram", "--url", "--progress-every"}},
      {"schema", {"--data-folder", "--table", "--table-password", "--max-ram"},
       {"--decimal-separator", "--url"}},
      {"tables", {"--data-folder", "--max-ram", "--check", "--tables", "--table-password"},
       {"--url", "--output", "--on-damaged"}},
      {"export", {"--data-folder", "--output", "--tables", "--decimal-separator",
                  "--table-password", "--max-ram", "comma-separated", "--progress-every",
                  "--on-damaged"},
       {"--url", "--user"}},
      {"convert", {"--data-folder", "--url", "--delete", "--parallel", "--summary-json",
                   "--decimal-separator", "database ostrivel5to6", "comma-separated",
                   "--progress-every", "--on-damaged"},
       {"--output", "--check"}},
  };
  for (const Case& c : cases) {
    const CliRun help = RunCliProcess({c.command, "--help"});
    EXPECT_EQ(help.status, 0) << c.command;
    for (const std::string& option : c.listed)
      EXPECT_NE(help.out.find(option), std::string::npos) << c.command << " " << option;
    // This half catches an option that is offered by a command which does not take it, something
    // the search for listed options cannot notice.
    for (const std::string& option : c.notListed)
      EXPECT_EQ(help.out.find(option), std::string::npos) << c.command << " " << option;
  }
}

TEST(CliUsage, APatternWithoutAnExpectedElementIsTakenWithAWarning) {
  TempFolder folder;
  WriteOrders(folder.path);
  // An empty warning means the pattern is complete and nothing may be printed. In "'day' d.M" the
  // y stands inside quotes, so it is literal text and does not count as the year. In "dd.mm.yyyy"
  // the mm is the minute, which leaves the month missing.
  struct Case {
    std::string option, pattern, warning;
  } cases[] = {
      {"--short-date", "dd.mm.yyyy", "dd.mm.yyyy has no month: M is the month, m the minute"},
      {"--short-date", "MM/yyyy", "MM/yyyy has no day: d is the day"},
      {"--short-date", "'day' d.M", "'day' d.M has no year: y is the year"},
      {"--long-time", "mm:ss", "mm:ss has no hour: H is the hour from 0 to 23, h the hour from 1 "
                               "to 12"},
      {"--short-date", "d.M.yyyy", ""},
      {"--long-time", "h:mm tt", ""},
  };
  for (const Case& c : cases) {
    // The documents go to standard output, which leaves standard error to the warnings and lets it
    // be compared as a whole.
    const CliRun run = RunCliProcess(
        {"export", "--data-folder", folder.path, "--output", "-", c.option, c.pattern});
    // A warning does not change the outcome: the pattern is used as given and the export still
    // ends with 0.
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << c.pattern;
    } else {
      // Equality instead of a search proves that there is exactly one warning. The first case
      // expects "ostrivel5to6-cli: warning: --short-date dd.mm.yyyy has no month: M is the month,
      // m the minute" and a line end.
      EXPECT_EQ(run.err, "ostrivel5to6-cli: warning: " + c.option + " " + c.warning + "\n");
    }
  }
}

TEST(CliUsage, WhatTheSystemRefusesIsNamedAsSuch) {
  // Runs as a user the system refuses what it should refuse (root may read everything).
  TempFolder folder;
  // RunCliUnprivileged puts its copy of the program into this folder and may run it as another
  // user, who could not even enter the folder with the owner-only access mkdtemp gives it.
  std::filesystem::permissions(folder.path, std::filesystem::perms::all);
  const std::string tables = folder.path + "/tables";
  const std::string locked = folder.path + "/locked";
  std::filesystem::create_directories(tables);
  std::filesystem::create_directories(locked);
  WriteOrders(tables);
  WriteOrders(locked);
  // Here the folder can be listed but the file in it cannot be opened, so the refusal comes when
  // the table is read. The order matters little to the owner, but the files must be written before
  // their access is taken away.
  std::filesystem::permissions(tables, std::filesystem::perms::all);
  std::filesystem::permissions(tables + "/Orders.nx1", std::filesystem::perms::none);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

  CliRun run = clitest::RunCliUnprivileged(
      folder.path, {"export", "--data-folder", tables, "--output", "-"});
  // A table that cannot be opened is a failure of the run, status 1, unlike the folder that cannot
  // be listed further down, which counts as a wrong argument and gives 2.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
  // The file is there, so a refusal must not be passed off as a missing table, which would send
  // the user looking in the wrong place.
  EXPECT_EQ(run.err.find("Table does not exist"), std::string::npos) << run.err;

  // The header command is given the file itself and not its folder, so the same refusal is checked
  // without any listing of tables.
  run = clitest::RunCliUnprivileged(folder.path, {"header", "--file", tables + "/Orders.nx1"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;

  // The three commands have to give the same sentence. For convert, status 2 means that the folder
  // is looked at before the server "h" is tried.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tables", "--data-folder", locked},
        std::vector<std::string>{"export", "--data-folder", locked, "--output", "-"},
        std::vector<std::string>{"convert", "--url", "h", "--data-folder", locked}}) {
    run = clitest::RunCliUnprivileged(folder.path, args);
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("the data folder " + locked + " cannot be listed: Permission denied"),
              std::string::npos)
        << args[0] << ": " << run.err;
  }
}

TEST(CliUsage, ADamagedTableFileStopsTheRunWithTheEngineError) {
  TempFolder folder;
  // The extension alone makes the file count as a table, so the run gets past the "no table files"
  // check and fails on opening it.
  folder.File("Orders.nx1", std::string(4096, '\0'));
  // A server that cannot be reached would also give status 1. The messages checked below are what
  // shows that the table stopped the run and not the connection.
  const CliRun run = RunCliProcess({"convert", "--url", "127.0.0.1:1", "--data-folder", folder.path});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nxTable1: \"" + folder.path + "/Orders.nx1\" is not an Ostrabase formatted file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[$2708/9992]"), std::string::npos) << run.err;
}

TEST(CliRegional, DecimalSeparatorReachesTheInformationLines) {
  using testsupport::CannedResponse;
  // Kept in a variable because the list below needs the same answer twice, before and after the
  // result for the document Orders-1.
  const std::string recordStored = CannedResponse("HTTP/1.1 201 Created", R"({"ok":true,"rev":"0-1"})");
  // The canned server makes the figures of the last answer fixed, which a real server would not
  // do. It has to outlive the run, since the program connects to it while RunCliProcess waits.
  testsupport::CannedHttpServer http(
      {CannedResponse("HTTP/1.1 201 Created", R"({"ok":true})"),
       CannedResponse("HTTP/1.1 200 OK", R"({"doc_count":0})"),
       CannedResponse("HTTP/1.1 404 Object Not Found", R"({"error":"not_found"})"), recordStored,
       CannedResponse("HTTP/1.1 201 Created", R"([{"ok":true,"id":"Orders-1","rev":"1-a"}])"),
       recordStored, CannedResponse("HTTP/1.1 200 OK", R"({"ratio":1.5,"doc_count":1})")});
  TempFolder folder;
  WriteOrders(folder.path);
  const CliRun run = RunCliProcess(
      {"convert", "--url", http.Url(), "--data-folder", folder.path, "--decimal-separator", ","});
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // these lines. The ratio 1.5 of the JSON answer is shown as 1,5, while the whole number 1 has no
  // separator to replace.
  EXPECT_EQ(run.out.rfind("ratio: 1,5\ndoc_count: 1\n\nTable", 0), 0u) << run.out;
}

// The tests of this suite share one server, so what one of them stores is seen by the next. A test
// has to remove its database or, like the converts with --delete, not depend on what is already
// there.
class CliServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Created here and not as a static object, so that the server starts only when a test of this
    // suite is about to run, and is stopped again in TearDownTestSuite.
    server_ = new PouchServer();
    server_->AddAdmin(kAdmin, kPassword);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite; outside them the pointer is null.
  static PouchServer& Server() { return *server_; }
  static std::string Url() { return Server().Url(); }

  // Every run must keep the password to itself.
  static CliRun Run(const std::vector<std::string>& aArgs,
                    const std::vector<std::string>& aEnvironment = {}) {
    // Tests of this suite should start the program through Run and not through RunCliProcess
    // directly, or the search for the password is skipped. The expectations are not fatal, so the
    // caller still gets the result and can check the rest.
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
  // The line end is what an editor leaves in such a file. The login below succeeds only if it is
  // not taken as part of the password.
  const std::string passwordFile = folder.File("password", std::string(kPassword) + "\n");
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;

  CliRun run = Run({"test", "--url", Url(), "--user", kAdmin}, {environment});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Connection successful!\n");
  EXPECT_EQ(run.err, "");

  // No password is in the environment here, because StartedProcess removes the inherited one, so
  // it can come only from the file. The doubled slash checks that an address with slashes at its
  // end still works.
  run = Run({"test", "--url", Url() + "//", "--user", kAdmin, "--password-file", passwordFile});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Connection successful!\n");

  // The command was used correctly and the server refused, hence status 1 and not 2, with the
  // server's answer on standard output.
  run = Run({"test", "--url", Url(), "--user", kAdmin}, {"OSTRIVEL5TO6_PASSWORD=wrong"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Response 401: Unauthorized\n");
}

TEST_F(CliServer, TestTellsADocumentServerFromAnyOtherWebServer) {
  using testsupport::CannedResponse;
  // The page comes with status 200, so a test command that looked only at the status would report
  // a successful connection.
  testsupport::CannedHttpServer web(
      {CannedResponse("HTTP/1.1 200 OK", "<html><body>It works!</body></html>")});
  CliRun run = Run({"test", "--url", web.Url()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("The server answered, but it is not a CouchDB-compatible document "
                          "server", 0), 0u) << run.err;

  // A plain http port asked for https: the library's words, and what they mean.
  const std::string https = "https://127.0.0.1:" + std::to_string(Server().Port());
  run = Run({"test", "--url", https});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(the server may speak http, not https)"), std::string::npos) << run.err;
}

TEST_F(CliServer, AFolderWithoutTablesOrWithATableThatCannotBeOpenedDeletesNothing) {
  const std::string admin = std::string(kAdmin) + ":" + kPassword;
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;
  // These are assertions because the test proves nothing unless the database and its document
  // exist before the converts run.
  ASSERT_EQ(Server().Request("PUT", "/ostrivel5to6", "", admin).status, 201);
  ASSERT_EQ(Server().Request("PUT", "/ostrivel5to6/keep", "{\"a\":\"b\"}", admin).status, 201);

  TempFolder empty;
  TempFolder damaged;
  WriteOrders(damaged.path);
  damaged.File("Zeta.nx1", std::string(4096, '\0'));  // no table file at all
  // Both converts are given --delete. If either reached the deletion before looking at its tables,
  // the document "keep" would be gone at the end.
  const CliRun noTables = Run({"convert", "--url", Url(), "--user", kAdmin, "--data-folder",
                               empty.path, "--delete"},
                              {environment});
  EXPECT_EQ(noTables.status, 2);
  EXPECT_NE(noTables.err.find("no table files (*.nx1) in " + empty.path), std::string::npos)
      << noTables.err;

  // Orders alone could be converted, but the damaged Zeta stops the run before any table is
  // written, so the summary lists both as not converted.
  const CliRun failing = Run({"convert", "--url", Url(), "--user", kAdmin, "--data-folder",
                              damaged.path, "--delete"},
                             {environment});
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.err.find("[$2708/9992]"), std::string::npos) << failing.err;
  EXPECT_NE(failing.out.find("Orders        -       -         -               -        -        -  not converted\n"
                             "Zeta          -       -         -               -        -        -  not converted\n"),
            std::string::npos)
      << failing.out;

  // The database and its document are still there.
  EXPECT_EQ(Server().Request("GET", "/ostrivel5to6/keep", "", admin).status, 200);
  // Leaves the shared server without this database for the tests that follow.
  EXPECT_EQ(Server().Request("DELETE", "/ostrivel5to6", "", admin).status, 200);
}

// Not on a terminal (a log, a service) a run shows no progress unless asked to, and then prints
// plain lines: the first at the start, with the totals of all chosen tables.
TEST_F(CliServer, ProgressOffATerminalOnlyWithProgressEvery) {
  TempFolder folder;
  WriteOrders(folder.path);
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;
  // With --delete the second convert can start over although the first one has already filled the
  // database, so both runs have the same totals.
  const std::vector<std::string> convert{"convert", "--url", Url(), "--user", kAdmin,
                                         "--data-folder", folder.path, "--delete"};
  const std::vector<std::string> exportTo{"export", "--data-folder", folder.path, "--output",
                                          folder.path + "/out.jsonl"};
  // One table of one and no record of one yet: the line is printed before the first record is
  // done, so no time left can be estimated.
  const std::string firstLine = "Tables 1/1  Records 0/1  0.0%  estimating time left  Orders\n";
  for (const std::vector<std::string>& command : {convert, exportTo}) {
    SCOPED_TRACE(command[0]);
    CliRun run = Run(command, {environment});
    EXPECT_EQ(run.status, 0) << run.err;
    // The program's standard error is a file here, not a terminal, so nothing at all may appear
    // without --progress-every.
    EXPECT_EQ(run.err, "");

    std::vector<std::string> asked = command;
    // The interval is far longer than the run, so only the line printed at the start can appear
    // and the text can be compared exactly.
    asked.insert(asked.end(), {"--progress-every", "3600"});
    run = Run(asked, {environment});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, firstLine);
    if (command == convert) {
      EXPECT_NE(run.out.find("Outcome: success"), std::string::npos) << run.out;
    }

    // Replaces the 3600 added above. An interval of 0 is refused as a usage mistake, with status
    // 2, by both commands.
    asked.back() = "0";
    EXPECT_EQ(Run(asked, {environment}).status, 2);
  }
}

TEST(CliStopped, NoServerIsAnError) {
  // The server is started only to get an address that was just in use; it is stopped at the end of
  // the inner block, so the runs below find nobody answering there.
  std::string url;
  {
    PouchServer server;
    url = server.Url();
  }
  TempFolder folder;
  WriteOrders(folder.path);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", "--url", url},
        std::vector<std::string>{"convert", "--url", url, "--data-folder", folder.path, "--delete"}}) {
    const CliRun run = RunCliProcess(args);
    EXPECT_EQ(run.status, 1) << args[0];
    // Both commands must begin with the same words, so that a script can recognise a failed
    // request whichever of them it ran.
    EXPECT_EQ(run.err.rfind("REST request failed: ", 0), 0u) << run.err;
  }
}

}  // namespace
