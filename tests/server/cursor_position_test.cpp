// Positions of a table cursor beyond plain stepping: record numbers in index and storage
// order (also counted from the end), ranges on an index with the counts they give, and the
// comparison and values of bookmarks.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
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

// The six people, the third deleted after writing: storage order 1, 2, 4, 5, 6; by name Adams
// (4), Baker (2), Cole (6), Miller (1), Turner (5).
const std::vector<Row>& kRows = testing::kPeople;
const std::vector<int32_t> kByName = {4, 2, 6, 1, 5};
const std::vector<int32_t> kStored = {1, 2, 4, 5, 6};

class CursorPositionTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    TableShape shape;
    shape.rows = kRows;
    shape.deleted = {3};
    testing::WriteTable(dir.Sub("People.nx1"), shape);
    ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
    ASSERT_EQ(db->CursorOpen(cursor, "People", "", omReadOnly, smShared, 10000, false), 0u) << LastDetail();
    record = cursor->RecordBufferAlloc();
  }
  int32_t Current() {
    EXPECT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0u) << LastDetail();
    return RowId(record.data());
  }
  // A key of the cursor's index for a record whose Name is aName.
  std::vector<uint8_t> NameKey(const std::string& aName) {
    testing::Row row{0, aName};
    const std::vector<uint8_t> buffer = testing::EncodeRow(cursor->FieldsDescriptor(), row);
    const auto& keys = cursor->IndexPath().bipIndexEngine->KeyEngine();
    std::vector<uint8_t> key(keys.KeyLength());
    EXPECT_EQ(keys.BuildKey(buffer.data(), key.data(), 0, true), 0u);
    return key;
  }
  std::vector<int32_t> Walk() {
    std::vector<int32_t> ids;
    while (cursor->RecordGetNext(nxltNoLock, record.data()) == 0) ids.push_back(RowId(record.data()));
    return ids;
  }
  TnxServerDatabase* db = nullptr;
  TnxServerTableCursor* cursor = nullptr;
  std::vector<uint8_t> record;
};

TEST_F(CursorPositionTest, RecordNumbersInIndexAndStorageOrder) {
  struct Case {
    const char* index;  // "" = no index
    std::vector<int32_t> order;
  };
  const Case cases[] = {{"ByName", kByName}, {"", kStored}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(cursor->SwitchToIndex(c.index, -1, false), 0u);
    EXPECT_TRUE(cursor->RecNoSupported());
    const uint32_t n = static_cast<uint32_t>(c.order.size());
    uint32_t recNo = 99;
    EXPECT_EQ(cursor->RecNoGet(recNo, false), 0x2201u);
    EXPECT_EQ(recNo, 0u);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
      ASSERT_EQ(cursor->RecNoGet(recNo, false), 0u);
      EXPECT_EQ(recNo, i + 1);
      ASSERT_EQ(cursor->RecNoGet(recNo, true), 0u);
      EXPECT_EQ(recNo, n - i);
    }
    for (uint32_t k = 1; k <= n; ++k) {
      ASSERT_EQ(cursor->RecNoSet(k, false), 0u) << k;
      EXPECT_EQ(Current(), c.order[k - 1]) << k;
      ASSERT_EQ(cursor->RecNoSet(k, true), 0u) << k;
      EXPECT_EQ(Current(), c.order[n - k]) << k;
    }
    // From a set position the cursor steps on.
    ASSERT_EQ(cursor->RecNoSet(2, false), 0u);
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    EXPECT_EQ(RowId(record.data()), c.order[2]);
    // Positions outside: after the last record, or before the first when counted backwards.
    EXPECT_EQ(cursor->RecNoSet(n + 1, false), 0x2202u);
    EXPECT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0x2202u);
    EXPECT_EQ(cursor->RecNoSet(0, true), 0x2202u);
    EXPECT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0x2201u);
  }
}

TEST_F(CursorPositionTest, RangesLimitStepsCountsAndRecordNumbers) {
  ASSERT_EQ(cursor->SwitchToIndex("ByName", -1, false), 0u);
  const std::vector<uint8_t> baker = NameKey("Baker");
  const std::vector<uint8_t> miller = NameKey("Miller");
  struct Case {
    bool startExclusive;
    bool endExclusive;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {false, false, {2, 6, 1}},
      {true, false, {6, 1}},
      {false, true, {2, 6}},
      {true, true, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    ASSERT_EQ(cursor->RangeSet(baker.data(), 0, c.startExclusive, miller.data(), 0, c.endExclusive), 0u);
    EXPECT_EQ(Walk(), c.ids);
    const uint32_t n = static_cast<uint32_t>(c.ids.size());
    // Counted by walking the range (and its record numbers), or estimated from the index.
    for (const bool estimate : {false, true}) {
      uint32_t count = 0;
      ASSERT_EQ(cursor->GetRecordCountEx(rcoRangedKeyCount, count, estimate), 0u);
      EXPECT_EQ(count, n) << estimate;
      ASSERT_EQ(cursor->GetRecordCount(count, estimate), 0u);
      EXPECT_EQ(count, n) << estimate;
    }
    uint32_t count = 0;
    ASSERT_EQ(cursor->GetRecordCountEx(rcoTotalKeyCount, count, false), 0u);
    EXPECT_EQ(count, 5u);
    // Record numbers count within the range, from either end.
    for (uint32_t k = 1; k <= n; ++k) {
      ASSERT_EQ(cursor->RecNoSet(k, false), 0u);
      EXPECT_EQ(Current(), c.ids[k - 1]);
      uint32_t recNo = 0;
      ASSERT_EQ(cursor->RecNoGet(recNo, false), 0u);
      EXPECT_EQ(recNo, k);
      ASSERT_EQ(cursor->RecNoGet(recNo, true), 0u);
      EXPECT_EQ(recNo, n - k + 1);
    }
    EXPECT_EQ(cursor->RecNoSet(n + 1, false), 0x2202u);
  }
  // After a reset the whole index counts again.
  ASSERT_EQ(cursor->RangeReset(), 0u);
  EXPECT_EQ(Walk(), kByName);
  uint32_t count = 0;
  ASSERT_EQ(cursor->GetRecordCountEx(rcoRangedKeyCount, count, false), 0u);
  EXPECT_EQ(count, 5u);
}

TEST_F(CursorPositionTest, BookmarksCompareInCursorOrderAndGiveTheirValues) {
  for (const char* index : {"ByName", ""}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(cursor->SwitchToIndex(index, -1, false), 0u);
    const uint32_t size = cursor->BookmarkSize();
    std::vector<std::vector<uint8_t>> marks(4, std::vector<uint8_t>(size));
    ASSERT_EQ(cursor->GetBookmark(marks[0].data(), size), 0u);  // before the first record
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    ASSERT_EQ(cursor->GetBookmark(marks[1].data(), size), 0u);
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    ASSERT_EQ(cursor->GetBookmark(marks[2].data(), size), 0u);
    ASSERT_EQ(cursor->SetToEnd(), 0u);
    ASSERT_EQ(cursor->GetBookmark(marks[3].data(), size), 0u);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        int32_t result = 99;
        ASSERT_EQ(cursor->CompareBookmarks(marks[i].data(), marks[j].data(), size, result), 0u);
        EXPECT_EQ(result, i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
      }

    std::vector<nx::structure::TnxVariant> value;
    ASSERT_EQ(cursor->BookmarkAsVariant(marks[1].data(), size, value), 0u);
    ASSERT_EQ(value.size(), 1u);
    if (*index) {
      EXPECT_EQ(value[0].AsBytesString(), "Adams");
    } else {
      ASSERT_EQ(cursor->RecNoSet(1, false), 0u);
      EXPECT_EQ(static_cast<uint64_t>(value[0].AsInteger()), cursor->IndexPath().RefNr);
    }
    ASSERT_EQ(cursor->BookmarkAsVariant(marks[3].data(), size, value), 0u);
    EXPECT_TRUE(value.empty());
  }
  // Bookmarks of another index do not belong to the cursor's index.
  ASSERT_EQ(cursor->SwitchToIndex("ByName", -1, false), 0u);
  const uint32_t nameSize = cursor->BookmarkSize();
  std::vector<uint8_t> byName(nameSize);
  ASSERT_EQ(cursor->GetBookmark(byName.data(), nameSize), 0u);
  ASSERT_EQ(cursor->SwitchToIndex("", -1, false), 0u);
  int32_t result = 99;
  std::vector<nx::structure::TnxVariant> value;
  EXPECT_EQ(cursor->CompareBookmarks(byName.data(), byName.data(), cursor->BookmarkSize(), result), 0x2725u);
  EXPECT_EQ(result, 99);
  EXPECT_EQ(cursor->BookmarkAsVariant(byName.data(), cursor->BookmarkSize(), value), 0x2725u);
}

// Accepts even IDs; the first record it sees waits until the test opens the gate.
class GatedFilter final : public TnxCursorRecordFilter {
public:
  bool IsActive() const override { return true; }
  bool MatchesBuffer(const uint8_t* aRecord) override {
    if (!waited_) {
      waited_ = true;
      reached_.set_value();
      gate_.get_future().wait();
    }
    return RowId(aRecord) % 2 == 0;
  }
  std::future<void> Reached() { return reached_.get_future(); }
  void Open() { gate_.set_value(); }

private:
  bool waited_ = false;
  std::promise<void> reached_;
  std::promise<void> gate_;
};

TEST_F(CursorPositionTest, AsynchronousCountsAnswerAtOnceOrWalkOnTheirOwnThread) {
  // Stored counters and estimates need no walk: a finished task at once.
  struct Case {
    TnxRecordCountOption option;
    bool range;
    bool estimate;
    uint32_t count;
  };
  const std::vector<uint8_t> cole = NameKey("Cole");
  for (const Case& c : {Case{rcoClientFilteredKeyCount, false, false, 5}, Case{rcoTotalRecordCount, true, false, 5},
                        Case{rcoRangedKeyCount, true, true, 3}}) {
    if (c.range) ASSERT_EQ(cursor->RangeSet(cole.data(), 0, false, nullptr, 0, false), 0u);
    else ASSERT_EQ(cursor->RangeReset(), 0u);
    std::shared_ptr<TnxServerTaskInfo> task;
    ASSERT_EQ(cursor->GetRecordCountExAsync(c.option, task, c.estimate), 0u);
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->ClassName(), "TnxServerDoNothingTaskInfo");
    EXPECT_TRUE(task->Finished());
    EXPECT_EQ(task->Result(), 0u);
    EXPECT_EQ(task->RecordCount(), c.count) << c.option;
  }

  // A filtered count walks on the task's thread, which holds the session lock meanwhile.
  ASSERT_EQ(cursor->RangeReset(), 0u);
  GatedFilter filter;
  std::future<void> reached = filter.Reached();
  cursor->SetRecordFilter(&filter);
  std::shared_ptr<TnxServerTaskInfo> task;
  ASSERT_EQ(cursor->GetRecordCountExAsync(rcoServerFilteredKeyCount, task), 0u);
  ASSERT_NE(task, nullptr);
  EXPECT_STREQ(task->ClassName(), "TnxServerGetRecCountTaskInfo");
  reached.wait();
  EXPECT_FALSE(task->Finished());
  uint32_t count = 0;
  EXPECT_EQ(cursor->GetRecordCount(count), 0x2107u);
  filter.Open();
  ASSERT_TRUE(task->WaitFor(10000));
  EXPECT_EQ(task->Result(), 0u);
  EXPECT_EQ(task->RecordCount(), 3u);  // 2, 4 and 6
  // The cursor is usable again and stands where it stood.
  EXPECT_EQ(cursor->RecordGet(nxltNoLock, record.data()), 0x2201u);
  cursor->SetRecordFilter(nullptr);
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 5u);
}

}  // namespace
}  // namespace nx::server
