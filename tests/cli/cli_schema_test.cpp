// ostrivel5to6-cli schema: a table's data dictionary as JSON, read straight from the table file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

// Runs the schema command on stored table folders and parses its standard output as JSON, so a
// stray line there would fail the parse. FixtureFolder turns a case name into the data folder that
// holds its tables. The tests stop at a wrong exit status before they parse, and then check
// selected members of the dictionary rather than the whole text.
std::string FixtureFolder(const std::string& aCase) {
  return std::string(NX_FIXTURES_DIR) + "/" + aCase + "/data";
}

TEST(CliSchema, DescribesFieldsIndexesAndStorage) {
  // The name is given in lower case on purpose: the lookup must ignore case, while the answer
  // keeps the spelling of the file.
  CliRun run = RunCliProcess({"schema", "--data-folder", FixtureFolder("indexed"), "--table", "roster"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["table"], "Roster");  // the spelling on disk
  EXPECT_EQ(json["dictionaryVersion"], 4);
  EXPECT_EQ(json["record"]["engine"], "nx1xDefault");
  EXPECT_EQ(json["fields"][1]["name"], "Team");
  EXPECT_EQ(json["fields"][1]["type"], "nxtShortString");
  EXPECT_EQ(json["fields"][1]["offset"], 4);
  EXPECT_EQ(json["fields"][1]["length"], 21);
  EXPECT_EQ(json["indices"]["defaultIndex"], 1);
  const auto& key = json["indices"]["indexes"][1]["key"];
  EXPECT_EQ(key["class"], "TnxCompKeyDescriptor");
  // The order of the key's fields is part of the index: it sorts by Team first and by Num within a
  // team.
  EXPECT_EQ(key["fields"][0]["field"], "Team");
  EXPECT_EQ(key["fields"][1]["field"], "Num");
}

TEST(CliSchema, LegacyTablesAndLocaleCodePages) {
  CliRun legacy = RunCliProcess({"schema", "--data-folder", FixtureFolder("legacy"), "--table", "Rates"});
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  auto rates = nlohmann::json::parse(legacy.out);
  EXPECT_EQ(rates["dictionaryVersion"], 2);
  EXPECT_EQ(rates["headerSignature"], "NX!1");

  CliRun memo = RunCliProcess({"schema", "--data-folder", FixtureFolder("blobs"), "--table", "Letters"});
  ASSERT_EQ(memo.status, 0) << memo.err;
  auto letters = nlohmann::json::parse(memo.out);
  EXPECT_EQ(letters["fields"][2]["type"], "nxtBlobMemo");
  // Text in this memo field is stored in Windows code page 1251, so a reader needs this number to
  // decode its bytes.
  EXPECT_EQ(letters["fields"][2]["storageCodePage"], 1251);
  EXPECT_EQ(letters["blob"]["class"], "TnxHeapBlobDescriptor");
}

TEST(CliSchema, UnknownTableIsAUsageError) {
  CliRun run = RunCliProcess({"schema", "--data-folder", FixtureFolder("basic"), "--table", "Nope"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("the data folder has no table named Nope"), std::string::npos) << run.err;
  // The error goes to standard error alone, so a program reading the JSON receives nothing instead
  // of an incomplete document.
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace clitest
