// The table dataset over tables written by testkit: reading order, record count, end of data,
// NULL fields, the table name rules, read-only retry and the life cycle with its database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/sample_table.h"
#include "tests/client/client_support.h"

namespace nxdb {
namespace {

using nx::errors::EnxDatabaseError;
using nx::server::nxsInactive;
using nx::server::nxsStarted;
using nx::structure::nxtInt32;
using nx::structure::nxtShortString;
using testing::ComponentChain;
using testing::ScratchFolder;
using ::testing::HasSubstr;

// ID Int32, Name ShortString[12]; rows given as (id, name or NULL).
testkit::SampleTable People(const std::vector<std::pair<int32_t, const char*>>& aRows) {
  testkit::SampleTable t;
  t.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 12}};
  for (const auto& [id, name] : aRows)
    t.rows.push_back({testkit::Int32Value(id), name ? testkit::ShortStringValue(name) : std::nullopt});
  return t;
}

const std::vector<std::pair<int32_t, const char*>> kRows = {
    {1, "Mira"}, {2, "Anton"}, {3, nullptr}, {4, "Zoe"}, {5, "Bert"}};

class DatasetTest : public ::testing::Test {
protected:
  void SetUp() override {
    chain.database.SetAliasPath(folder.Path());
    table.SetDatabase(&chain.database);
  }
  // Reads the whole open table as "ID:Name" texts in reading order.
  std::vector<std::string> ReadAll() {
    std::vector<std::string> seen;
    for (table.First(); !table.Eof(); table.Next())
      seen.push_back(table.Fields()[0]->AsString() + ":" + table.Fields()[1]->AsString());
    return seen;
  }
  ScratchFolder folder;
  ComponentChain chain;
  TnxTable table{"nxTable1"};
};

TEST_F(DatasetTest, ReadsInTheOrderOfTheDefaultIndexOrInStorageOrder) {
  struct Case {
    const char* name;
    bool indices;
    std::vector<int32_t> keyFields;
    bool variable;
    std::vector<std::string> expected;
    const char* indexName;
  } cases[] = {
      {"ByName", true, {1}, false, {"3:", "2:Anton", "5:Bert", "1:Mira", "4:Zoe"}, "ByKey"},
      {"Sequential", true, {}, false, {"1:Mira", "2:Anton", "3:", "4:Zoe", "5:Bert"}, "Sequential Access Index"},
      {"NoIndex", false, {}, false, {"1:Mira", "2:Anton", "3:", "4:Zoe", "5:Bert"}, ""},
      {"Variable", false, {}, true, {"1:Mira", "2:Anton", "3:", "4:Zoe", "5:Bert"}, ""},
  };
  for (const Case& c : cases) {
    testkit::SampleTable shape = People(kRows);
    shape.indices = c.indices;
    shape.defaultKeyFields = c.keyFields;
    shape.variableRecords = c.variable;
    testkit::WriteSampleTable(folder.Sub(std::string(c.name) + ".nx1"), shape);
    table.Close();
    table.SetTableName(c.name);
    table.Open();
    EXPECT_EQ(table.IndexName(), c.indexName) << c.name;
    EXPECT_EQ(table.RecordCount(), 5) << c.name;
    EXPECT_EQ(ReadAll(), c.expected) << c.name;
    ASSERT_EQ(table.Fields().size(), 2u);
    EXPECT_EQ(table.Fields()[1]->FieldName(), "Name");
  }
}

TEST_F(DatasetTest, OpenPositionsOnTheFirstRecordAndNextStopsOnTheLast) {
  testkit::WriteSampleTable(folder.Sub("People.nx1"), People(kRows));
  table.SetTableName("People");
  table.Open();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.Fields()[0]->AsString(), "1");
  for (int i = 0; i < 4; ++i) table.Next();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.Fields()[1]->AsString(), "Bert");
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.Fields()[1]->AsString(), "Bert");  // the last record stays current
  table.Next();
  EXPECT_TRUE(table.Eof());
  // The record buffer: record, bookmark of the index, five bytes of record information.
  EXPECT_EQ(table.OffsetBookmark(), table.RecordLength());
  EXPECT_EQ(table.RecordBufferSize(), table.OffsetRecInfos() + TnxDataset::kRecInfoSize);
  EXPECT_EQ(table.OffsetRecInfos() - table.OffsetBookmark(), table.AbstractCursor()->BookmarkSize());
  // A NULL field has no data and gives the empty text.
  table.First();
  table.Next();
  table.Next();
  EXPECT_TRUE(table.Fields()[1]->IsNull());
  EXPECT_EQ(table.Fields()[1]->AsString(), "");
}

TEST_F(DatasetTest, EmptyTableIsAtItsEndAtOnce) {
  testkit::WriteSampleTable(folder.Sub("Empty.nx1"), People({}));
  table.SetTableName("Empty");
  table.Open();
  table.First();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Fields()[0]->IsNull());
}

TEST_F(DatasetTest, TableNameRules) {
  testkit::WriteSampleTable(folder.Sub("People.nx1"), People(kRows));
  testkit::WriteSampleTable(folder.Sub("Other.nx1"), People({}));
  table.SetTableName("People");
  table.Open();
  table.SetTableName("PEOPLE");  // the same table: only the spelling changes
  EXPECT_EQ(table.TableName(), "PEOPLE");
  EXPECT_TRUE(table.Active());
  try {
    table.SetTableName("Other");
    FAIL() << "another name while open must raise";
  } catch (const EnxDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nxTable1"));
    EXPECT_THAT(e.what(), HasSubstr("Cannot perform this operation on an open dataset"));
  }
  EXPECT_EQ(table.TableName(), "PEOPLE");
  table.Close();
  table.SetTableName("Other");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(DatasetTest, MissingTableRaisesAndLeavesTheDatasetClosed) {
  table.SetTableName("Absent");
  try {
    table.Open();
    FAIL() << "a missing table must raise";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 10024u);
    EXPECT_THAT(e.what(), HasSubstr("nxTable1"));
    EXPECT_THAT(e.what(), HasSubstr("Table does not exist."));
  }
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.AbstractCursor(), nullptr);
  EXPECT_TRUE(table.Fields().empty());
  // The database stays open for the next table.
  EXPECT_EQ(chain.database.State(), nxsStarted);
}

TEST_F(DatasetTest, OpeningStartsTheChainAndClosingTheDatabaseClosesTheTableFirst) {
  testkit::WriteSampleTable(folder.Sub("People.nx1"), People(kRows));
  table.SetTableName("People");
  EXPECT_EQ(chain.engine.State(), nxsInactive);
  table.Open();
  EXPECT_EQ(chain.engine.State(), nxsStarted);
  EXPECT_EQ(chain.session.State(), nxsStarted);
  EXPECT_EQ(chain.database.State(), nxsStarted);
  EXPECT_EQ(chain.database.AbstractDatabase()->CursorCount(), 1u);

  chain.database.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.AbstractCursor(), nullptr);
  EXPECT_EQ(chain.database.State(), nxsInactive);
  EXPECT_EQ(chain.session.State(), nxsStarted);

  // A new folder: the table opens again through the reopened database.
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.RecordCount(), 5);
}

TEST_F(DatasetTest, TableOfAReadOnlyFolderIsOpenedReadOnly) {
  testkit::WriteSampleTable(folder.Sub("People.nx1"), People(kRows));
  chain.engine.SetOptions(nx::server::TnxServerEngineOptions().With(nx::server::seoReadOnly));
  table.SetTableName("People");
  EXPECT_FALSE(table.ReadOnly());
  table.Open();
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(ReadAll().size(), 5u);
  // The setting stays for the next open.
  table.Close();
  table.Open();
  EXPECT_TRUE(table.ReadOnly());
}

}  // namespace
}  // namespace nxdb
