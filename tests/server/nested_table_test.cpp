// Nested tables: a table file whose dictionary lists child tables ("Orders:Lines" and, inside
// it, "Orders:Lines:Notes") with records of their own in the root's file, reached by their
// header blocks. Names resolve part by part with "." and ".."; a child's cursor reads the
// child's records and counts towards the root table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"
#include "table_files.h"
#include "testkit/record_static_writer.h"
#include "testkit/table_writer.h"

namespace nx::server {
namespace {

using namespace nx::structure;
using testing::Row;
using testing::ServerTest;
using testing::TableShape;

// The details read through LastDetail still begin with this marker, while ProcessedErrorString
// gives the text without it.
const std::string kOrg = "<[!\xC3\xBEOrg\xC3\xBE!>";

// Descriptor IDs of the nested tables: the owners of their header blocks and records.
constexpr int32_t kLinesId = 130;
// Each table ID goes with one record ID. AddNested puts the pair into the dictionary and
// WriteNestedRecords must be given the same pair for the data, or the two would disagree.
constexpr int32_t kLinesRecordId = 131;
constexpr int32_t kNotesId = 133;
constexpr int32_t kNotesRecordId = 134;

// Stored in this order. All values differ, so a skipped, repeated or swapped record shows up when
// they are read back.
const std::vector<int32_t> kQuantities = {7, 11, 13};

using testing::LastDetail;

// Adds a child with a single field below aParent, which may be the dictionary itself or another
// nested table; that is how Notes ends up inside Lines. The field name depends on an exact,
// case-sensitive match: "Lines" gets "Qty", while any other name, "LINES" included, gets "Text".
// The parent keeps the descriptor; the returned pointer is for adding further levels.
TnxNestedTableDescriptor* AddNested(TnxBaseTableDescriptor& aParent, const std::string& aName, int32_t aId,
                                    int32_t aRecordId, TnxFieldType aType, int32_t aUnits) {
  TnxNestedTableDescriptor* nested = aParent.tdTablesDescriptor->AddTable(aName);
  nested->SetID(aId);
  nested->Fields().AddField(aName == "Lines" ? "Qty" : "Text", "", aType, aUnits, 0, false);
  // Has to follow AddField, since the data writers later rely on this layout for the record length
  // and the field's place.
  nested->Fields().UpdateSetupAndOffsets();
  nested->CreateRecordDescriptor<TnxBaseRecordDescriptor>()->SetID(aRecordId);
  return nested;
}

// Orders (the server tests' two-field table) with Lines (Qty Int32) and Lines:Notes (Text).
void AddNestedTables(TnxDataDictionary& aDictionary) {
  // The IDs set by hand, 130 to 134, lie between this value and the 200 set at the end, so the
  // dictionary is left with a current ID above all of them.
  aDictionary.ddCurrentID = 100;
  TnxNestedTableDescriptor* lines = AddNested(aDictionary, "Lines", kLinesId, kLinesRecordId, nxtInt32, 0);
  AddNested(*lines, "Notes", kNotesId, kNotesRecordId, nxtShortString, 10);
  aDictionary.ddCurrentID = 200;
}

// Stores aRecords with a static record writer and puts its header section, as "Record", into
// the header block of owner aTableId.
void WriteNestedRecords(testkit::TableWriter& aTable, const TnxBaseTableDescriptor& aNested, int32_t aTableId,
                        int32_t aRecordId, const std::vector<std::vector<uint8_t>>& aRecords) {
  // The owner ID makes the name unique, for example "Staging130" and "Staging133", so the two
  // nested tables do not share a staging section.
  const std::string staging = "Staging" + std::to_string(aTableId);
  testkit::StaticRecordWriter records(aTable, static_cast<uint16_t>(aNested.Fields().GetRecordLength()), aRecordId,
                                      staging);
  for (const auto& record : aRecords) records.Add(record);
  const uint32_t header = aTable.AddSubHeader(aTableId);
  // The bytes are copied out first, so they do not depend on the writer's own storage while
  // AddSection adds to it.
  const std::vector<uint8_t> section(aTable.Section(staging).begin(), aTable.Section(staging).end());
  // The section gets exactly the size of the staged copy, which the memcpy below relies on. An
  // empty aRecords still produces a header block and a "Record" section.
  aTable.AddSection("Record", static_cast<uint32_t>(section.size()), header);
  std::memcpy(aTable.Section("Record", header).data(), section.data(), section.size());
}

// Needs the dictionary that AddNestedTables extended: index 0 is Lines at the top level and Notes
// inside Lines. Each record is initialised before its field is set, so the buffer is a complete
// record when it is stored.
void WriteNestedData(testkit::TableWriter& aTable, const TnxDataDictionary& aDictionary) {
  const TnxNestedTableDescriptor& lines = *aDictionary.tdTablesDescriptor->TableDescriptor(0);
  std::vector<std::vector<uint8_t>> lineRecords;
  for (int32_t qty : kQuantities) {
    std::vector<uint8_t> record(static_cast<size_t>(lines.Fields().GetRecordLength()));
    lines.Fields().InitRecord(record.data());
    lines.Fields().SetRecordField(0, record.data(), reinterpret_cast<const uint8_t*>(&qty));
    lineRecords.push_back(std::move(record));
  }
  WriteNestedRecords(aTable, lines, kLinesId, kLinesRecordId, lineRecords);

  const TnxNestedTableDescriptor& notes = *lines.tdTablesDescriptor->TableDescriptor(0);
  std::vector<uint8_t> note(static_cast<size_t>(notes.Fields().GetRecordLength()));
  notes.Fields().InitRecord(note.data());
  // A short string starts with its length byte: 5, then "hello". The array holds 11 bytes, one for
  // the length and 10 for the field's units; the unused rest is zero.
  const uint8_t text[11] = {5, 'h', 'e', 'l', 'l', 'o'};
  notes.Fields().SetRecordField(0, note.data(), text);
  WriteNestedRecords(aTable, notes, kNotesId, kNotesRecordId, {note});
}

class NestedTableTest : public ServerTest {
protected:
  // The base set-up comes first because OpenDb needs its session. The rows are stored as Miller
  // (1), Baker (2), so a read in name order gives the IDs 2, 1 and can be told from storage order.
  void SetUp() override {
    ServerTest::SetUp();
    TableShape shape;
    shape.rows = {{1, "Miller"}, {2, "Baker"}};
    shape.extendDictionary = AddNestedTables;
    shape.extendTable = WriteNestedData;
    testing::WriteTable(dir.Sub("Orders.nx1"), shape);
    ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  }
  TnxResult Open(TnxServerTableCursor*& aCursor, const std::string& aName) {
    return db->CursorOpen(aCursor, aName, "", omReadOnly, smShared, 10000, false);
  }
  TnxServerDatabase* db = nullptr;
};

// The last case walks down to Notes without regard to case, ".." steps back to Lines and "." stays
// there, so FullName is "Orders:Lines" in the dictionary's spelling.
TEST_F(NestedTableTest, NamesResolvePartByPart) {
  struct Case {
    const char* name;
    const char* fullName;
    const char* firstField;
  };
  const Case cases[] = {
      {"Orders:Lines", "Orders:Lines", "Qty"},
      {"Orders:Lines:Notes", "Orders:Lines:Notes", "Text"},
      {"Orders:Lines:..", "Orders", "ID"},
      {"Orders:.", "Orders", "ID"},
      {"orders:LINES:notes:..:.", "Orders:Lines", "Qty"},
  };
  for (const Case& c : cases) {
    TnxServerTableCursor* cursor = nullptr;
    ASSERT_EQ(Open(cursor, c.name), 0u) << c.name << ": " << LastDetail();
    EXPECT_EQ(cursor->FullName(), c.fullName) << c.name;
    EXPECT_EQ(cursor->FieldsDescriptor().FieldDescriptor(0)->Name(), c.firstField) << c.name;
    // Even a child's cursor reports the root as its table; only its fields and full name are the
    // child's.
    EXPECT_EQ(cursor->Table(), db->Folder()->FindTable("Orders")) << c.name;
    EXPECT_EQ(&cursor->Dictionary(), cursor->Table()->Dictionary()) << c.name;
    delete cursor;
  }
  // One root table serves every name; its file was opened once.
  EXPECT_EQ(engine->TableCount(), 1u);
}

// The detail names the table reached when the walk failed, not the name asked for:
// "Orders:Lines:..:.." is back at Orders when the second ".." finds no parent.
TEST_F(NestedTableTest, MissingChildrenAndParentsAreRefusedWithTheirDetail) {
  struct Case {
    const char* name;
    std::string detail;
  };
  const Case cases[] = {
      {"Orders:Missing", kOrg + " No child table called \"Missing\" in table \"Orders\""},
      {"Orders:Lines:Nope", kOrg + " No child table called \"Nope\" in table \"Orders:Lines\""},
      {"Orders:Lines:Notes:Lines", kOrg + " No child table called \"Lines\" in table \"Orders:Lines:Notes\""},
      {"Orders:..", kOrg + " No parent for table \"Orders\""},
      {"Orders:Lines:..:..", kOrg + " No parent for table \"Orders\""},
  };
  for (const Case& c : cases) {
    // A non-null start value, never dereferenced, proves that a failed open resets the cursor to
    // null.
    TnxServerTableCursor* cursor = reinterpret_cast<TnxServerTableCursor*>(1);
    EXPECT_EQ(Open(cursor, c.name), 0x2728u) << c.name;
    EXPECT_EQ(cursor, nullptr) << c.name;
    EXPECT_EQ(LastDetail(), c.detail) << c.name;
  }
  // Built from the code alone, the exception takes its detail from the last failed open, so this
  // check depends on "Orders:Lines:..:.." being the final case.
  nx::errors::EnxBaseException shown(0x2728);
  EXPECT_EQ(shown.ProcessedErrorString(), "Table does not exist. No parent for table \"Orders\"");
  // The root table stays cached, without a cursor, on the engine's inactive list.
  EXPECT_EQ(db->Folder()->FindTable("Orders")->CursorCount(), 0u);
  EXPECT_EQ(engine->InactiveTableCount(), 1u);
}

TEST_F(NestedTableTest, ChildCursorsReadTheChildsOwnRecords) {
  TnxServerTableCursor* lines = nullptr;
  TnxServerTableCursor* notes = nullptr;
  TnxServerTableCursor* orders = nullptr;
  ASSERT_EQ(Open(lines, "Orders:Lines"), 0u) << LastDetail();
  ASSERT_EQ(Open(notes, "Orders:Lines:Notes"), 0u) << LastDetail();
  ASSERT_EQ(Open(orders, "Orders"), 0u) << LastDetail();

  // Lines has no indices descriptor: storage order, index -1, the record engine's count.
  int32_t index = 0;
  ASSERT_EQ(lines->GetIndexID(index), 0u);
  EXPECT_EQ(index, -1);
  uint32_t count = 0;
  ASSERT_EQ(lines->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 3u);
  std::vector<uint8_t> buffer = lines->RecordBufferAlloc();
  std::vector<int32_t> read;
  // Notes and Orders are read below without this call: a newly opened cursor already stands before
  // its first record.
  ASSERT_EQ(lines->SetToBegin(), 0u);
  TnxResult r = 0;
  while ((r = lines->RecordGetNext(nxltNoLock, buffer.data())) == 0) read.push_back(testing::RowId(buffer.data()));
  // The loop ends on any non-zero code, so this check tells the end of the records from a real
  // failure.
  EXPECT_EQ(r, 0x2202u);
  EXPECT_EQ(read, kQuantities);

  buffer = notes->RecordBufferAlloc();
  ASSERT_EQ(notes->RecordGetNext(nxltNoLock, buffer.data()), 0u) << LastDetail();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) + 1, buffer[0]), "hello");
  EXPECT_EQ(notes->RecordGetNext(nxltNoLock, buffer.data()), 0x2202u);

  // The root reads its own rows through its default index.
  buffer = orders->RecordBufferAlloc();
  read.clear();
  while ((r = orders->RecordGetNext(nxltNoLock, buffer.data())) == 0) read.push_back(testing::RowId(buffer.data()));
  EXPECT_EQ(r, 0x2202u);
  EXPECT_EQ(read, (std::vector<int32_t>{2, 1}));

  // Child cursors count towards the root table, which goes inactive only with the last one.
  TnxServerRootTable* root = orders->Table();
  EXPECT_EQ(root->CursorCount(), 3u);
  // The count is kept at two levels: the root sees all three cursors, the Lines table only its
  // own.
  EXPECT_EQ(lines->BaseTable()->TableCursorCount(), 1u);
  delete orders;
  delete notes;
  EXPECT_EQ(root->CursorCount(), 1u);
  EXPECT_EQ(engine->InactiveTableCount(), 0u);
  EXPECT_FALSE(root->CanClose(false));
  delete lines;
  EXPECT_EQ(root->CursorCount(), 0u);
  EXPECT_EQ(engine->InactiveTableCount(), 1u);
  EXPECT_TRUE(root->CanClose(false));
}

// The second open of Lines fails although it asks for shared access, because the first cursor is
// exclusive.
TEST_F(NestedTableTest, ShareModesAreCheckedPerTable) {
  TnxServerTableCursor* lines = nullptr;
  ASSERT_EQ(db->CursorOpen(lines, "Orders:Lines", "", omReadOnly, smExclusive, 10000, false), 0u);
  TnxServerTableCursor* second = nullptr;
  EXPECT_EQ(db->CursorOpen(second, "Orders:Lines", "", omReadOnly, smShared, 10000, false), 0x280Du);
  EXPECT_EQ(second, nullptr);
  // The exclusive cursor holds Lines only; its parent opens beside it.
  ASSERT_EQ(db->CursorOpen(second, "Orders", "", omReadOnly, smShared, 10000, false), 0u);
  delete second;
  delete lines;
}

// "Lines" and "LINES" differ only in case and so count as one name. Opening the root alone is
// enough to be refused; no child has to be named.
TEST(NestedTableFile, TwoNestedTablesOfOneNameRefuseTheTable) {
  // Declared before the engine so that they outlive it: the clock source captures a pointer to
  // this object.
  testing::FakeClock clock;
  testing::ScratchDir dir;
  TableShape shape;
  shape.extendDictionary = [](TnxDataDictionary& aDictionary) {
    aDictionary.ddCurrentID = 100;
    AddNested(aDictionary, "Lines", kLinesId, kLinesRecordId, nxtInt32, 0);
    AddNested(aDictionary, "LINES", kNotesId, kNotesRecordId, nxtInt32, 0);
    aDictionary.ddCurrentID = 200;
  };
  shape.extendTable = [](testkit::TableWriter& aTable, const TnxDataDictionary& aDictionary) {
    // Both children get their header blocks and empty record sections, which leaves the repeated
    // name as the intended reason for the refusal.
    WriteNestedRecords(aTable, *aDictionary.tdTablesDescriptor->TableDescriptor(0), kLinesId, kLinesRecordId, {});
    WriteNestedRecords(aTable, *aDictionary.tdTablesDescriptor->TableDescriptor(1), kNotesId, kNotesRecordId, {});
  };
  testing::WriteTable(dir.Sub("Orders.nx1"), shape);

  TnxServerEngine engine("nxServerEngine1");
  engine.SetClock(clock.Source());
  engine.SetMaxRAM(64);
  engine.SetTempStoreSize(0);
  engine.Open();
  TnxServerSession* session = nullptr;
  ASSERT_EQ(engine.SessionOpen(session, "", "", "direct", 10000), 0u);
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(session->DatabaseOpen(db, "Path", dir.Path(), nullptr, omReadWrite, smShared, 10000), 0u);
  TnxServerTableCursor* cursor = nullptr;
  EXPECT_EQ(db->CursorOpen(cursor, "Orders", "", omReadOnly, smShared, 10000, false), 0x2719u);
  EXPECT_EQ(cursor, nullptr);
  // Unlike a root whose child was not found, a refused root table does not stay in the engine.
  EXPECT_EQ(engine.TableCount(), 0u);
}

}  // namespace
}  // namespace nx::server
