// Reading through table cursors: storage order and index order, the answers at both ends,
// counts from the stored counters, index switches that fail without moving the cursor,
// bookmarks, filters, batches and the null BLOB handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"
#include "table_files.h"

namespace nx::server {
namespace {

using testing::Row;
using testing::RowId;
using testing::ServerTest;
using testing::TableShape;

using testing::LastDetail;

// Six records. Their IDs run 1 to 6 in storage order, as kStored lists them, so an expected order
// can be written as a list of IDs.
const std::vector<Row>& kRows = testing::kPeople;
// IDs in the order of the ByName index. Position matters to the tests that step through it:
// kByName[0] is ID 4, the first record by name, and kByName[5] is ID 3, the last.
const std::vector<int32_t> kByName = {4, 2, 6, 1, 5, 3};
const std::vector<int32_t> kStored = {1, 2, 3, 4, 5, 6};

// A table of aRows, changed by aTweak.
TableShape Shape(const std::vector<Row>& aRows, const std::function<void(TableShape&)>& aTweak = {}) {
  TableShape shape;
  shape.rows = aRows;
  if (aTweak) aTweak(shape);
  return shape;
}

class CursorTest : public ServerTest {
protected:
  // The base SetUp has to come first, because OpenDb works on what it prepares. A failed ASSERT
  // here makes gtest skip the test body, so no test runs with a null db.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  }
  // Writes the table file and then opens a cursor on it, so each table of one test needs its own
  // name. EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
  // failed open the test goes on with whatever CursorOpen left in the pointer.
  TnxServerTableCursor* Open(const std::string& aName, const TableShape& aShape) {
    testing::WriteTable(dir.Sub(aName + ".nx1"), aShape);
    TnxServerTableCursor* cursor = nullptr;
    EXPECT_EQ(db->CursorOpen(cursor, aName, "", omReadWrite, smShared, 10000, false), 0u) << LastDetail();
    return cursor;
  }
  // The IDs of the records from the cursor's position on, forwards (or backwards); the answer
  // that ended the walk goes to aEnd.
  static std::vector<int32_t> Walk(TnxServerTableCursor& aCursor, bool aForward = true, TnxResult* aEnd = nullptr) {
    // The walk starts wherever the cursor stands and never resets it. A forward walk therefore
    // leaves the cursor past the last record, and a backward walk straight after it returns the
    // whole order reversed.
    std::vector<uint8_t> record = aCursor.RecordBufferAlloc();
    std::vector<int32_t> ids;
    TnxResult r;
    // Every answer other than 0 ends the loop, errors as well as the two ends. A caller that must
    // tell a true end from an error checks aEnd: 0x2202 going forwards, 0x2201 going backwards.
    while ((r = aForward ? aCursor.RecordGetNext(nxltNoLock, record.data())
                         : aCursor.RecordGetPrior(nxltNoLock, record.data())) == 0)
      ids.push_back(RowId(record.data()));
    if (aEnd) *aEnd = r;
    return ids;
  }
  TnxServerDatabase* db = nullptr;
};

// Takes the list by value, so the caller's expected order stays as it was and can be compared
// again.
std::vector<int32_t> Reversed(std::vector<int32_t> aIds) {
  std::reverse(aIds.begin(), aIds.end());
  return aIds;
}

TEST_F(CursorTest, DefaultIndexReadsInKeyOrderAndNoIndexInStorageOrder) {
  // Deleting ID 3 takes the last entry off the name order, {4, 2, 6, 1, 5, 3}, and opens a gap in
  // the middle of the storage order. Both orders must skip it.
  TnxServerTableCursor* cursor = Open("People", Shape(kRows, [](TableShape& s) { s.deleted = {3}; }));
  ASSERT_NE(cursor, nullptr);
  // -2 is none of the index numbers a cursor reports here (-1, 0 and 1), so an output that was
  // never written cannot pass the check.
  int32_t index = -2;
  ASSERT_EQ(cursor->GetIndexID(index), 0u);
  EXPECT_EQ(index, 1);
  const std::vector<int32_t> byName = {4, 2, 6, 1, 5};
  TnxResult end = 0;
  EXPECT_EQ(Walk(*cursor, true, &end), byName);
  EXPECT_EQ(end, 0x2202u);
  // From the end backwards.
  EXPECT_EQ(Walk(*cursor, false, &end), Reversed(byName));
  EXPECT_EQ(end, 0x2201u);

  struct Case {
    std::string name;
    int32_t number;
    int32_t expectedIndex;
    std::vector<int32_t> order;
  };
  // Number -1 selects plain storage order, 0 the reference order and 1 the name index. An empty
  // name leaves the choice to the number. The first two cases read the same IDs, so only the
  // reported index tells them apart.
  const Case cases[] = {
      {"", -1, -1, {1, 2, 4, 5, 6}},                         // storage order, slot 3 free
      {"sequential access index", 0, 0, {1, 2, 4, 5, 6}},     // reference order, by name
      {"", 1, 1, byName},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(cursor->SwitchToIndex(c.name, c.number, false), 0u) << c.name << c.number;
    ASSERT_EQ(cursor->GetIndexID(index), 0u);
    EXPECT_EQ(index, c.expectedIndex);
    EXPECT_EQ(Walk(*cursor), c.order) << c.expectedIndex;
    // Places the cursor past the last record explicitly, so the backward check does not depend on
    // where the forward walk stopped.
    ASSERT_EQ(cursor->SetToEnd(), 0u);
    EXPECT_EQ(Walk(*cursor, false), Reversed(c.order)) << c.expectedIndex;
  }
}

TEST_F(CursorTest, AnswersAtBothEnds) {
  // Runs the same checks in storage order (-1) and on the name index (1). Adding 1 to the index
  // keeps a minus sign out of the table names: the files become Empty0 and Full0, then Empty2 and
  // Full2.
  for (int32_t index : {-1, 1}) {
    SCOPED_TRACE(index);
    TnxServerTableCursor* empty = Open("Empty" + std::to_string(index + 1), Shape({}));
    TnxServerTableCursor* full = Open("Full" + std::to_string(index + 1), Shape(kRows));
    ASSERT_EQ(empty->SwitchToIndex("", index, false), 0u);
    ASSERT_EQ(full->SwitchToIndex("", index, false), 0u);
    // One buffer serves both cursors, since both tables are written from the same shape and differ
    // only in their rows.
    std::vector<uint8_t> record = full->RecordBufferAlloc();

    // An empty table.
    uint32_t count = 99;
    // The count starts at 99, so the 0 expected for an empty table has to be written by the call.
    EXPECT_EQ(empty->GetRecordCount(count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(empty->RecordGet(nxltNoLock, record.data()), 0x2201u);
    EXPECT_EQ(empty->RecordGetPrior(nxltNoLock, record.data()), 0x2201u);
    // Before the first record and past the last stay two separate positions even with no record
    // between them. Next crosses to the far side and answers 0x2202, RecordGet then repeats
    // 0x2202, and Prior crosses back to 0x2201.
    EXPECT_EQ(empty->RecordGetNext(nxltNoLock, record.data()), 0x2202u);
    EXPECT_EQ(empty->RecordGet(nxltNoLock, record.data()), 0x2202u);
    EXPECT_EQ(empty->RecordGetPrior(nxltNoLock, record.data()), 0x2201u);

    // A table with records: Get repeats the current record; past the end Next keeps answering
    // 0x2202 and Prior returns the last record.
    const std::vector<int32_t>& order = index == 1 ? kByName : kStored;
    ASSERT_EQ(full->RecordGetNext(nxltNoLock, record.data()), 0u);
    // Clears the start of the buffer, so the ID checked below must come from RecordGet and cannot
    // be left over from RecordGetNext.
    std::memset(record.data(), 0, 4);
    ASSERT_EQ(full->RecordGet(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), order.front());
    // Stepping back from the first record does move the cursor: it now stands before that record,
    // which is why the RecordGet that follows answers 0x2201 and no longer returns the record.
    EXPECT_EQ(full->RecordGetPrior(nxltNoLock, record.data()), 0x2201u);
    EXPECT_EQ(full->RecordGet(nxltNoLock, record.data()), 0x2201u);
    ASSERT_EQ(full->SetToEnd(), 0u);
    EXPECT_EQ(full->RecordGetNext(nxltNoLock, record.data()), 0x2202u);
    EXPECT_EQ(full->RecordGet(nxltNoLock, record.data()), 0x2202u);
    ASSERT_EQ(full->RecordGetPrior(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), order.back());
    // Moving without a buffer still moves.
    ASSERT_EQ(full->SetToBegin(), 0u);
    // A null buffer skips the copy but not the step. The RecordGet that follows, with a real
    // buffer, must find the first record.
    ASSERT_EQ(full->RecordGetNext(nxltNoLock, nullptr), 0u);
    ASSERT_EQ(full->RecordGet(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), order.front());
    delete empty;
    delete full;
  }
}

TEST_F(CursorTest, CountsComeFromTheStoredCounters) {
  // The record engine's header claims 40 records; the index holds the six true keys.
  TnxServerTableCursor* cursor = Open("People", Shape(kRows, [](TableShape& s) { s.storedRecordCount = 40; }));
  uint32_t count = 0;
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 6u);
  // rcoTotalRecordCount asks for the record engine's own counter, so it gives 40 even while an
  // index is active and the plain count gives 6.
  ASSERT_EQ(cursor->GetRecordCountEx(rcoTotalRecordCount, count), 0u);
  EXPECT_EQ(count, 40u);
  // Without an index there are no keys to count, so the plain count now falls back to the header's
  // 40 as well.
  ASSERT_EQ(cursor->SwitchToIndex("", -1, false), 0u);
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 40u);

  // An active filter makes the count visit the records it accepts.
  struct EvenIds : TnxCursorRecordFilter {
    bool IsActive() const override { return true; }
    // Accepts IDs 2, 4 and 6. The filtered count is therefore 3, which can be confused neither
    // with the 6 keys nor with the header's 40.
    bool MatchesBuffer(const uint8_t* aRecord) override { return RowId(aRecord) % 2 == 0; }
  } even;
  // The cursor calls back into this local object, so the filter has to stay alive until it is
  // detached at the end of the test.
  cursor->SetRecordFilter(&even);
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(cursor->SwitchToIndex("ByName", 0, false), 0u);
  // The filter is set again after the switch, so the count on the name index does not rely on a
  // switch keeping it.
  cursor->SetRecordFilter(&even);
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 3u);
  // Counting leaves the position alone.
  ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  std::vector<uint8_t> record = cursor->RecordBufferAlloc();
  ASSERT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0u);
  EXPECT_EQ(RowId(record.data()), 4);
  // Detaches the filter before the local object goes out of scope.
  cursor->SetRecordFilter(nullptr);
}

TEST_F(CursorTest, FailedIndexSwitchLeavesIndexAndPosition) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  std::vector<uint8_t> record = cursor->RecordBufferAlloc();
  struct Case {
    std::string name;
    int32_t number;
    bool posnOnRec;
    TnxResult code;
  };
  // An unknown name fails even beside the valid number 0, so a given name decides over the number.
  // Number 2 lies above the two indices 0 and 1, and -2 below the lowest accepted value, -1. The
  // last case names a usable index but asks to keep a position, which gives 0x2205 when the cursor
  // is not on a record.
  const Case cases[] = {
      {"Nope", 0, false, 0x270D}, {"", 2, false, 0x270D}, {"", -2, false, 0x270D}, {"", 0, true, 0x2205}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::to_string(c.number));
    // Standing before the first record, a position keep has no record to keep.
    ASSERT_EQ(cursor->SetToBegin(), 0u);
    EXPECT_EQ(cursor->SwitchToIndex(c.name, c.number, c.posnOnRec), c.code);
    // Two steps in, a failing switch changes nothing either.
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);
    // The position-keeping case is left out here. The cursor now stands on a record, so there is
    // something to keep and the reason for its failure is gone.
    if (!c.posnOnRec) {
      EXPECT_EQ(cursor->SwitchToIndex(c.name, c.number, false), c.code);
    }
    int32_t index = -2;
    ASSERT_EQ(cursor->GetIndexID(index), 0u);
    EXPECT_EQ(index, 1);
    // After two steps over IDs 4 and 2, the third must give kByName[2], ID 6. Had the failed
    // switch reset the position, this would return ID 4; had it changed the index, ID 3.
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), kByName[2]);
  }

  // A switch that keeps the position continues in the new order from the same record.
  ASSERT_EQ(cursor->SwitchToIndex("", -1, true), 0u);
  ASSERT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0u);
  EXPECT_EQ(RowId(record.data()), kByName[2]);
  EXPECT_EQ(Walk(*cursor, false), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  ASSERT_EQ(cursor->SetToBegin(), 0u);
  ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);  // ID 1 in storage order
  // ID 1 is fourth in the name order {4, 2, 6, 1, 5, 3}, so only IDs 5 and 3 are left ahead of it.
  // A switch that lost the position would return all six.
  ASSERT_EQ(cursor->SwitchToIndex("ByName", 0, true), 0u);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{5, 3}));
}

TEST_F(CursorTest, TableWithoutIndicesReadsInStorageOrderOnly) {
  TnxServerTableCursor* cursor = Open("Plain", Shape(kRows, [](TableShape& s) {
    s.deleted = {2, 5};
    s.indices = false;
  }));
  int32_t index = -2;
  ASSERT_EQ(cursor->GetIndexID(index), 0u);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 3, 4, 6}));
  // Numbers 0 and -1 are accepted even when the table has no indices. Number 1 is not, and a name
  // that cannot be found fails even beside the valid number -1.
  EXPECT_EQ(cursor->SwitchToIndex("", 0, false), 0u);
  EXPECT_EQ(cursor->SwitchToIndex("", -1, false), 0u);
  EXPECT_EQ(cursor->SwitchToIndex("", 1, false), 0x270Du);
  EXPECT_EQ(cursor->SwitchToIndex("ByName", -1, false), 0x270Du);
  uint32_t count = 0;
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  // Six rows less the two deleted ones.
  EXPECT_EQ(count, 4u);
}

TEST_F(CursorTest, DefaultIndexOutOfTheWayOpensOnItOrOnStorageOrder) {
  // Index 0 and storage order return the same IDs for this table, so the reported number 0, as
  // opposed to -1, is what shows that the default index was taken.
  TnxServerTableCursor* cursor = Open("Seq", Shape(kRows, [](TableShape& s) { s.defaultIndex = 0; }));
  int32_t index = -2;
  ASSERT_EQ(cursor->GetIndexID(index), 0u);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Walk(*cursor), kStored);
}

TEST_F(CursorTest, IndexOfAnotherNlsVersionLeavesStorageOrderAndReadOnlyCursor) {
  // One index with keys of another NLS version does not stop the open. The cursor comes up without
  // that index and refuses writes, although omReadWrite was asked for.
  TnxServerTableCursor* cursor = Open("Stale", Shape(kRows, [](TableShape& s) { s.staleNlsIndex = true; }));
  ASSERT_NE(cursor, nullptr);
  // The default index cannot be used: the cursor reads in storage order.
  int32_t index = -2;
  ASSERT_EQ(cursor->GetIndexID(index), 0u);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(Walk(*cursor), kStored);
  EXPECT_TRUE(cursor->IsReadOnly());
  EXPECT_EQ(cursor->ReadOnlyResult(), 0x2F08u);
  EXPECT_EQ(cursor->ReadOnlyResultMessage(),
            "Table contains one or more indices where NLS version of stored keys differs from current NLS version. "
            "Table must be packed to enable write access");
  // Choosing the stale index by name fails with the same code as the read-only reason but a
  // different text, and the cursor stays on storage order.
  EXPECT_EQ(cursor->SwitchToIndex("ByName", 0, false), 0x2F08u);
  EXPECT_EQ(LastDetail(),
            "Current NLS version differs from NLS version of stored keys. Table must be packed before index can be "
            "used");
  ASSERT_EQ(cursor->GetIndexID(index), 0u);
  EXPECT_EQ(index, -1);
  // The other index still serves.
  ASSERT_EQ(cursor->SwitchToIndex("", 0, false), 0u);
  EXPECT_EQ(Walk(*cursor), kStored);
}

TEST_F(CursorTest, BookmarksReturnToTheirRecord) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  const uint32_t size = cursor->BookmarkSize();
  ASSERT_GT(size, 24u);
  std::vector<uint8_t> mark(size);
  // A buffer one byte short is refused, so callers must allocate the full BookmarkSize.
  EXPECT_EQ(cursor->GetBookmark(mark.data(), size - 1), 0x2702u);
  ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);
  ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u);
  ASSERT_EQ(cursor->GetBookmark(mark.data(), size), 0u);
  // Two of six records are already passed, so four remain. The walk also carries the cursor to the
  // end, so returning to the bookmark is a real move.
  EXPECT_EQ(Walk(*cursor).size(), 4u);
  ASSERT_EQ(cursor->SetToBookmark(mark.data(), size), 0u);
  std::vector<uint8_t> record = cursor->RecordBufferAlloc();
  ASSERT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0u);
  EXPECT_EQ(RowId(record.data()), kByName[1]);
  // A bookmark of another index does not fit.
  ASSERT_EQ(cursor->SwitchToIndex("", 0, false), 0u);
  // The bookmark was taken on the name index. Under index 0 it is refused, although the record it
  // marks still exists.
  EXPECT_EQ(cursor->SetToBookmark(mark.data(), size), 0x2725u);
}

TEST_F(CursorTest, RejectingFilterTimesOutAndContinuesWhereItStopped) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  // Each test takes longer than the filter's timeout.
  struct SlowRejecter : TnxCursorRecordFilter {
    std::vector<int32_t> seen;
    bool IsActive() const override { return true; }
    bool MatchesBuffer(const uint8_t* aRecord) override {
      // Logs each ID before the verdict, so a record tested twice or passed over after a timeout
      // shows up in the list.
      seen.push_back(RowId(aRecord));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      return false;
    }
  } filter;
  cursor->SetRecordFilter(&filter);
  ASSERT_EQ(cursor->FilterSetTimeout(1), 0u);
  // Collects the timeout answers. After 0x3C54 the same call is simply repeated, and the cursor
  // goes on with the next untested record until another answer, here the end of the table, stops
  // the loop.
  std::vector<TnxResult> answers;
  TnxResult r;
  while ((r = cursor->RecordGetNext(nxltNoLock, nullptr)) == 0x3C54u) answers.push_back(r);
  EXPECT_EQ(r, 0x2202u);
  EXPECT_FALSE(answers.empty());
  // Every record was examined once, in order, across the calls.
  EXPECT_EQ(filter.seen, kByName);
  cursor->SetRecordFilter(nullptr);
}

TEST_F(CursorTest, BatchHoldsRecordsWithBookmarksAndTheEndingAnswer) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  const uint32_t recordLength = cursor->RecordLength();
  const uint32_t bookmark = cursor->BookmarkSize();
  // Copies the four bytes with memcpy because an entry can begin at an offset that is not aligned
  // for a 32-bit read.
  auto word = [](const std::vector<uint8_t>& aStream, size_t aAt) {
    uint32_t v = 0;
    std::memcpy(&v, aStream.data() + aAt, 4);
    return v;
  };
  std::vector<int32_t> ids;
  std::vector<uint8_t> stream;
  TnxResult last = 0;
  while (last == 0) {
    // The call itself returns 0 even when the batch runs into the end of the table. The answer
    // that ended the batch is the first word of the stream, so that word controls the loop.
    ASSERT_EQ(cursor->RecordGetBatch(0xFFFFFFFF, nxBatchOption(gboBookmarks), stream, 4, true), 0u);
    last = word(stream, 0);
    const uint32_t count = word(stream, 4);
    // The stream begins with the ending answer at offset 0 and the record count at offset 4.
    // Entries follow from offset 8, each made of a length word, the record and its bookmark. The
    // length word does not count its own four bytes, hence the extra 4 in each step.
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(word(stream, at), recordLength + bookmark);
      ids.push_back(RowId(stream.data() + at + 4));
      at += 4 + recordLength + bookmark;
    }
    // A failed fetch leaves only its entry's length word behind.
    EXPECT_EQ(stream.size(), last == 0 ? at : at + 4);
  }
  EXPECT_EQ(last, 0x2202u);
  EXPECT_EQ(ids, kByName);
}

TEST_F(CursorTest, TableWithoutBlobFieldsAnswers3001) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  // A table without BLOB fields still has a handler. It answers each BLOB call made here with
  // 0x3001 and names itself in the detail text.
  EXPECT_STREQ(cursor->BlobHandlerClassName(), "TnxNullBlobHandler");
  uint32_t length = 7;
  EXPECT_EQ(cursor->BlobGetLength(1, 0x100000001LL, length), 0x3001u);
  EXPECT_EQ(LastDetail(), "Operation not supported by TnxNullBlobHandler");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(cursor->BlobRead(1, 0x100000001LL, 0, 10, bytes), 0x3001u);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(CursorTest, RecordLocksConflictBetweenCursors) {
  TnxServerTableCursor* first = Open("People", Shape(kRows));
  TnxServerTableCursor* second = nullptr;
  ASSERT_EQ(db->CursorOpen(second, "People", "", omReadWrite, smShared, 10000, false), 0u);
  ASSERT_EQ(first->RecordGetNext(nxltWriteLock, nullptr), 0u);
  // Both cursors open on the same default order, so one step brings the second to the record the
  // first has locked. Reading without a lock succeeds despite the write lock; only asking for a
  // lock conflicts.
  ASSERT_EQ(second->RecordGetNext(nxltNoLock, nullptr), 0u);
  // Another cursor of the same session holds the record.
  EXPECT_EQ(second->RecordGet(nxltReadLock, nullptr), 0x280Eu);
  EXPECT_EQ(second->RecordGet(nxltNoLock, nullptr), 0u);
  delete first;  // its locks go with it
  EXPECT_EQ(second->RecordGet(nxltWriteLock, nullptr), 0u);
}

TEST_F(CursorTest, RefusedRecordLocksCarryTheirReason) {
  const std::string org = "<[!\xC3\xBEOrg\xC3\xBE!>";
  TnxServerTableCursor* holder = Open("People", Shape(kRows));
  TnxServerSession* otherSession = nullptr;
  ASSERT_EQ(engine->SessionOpen(otherSession, "", "", "direct", 10000), 0u);
  TnxServerDatabase* otherDb = nullptr;
  ASSERT_EQ(otherSession->DatabaseOpen(otherDb, "Path", dir.Path(), nullptr, omReadWrite, smShared, 10000), 0u);
  TnxServerTableCursor* sameSession = nullptr;
  TnxServerTableCursor* foreign = nullptr;
  ASSERT_EQ(db->CursorOpen(sameSession, "People", "", omReadWrite, smShared, 10000, false), 0u);
  ASSERT_EQ(otherDb->CursorOpen(foreign, "People", "", omReadWrite, smShared, 10000, false), 0u);
  ASSERT_EQ(holder->RecordGetNext(nxltWriteLock, nullptr), 0u);
  // The reference number has to be read after the step, when the holder stands on the locked
  // record. The refusal messages quote it.
  const std::string ref = std::to_string(holder->IndexPath().RefNr);

  struct Case {
    TnxServerTableCursor* cursor;
    TnxResult code;
    const char* holder;
  };
  // The code tells who is in the way: 0x280E when the holder belongs to the same session, 0x2801
  // when it belongs to another.
  for (const Case& c : {Case{sameSession, 0x280E, "another cursor of this session"},
                        Case{foreign, 0x2801, "a cursor of another session"}}) {
    SCOPED_TRACE(c.holder);
    EXPECT_EQ(c.cursor->RecordGetNext(nxltReadLock, nullptr), c.code);
    EXPECT_EQ(LastDetail(), org + "\r\rRecord " + ref + " is write locked by " + c.holder);
    // Refused while stepping, the cursor waits on the crack before the record.
    EXPECT_EQ(c.cursor->RecordGet(nxltNoLock, nullptr), 0x2205u);
    std::vector<uint8_t> record = c.cursor->RecordBufferAlloc();
    // The refused step did not use up the record: the next step still returns the first one by
    // name, not the second.
    ASSERT_EQ(c.cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), kByName[0]);
    // Refused on the current record, it stays there.
    EXPECT_EQ(c.cursor->RecordGet(nxltWriteLock, nullptr), c.code);
    EXPECT_EQ(LastDetail(), org + "\r\rRecord " + ref + " is write locked by " + c.holder);
    EXPECT_EQ(c.cursor->RecordGet(nxltNoLock, nullptr), 0u);
  }
}

TEST_F(CursorTest, SecondThreadIsRefusedWhileTheSessionIsBusy) {
  TnxServerTableCursor* cursor = Open("People", Shape(kRows));
  struct Blocking : TnxCursorRecordFilter {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    bool IsActive() const override { return true; }
    // Parks the reading thread inside an operation of the session, until the main thread has seen
    // that a second call is refused.
    bool MatchesBuffer(const uint8_t*) override {
      inside = true;
      while (!release) std::this_thread::yield();
      return true;
    }
  } filter;
  cursor->SetRecordFilter(&filter);
  std::thread reader([&] { EXPECT_EQ(cursor->RecordGetNext(nxltNoLock, nullptr), 0u); });
  while (!filter.inside) std::this_thread::yield();
  uint32_t count = 0;
  // The refusal must come at once. If this call waited for the session, the line that releases the
  // filter would never be reached and the test would hang.
  EXPECT_EQ(cursor->GetRecordCount(count), 0x2107u);
  // The release has to precede the join, as the reader cannot finish before it. The filter is
  // detached only after the join, when no thread can still be inside it.
  filter.release = true;
  reader.join();
  cursor->SetRecordFilter(nullptr);
}

}  // namespace
}  // namespace nx::server
