// The table dataset over tables written by testkit: reading order, record count, end of data,
// NULL fields, the table name rules, read-only retry and the life cycle with its database; the
// index chosen by name or by fields, backward reading and the retry of filtered steps that
// timed out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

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
  // A null name pointer becomes an absent value, which is stored as NULL and not as an empty
  // string; row 3 of kRows relies on it.
  for (const auto& [id, name] : aRows)
    t.rows.push_back({testkit::Int32Value(id), name ? testkit::ShortStringValue(name) : std::nullopt});
  return t;
}

// Stored by ascending ID while the names are out of order and one is NULL, so storage order and
// name order give different results.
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
    // Starts with First, so the position before the call does not matter, and leaves the table at
    // its end. It needs two fields; a NULL name gives "3:".
    for (table.First(); !table.Eof(); table.Next())
      seen.push_back(table.Fields()[0]->AsString() + ":" + table.Fields()[1]->AsString());
    return seen;
  }
  // The members are destroyed in reverse order: the table first, while its database still exists,
  // then the chain, and the folder with the table files last.
  ScratchFolder folder;
  ComponentChain chain;
  TnxTable table{"nxTable1"};
};

TEST_F(DatasetTest, ReadsInTheOrderOfTheDefaultIndexOrInStorageOrder) {
  // keyFields holds field positions: {1} builds ByKey on Name, where NULL sorts before Anton. With
  // indices but no key the sequential access index is used, and without indices the index name is
  // empty; both read in storage order.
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
    // SetTableName raises for another name while the table is open, so the table of the round
    // before has to be closed first. In the first round Close meets a table that was never opened.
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
  // Four steps lead from record 1 to record 5. Reaching the last record is not the end yet: Eof
  // turns true only with the fifth Next, which finds nothing more to read.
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
  // The field objects exist without any record and read as NULL.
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

  // Closing works downwards only: the table on the database loses its cursor, while the session
  // above stays started. The next Open therefore has only the database and the table to bring
  // back.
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
  // Set while the engine is still inactive, before Open starts it. The test never makes the table
  // read-only itself, so the true value after Open is the dataset's own doing.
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

// ID Int32, Team ShortString[8], Num Int32 with the composite default index "ByKey" on (Team, Num).
testkit::SampleTable Staff() {
  testkit::SampleTable t;
  t.fields = {{"ID", nxtInt32}, {"Team", nxtShortString, 8}, {"Num", nxtInt32}};
  const std::tuple<int32_t, const char*, int32_t> rows[] = {{1, "Red", 2}, {2, "Blue", 9}, {3, "Red", 1}, {4, "Blue", 3}};
  for (const auto& [id, team, num] : rows)
    t.rows.push_back({testkit::Int32Value(id), testkit::ShortStringValue(team), testkit::Int32Value(num)});
  // Positions of Team and Num. The key order is Blue 3, Blue 9, Red 1, Red 2, which gives the IDs
  // 4, 2, 3, 1 instead of the stored 1, 2, 3, 4.
  t.defaultKeyFields = {1, 2};
  return t;
}

TEST_F(DatasetTest, IndexChosenByNameOrByItsLeadingFields) {
  testkit::WriteSampleTable(folder.Sub("Staff.nx1"), Staff());
  table.SetTableName("Staff");
  const std::vector<std::string> byKey = {"4:Blue", "2:Blue", "3:Red", "1:Red"};
  const std::vector<std::string> stored = {"1:Red", "2:Blue", "3:Red", "4:Blue"};
  // Field names pick an index when they match its key from the first field on, ignoring case: Team
  // alone fits (Team, Num). Num alone skips the first key field and Team;Num;ID is longer than the
  // key, so both raise.
  struct Case {
    const char* indexName;
    const char* fieldNames;
    const char* selected;  // nullptr: Open raises 9997
    std::vector<std::string> order;
  } cases[] = {
      {"", "", "ByKey", byKey},
      {"bykey", "", "bykey", byKey},  // the name as given
      {"Sequential Access Index", "", "Sequential Access Index", stored},
      {"Nope", "", nullptr, {}},
      {"", "Team", "ByKey", byKey},
      {"", "team;NUM", "ByKey", byKey},
      {"", "Num", nullptr, {}},
      {"", "Team;Num;ID", nullptr, {}},
      {"", "ID", nullptr, {}},  // the sequential access index has no key fields
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.indexName) + "|" + c.fieldNames);
    table.Close();
    // One setter is enough, because each clears the other: an empty index name also removes the
    // field names of an earlier case and leaves the default index.
    if (*c.fieldNames) {
      table.SetIndexFieldNames(c.fieldNames);
    } else {
      table.SetIndexName(c.indexName);
    }
    if (!c.selected) {
      try {
        table.Open();
        FAIL() << "an index the table lacks must raise";
      } catch (const EnxDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x270Du);
        EXPECT_THAT(e.what(), HasSubstr("Index does not exist."));
      }
      EXPECT_FALSE(table.Active());
      continue;
    }
    table.Open();
    // After opening by field names IndexName reports the index found, while IndexFieldNames keeps
    // the spelling given, such as team;NUM.
    EXPECT_EQ(table.IndexName(), c.selected);
    EXPECT_EQ(table.IndexFieldNames(), c.fieldNames);
    EXPECT_EQ(ReadAll(), c.order);
  }
  // Each setting clears the other; both only while closed.
  table.Close();
  table.SetIndexFieldNames("Team");
  table.SetIndexName("ByKey");
  EXPECT_EQ(table.IndexFieldNames(), "");
  table.SetIndexFieldNames("Team");
  EXPECT_EQ(table.IndexName(), "");
  table.Open();
  // Even an empty value is refused while the table is open.
  EXPECT_THROW(table.SetIndexName(""), EnxDatabaseError);
  EXPECT_THROW(table.SetIndexFieldNames(""), EnxDatabaseError);
}

TEST_F(DatasetTest, FlipOrderReadsBackwards) {
  testkit::WriteSampleTable(folder.Sub("Staff.nx1"), Staff());
  testkit::SampleTable plain = People(kRows);
  plain.indices = false;
  testkit::WriteSampleTable(folder.Sub("Plain.nx1"), plain);
  table.SetFlipOrder(true);
  table.SetTableName("Staff");
  table.Open();
  // The exact reverse of the ByKey order: First goes to the last key, Red 2, and Eof comes after
  // Blue 3.
  EXPECT_EQ(ReadAll(), (std::vector<std::string>{"1:Red", "3:Red", "2:Blue", "4:Blue"}));
  EXPECT_THROW(table.SetFlipOrder(false), EnxDatabaseError);
  table.Close();
  table.SetTableName("Plain");
  // FlipOrder was not set again: it outlasts Close and the change of table. Without an index the
  // stored order is reversed.
  table.Open();
  EXPECT_EQ(ReadAll(), (std::vector<std::string>{"5:Bert", "4:Zoe", "3:", "2:Anton", "1:Mira"}));
}

// Passes records whose ID is a multiple of ten, taking a few milliseconds over every other one.
class SlowTenthsFilter : public nx::server::TnxCursorRecordFilter {
public:
  bool IsActive() const override { return true; }
  bool MatchesBuffer(const uint8_t* aRecord) override {
    // ID is the only field of the table read here, so its four bytes start the record; memcpy
    // reads them whatever the alignment of the buffer.
    int32_t id = 0;
    std::memcpy(&id, aRecord, sizeof id);
    if (id % 10 == 0) return true;
    // Longer than the 1 ms timeout set in the test, so a single rejected record is enough to
    // exceed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return false;
  }
};

TEST_F(DatasetTest, FilteredStepThatTimedOutIsRepeatedWhileTheHandlerAsks) {
  testkit::SampleTable many;
  many.fields = {{"ID", nxtInt32}};
  for (int32_t i = 1; i <= 25; ++i) many.rows.push_back({testkit::Int32Value(i)});
  many.indices = false;
  testkit::WriteSampleTable(folder.Sub("Many.nx1"), many);
  table.SetTableName("Many");
  EXPECT_EQ(table.FilterTimeout(), 500u);
  table.Open();
  SlowTenthsFilter filter;
  // The cursor exists only while the table is open, so the filter can be attached only after Open.
  table.AbstractCursor()->SetRecordFilter(&filter);
  table.SetFilterTimeout(1);

  // Without a handler the timeout raises.
  try {
    table.First();
    FAIL() << "a timed-out step must raise without a handler";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 15444u);
    EXPECT_THAT(e.what(), HasSubstr("The filter timed out."));
  }
  // A handler that goes on: every step reaches its record; one that stops: the code is raised.
  int asked = 0;
  table.OnServerFilterTimeout = [&](TnxDataset& aDataset) {
    EXPECT_EQ(&aDataset, &table);
    // The cap turns a step that never gets on into a raised error instead of an endless loop.
    return ++asked < 1000;
  };
  std::vector<std::string> ids;
  // A repeat must go on where the step stopped. Nine rejected records of 3 ms each precede 10, so
  // a repeat from record 1 would time out every time and never reach it. After 20 the five records
  // up to 25 are rejected and Eof comes.
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.Fields()[0]->AsString());
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "20"}));
  EXPECT_GT(asked, 2);
  table.OnServerFilterTimeout = [&](TnxDataset&) { return false; };
  EXPECT_THROW(table.First(), EnxDatabaseError);
  // Detached while the filter still lives: it is a local of the test and is destroyed before the
  // fixture's table.
  table.AbstractCursor()->SetRecordFilter(nullptr);
  table.Close();
}

}  // namespace
}  // namespace nxdb
