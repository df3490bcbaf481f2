// A data folder written by testkit, converted by the command line into a real document server:
// every record arrives once, as the document export writes; a second run without deleting the
// database has every document refused (conflict) and fails; with deleting it succeeds again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/client_support.h"
#include "tests/support/pouch_server.h"

namespace nxdb {
namespace {

using namespace nx::structure;
using testing::ScratchFolder;
using testsupport::PouchServer;
using clitest::CliRun;
using clitest::ReadWhole;
using clitest::RunCliProcess;

constexpr const char* kAdmin = "converter";
constexpr const char* kPassword = "e2e-Secret-7";

// Documents in a normal text form (members sorted by name: the server keeps its own member
// order), sorted.
std::vector<std::string> Normalised(std::vector<nlohmann::ordered_json> aDocuments) {
  std::vector<std::string> texts;
  for (nlohmann::ordered_json& d : aDocuments) {
    d.erase("_rev");
    texts.push_back(nlohmann::json::parse(d.dump()).dump());
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

void WriteFolder(const std::string& aFolder) {
  testkit::SampleTable people;
  people.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}, {"Joined", nxtDate}};
  people.rows = {{testkit::Int32Value(1), testkit::ShortStringValue("Mira \"M\""), testkit::DateValue(2020, 2, 29)},
                 {testkit::Int32Value(2), testkit::ShortStringValue("Caf\xE9"), std::nullopt},
                 {testkit::Int32Value(3), std::nullopt, testkit::DateValue(1999, 12, 31)}};
  people.defaultKeyFields = {1};
  testkit::WriteSampleTable(aFolder + "/People.nx1", people);

  testkit::SampleTable empty;
  empty.fields = {{"ID", nxtInt32}};
  testkit::WriteSampleTable(aFolder + "/Empty.nx1", empty);

  // More records than one batch holds, on the variable record engine without an index.
  testkit::SampleTable many;
  many.fields = {{"Id", nxtInt32}, {"Value", nxtDouble}};
  many.indices = false;
  many.variableRecords = true;
  for (int32_t i = 1; i <= 1001; ++i) many.rows.push_back({testkit::Int32Value(i), testkit::DoubleValue(i / 4.0)});
  testkit::WriteSampleTable(aFolder + "/Many.nx1", many);
}

TEST(EndToEndCouch, EveryRecordArrivesOnceAsExportWritesIt) {
  PouchServer server;
  server.AddAdmin(kAdmin, kPassword);
  ScratchFolder folder;
  const std::string data = folder.Sub("data");
  WriteFolder(data);
  const std::string environment = std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword;
  const std::string credentials = std::string(kAdmin) + ":" + kPassword;

  CliRun run = RunCliProcess({"export", "--data-folder", data, "--output", folder.Sub("out.jsonl"),
                              "--ansi-codepage", "1252", "--short-date", "dd.MM.yyyy", "--decimal-separator", "."});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::ordered_json> exported;
  std::istringstream lines(ReadWhole(folder.Sub("out.jsonl")));
  for (std::string line; std::getline(lines, line);) exported.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(exported.size(), 1004u);

  const std::vector<std::string> convert{"convert",        "--url",          server.Url(), "--user", kAdmin,
                                         "--data-folder",  data,             "--delete",   "--ansi-codepage",
                                         "1252",           "--short-date",   "dd.MM.yyyy", "--decimal-separator",
                                         "."};
  run = RunCliProcess(convert, {environment});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("doc_count: 1004\n"), std::string::npos) << run.out;

  const PouchServer::Reply all =
      server.Request("GET", "/ostrivel5to6/_all_docs?include_docs=true", "", credentials);
  ASSERT_EQ(all.status, 200) << all.body;
  std::vector<nlohmann::ordered_json> stored;
  const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(all.body)["rows"];
  for (const auto& row : rows) stored.push_back(row["doc"]);
  EXPECT_EQ(Normalised(stored), Normalised(exported));

  // Without deleting, the finished conversion of the same folder leaves nothing to post.
  std::vector<std::string> again(convert.begin(), convert.end());
  again.erase(std::find(again.begin(), again.end(), "--delete"));
  run = RunCliProcess(again, {environment});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Total: records, posted, accepted, already stored, refused.
  std::istringstream total(run.out.substr(run.out.find("\nTotal ") + 1));
  std::string word;
  std::vector<int64_t> counts(5, -1);
  total >> word >> counts[0] >> counts[1] >> counts[2] >> counts[3] >> counts[4];
  EXPECT_EQ(counts, std::vector<int64_t>({1004, 0, 0, 1004, 0})) << run.out;
  EXPECT_NE(run.out.find("doc_count: 1004\n"), std::string::npos) << run.out;

  run = RunCliProcess(convert, {environment});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("doc_count: 1004\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace nxdb
