// BLOBs read through cursors: the handler a cursor gets, lengths and ranges, the stored value
// before pending changes, links to BLOBs of other tables, and BLOBs inside batches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrBlobLinkHandler.h"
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

// A text of aLength characters that differs from position to position.
std::string Text(size_t aLength, char aFirst) {
  // The step of 7 has no common factor with 26, so 26 neighbouring characters are all different,
  // and i / 26 shifts each following run by one. From 'a', positions 0, 1 and 26 give 'a', 'h' and
  // 'b'. A read from a wrong offset therefore shows up as wrong text.
  std::string text;
  for (size_t i = 0; i < aLength; ++i) text.push_back(static_cast<char>(aFirst + (i * 7 + i / 26) % 26));
  return text;
}

// Rows 1..4 with memos of 5 characters, none, 5000 characters and 11 characters.
const std::vector<Row> kRows = {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}};
// Indexed by row ID minus one. The last memo starts at 'k' and runs past 'z' to byte values 128
// and 130, so bytes outside ASCII are compared too.
const std::vector<std::string> kMemos = {"hello", "", Text(5000, 'a'), Text(11, 'k')};

TableShape MemoTable() {
  TableShape shape;
  shape.rows = kRows;
  shape.memo = [](testkit::SegmentedBlobWriter& aBlobs, const Row& aRow) -> int64_t {
    const std::string& memo = kMemos[static_cast<size_t>(aRow.id - 1)];
    // An empty memo adds no BLOB. Its 0 becomes a null field, which the batch test checks for row
    // 2.
    return memo.empty() ? 0 : aBlobs.Add(memo);
  };
  return shape;
}

std::string AsText(const std::vector<uint8_t>& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

class BlobReadTest : public ServerTest {
protected:
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failed open
  // the caller may get nullptr.
  TnxServerTableCursor* Open(TnxServerDatabase* aDb, const std::string& aName) {
    TnxServerTableCursor* cursor = nullptr;
    EXPECT_EQ(aDb->CursorOpen(cursor, aName, "", omReadOnly, smShared, 10000, false), 0u) << LastDetail();
    return cursor;
  }
  // The memo field's BLOB number of the current record, 0 when the field is null.
  static int64_t MemoNumber(TnxServerTableCursor& aCursor, const std::vector<uint8_t>& aRecord) {
    const auto& fields = aCursor.FieldsDescriptor();
    // The null flag is checked before the field's bytes are taken as a number. The copy by memcpy
    // works at whatever offset the field has in the record.
    if (fields.IsRecordFieldNull(2, aRecord.data())) return 0;
    int64_t number = 0;
    std::memcpy(&number, aRecord.data() + fields.FieldDescriptor(2)->Offset(), 8);
    return number;
  }
};

TEST_F(BlobReadTest, MemosReadWholeAndInRangesThroughEitherHandler) {
  testing::WriteTable(dir.Sub("Notes.nx1"), MemoTable());
  struct Case {
    uint32_t clientVersion;
    std::string handler;
    TnxResult readOrg;  // the answer when the stored value before pending changes is asked
  };
  // The client version passed when the session opens decides which handler its cursors get, so
  // each case opens a session of its own instead of using the fixture's.
  const Case cases[] = {{kEngineVersion, "TnxCachingBlobHandler", 0}, {10000, "TnxPassthroughBlobHandler", 0x3001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    TnxServerSession* own = nullptr;
    ASSERT_EQ(engine->SessionOpenEx(own, "", "", "direct", 10000, c.clientVersion), 0u);
    TnxServerDatabase* db = nullptr;
    ASSERT_EQ(own->DatabaseOpen(db, "Path", dir.Path(), nullptr, omReadWrite, smShared, 10000), 0u);
    TnxServerTableCursor* cursor = Open(db, "Notes");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->BlobHandlerClassName(), c.handler);
    ASSERT_EQ(cursor->SwitchToIndex("", -1, false), 0u);

    std::vector<uint8_t> record = cursor->RecordBufferAlloc();
    // The loop ends on any nonzero result, also on an error. The count compared after it proves
    // that all four rows were seen.
    size_t rows = 0;
    while (cursor->RecordGetNext(nxltNoLock, record.data()) == 0) {
      ++rows;
      // The expected memo is found by the ID in the record, so the check does not depend on the
      // order in which rows arrive.
      const std::string& memo = kMemos[static_cast<size_t>(RowId(record.data()) - 1)];
      const int64_t number = MemoNumber(*cursor, record);
      ASSERT_EQ(number == 0, memo.empty());
      if (number == 0) continue;
      uint32_t length = 0;
      ASSERT_EQ(cursor->BlobGetLength(2, number, length), 0u) << LastDetail();
      EXPECT_EQ(length, memo.size());
      std::vector<uint8_t> bytes;
      ASSERT_EQ(cursor->BlobRead(2, number, 0, length, bytes), 0u);
      EXPECT_EQ(AsText(bytes), memo);
      // Reads append, and stop at the end of the BLOB.
      ASSERT_EQ(cursor->BlobRead(2, number, 3, 4000, bytes), 0u);
      // The buffer still holds the whole memo from the read before. For "hello", offset 3 adds
      // "lo" and gives "hellolo"; for the long memo the full 4000 characters are added.
      EXPECT_EQ(AsText(bytes), memo + memo.substr(3, 4000));
      bytes.clear();
      // Starting exactly at the end is a valid read of nothing, not an error.
      ASSERT_EQ(cursor->BlobRead(2, number, length, 10, bytes), 0u);
      EXPECT_TRUE(bytes.empty());

      EXPECT_EQ(cursor->BlobGetLength(2, number, length, true), c.readOrg);
      if (c.readOrg != 0) {
        EXPECT_EQ(LastDetail(), "BlobGetLength with aReadOld = True is not supported by " + c.handler);
        EXPECT_EQ(cursor->BlobRead(2, number, 0, 1, bytes, true), c.readOrg);
        EXPECT_EQ(LastDetail(), "BlobRead with aReadOld = True is not supported by " + c.handler);
      }
    }
    EXPECT_EQ(rows, kRows.size());
    // A number that names no BLOB is the engine's error, answered as a code.
    uint32_t length = 0;
    EXPECT_NE(cursor->BlobGetLength(2, 0x7FFF000000000001LL, length), 0u);
    delete own;
  }
}

TEST_F(BlobReadTest, LinkedBlobsAreReadFromTheirTableThroughOneKeptCursor) {
  // The source table's BLOB numbers, in row order.
  std::vector<int64_t> sourceNumbers;
  TableShape source = MemoTable();
  // Replaces the shape's memo function with one that also records each number. The 0 of the empty
  // memo is kept as well, so that index and row ID stay in step.
  source.memo = [&](testkit::SegmentedBlobWriter& aBlobs, const Row& aRow) -> int64_t {
    const std::string& memo = kMemos[static_cast<size_t>(aRow.id - 1)];
    sourceNumbers.push_back(memo.empty() ? 0 : aBlobs.Add(memo));
    return sourceNumbers.back();
  };
  // Must come before the linking table is written, because writing the source fills sourceNumbers,
  // which the links below look up.
  testing::WriteTable(dir.Sub("Source.nx1"), source);
  TableShape linking;
  linking.rows = {{1, "X"}, {2, "Y"}};
  linking.memo = [&](testkit::SegmentedBlobWriter& aBlobs, const Row& aRow) -> int64_t {
    // Row 1 links to the source's long memo, row 2 to its first one.
    return aBlobs.AddLink("Source", sourceNumbers[aRow.id == 1 ? 2 : 0]);
  };
  testing::WriteTable(dir.Sub("Linking.nx1"), linking);

  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  TnxServerTableCursor* cursor = Open(db, "Linking");
  ASSERT_EQ(cursor->SwitchToIndex("", -1, false), 0u);
  std::vector<uint8_t> record = cursor->RecordBufferAlloc();
  // Rows 1 and 2 in turn. Length and content must be those of the BLOB linked to, 5000 and 5
  // characters, although the number comes from the linking record.
  for (const std::string& expected : {kMemos[2], kMemos[0]}) {
    ASSERT_EQ(cursor->RecordGetNext(nxltNoLock, record.data()), 0u);
    const int64_t number = MemoNumber(*cursor, record);
    uint32_t length = 0;
    ASSERT_EQ(cursor->BlobGetLength(2, number, length), 0u) << LastDetail();
    EXPECT_EQ(length, expected.size());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(cursor->BlobRead(2, number, 1, 100, bytes), 0u);
    // From offset 1 the long memo gives 100 characters, while "hello" stops early with "ello".
    EXPECT_EQ(AsText(bytes), expected.substr(1, 100));
  }
  // Both rows link to the same table, so their four BLOB calls share one link cursor.
  EXPECT_EQ(db->BlobLinkHandler()->CursorCount(), 1u);
  // The linked table stays open while the database keeps its link cursor.
  EXPECT_EQ(engine->TableCount(), 2u);
}

TEST_F(BlobReadTest, BatchCarriesBlobsBehindTheirRecords) {
  testing::WriteTable(dir.Sub("Notes.nx1"), MemoTable());
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  TnxServerTableCursor* cursor = Open(db, "Notes");
  ASSERT_EQ(cursor->SwitchToIndex("", -1, false), 0u);
  std::vector<uint8_t> stream;
  // The largest possible record count lets the batch run to the end of the table.
  ASSERT_EQ(cursor->RecordGetBatch(0xFFFFFFFF, nxBatchOption(gboBlobs), stream, 0, true), 0u);
  auto word = [&](size_t aAt) {
    uint32_t v = 0;
    std::memcpy(&v, stream.data() + aAt, 4);
    return v;
  };
  // The stream starts with a result word, here the code for having passed the last record, and
  // then the number of records. The entries follow from byte 8.
  EXPECT_EQ(word(0), 0x2202u);
  ASSERT_EQ(word(4), kRows.size());
  const auto& fields = cursor->FieldsDescriptor();
  const uint32_t recordLength = cursor->RecordLength();
  const int32_t memoOffset = fields.FieldDescriptor(2)->Offset();
  size_t at = 8;
  for (size_t i = 0; i < kRows.size(); ++i) {
    // An entry's length word counts the bytes behind it: the record and, if the memo is not null,
    // a length word and the BLOB's bytes.
    const uint32_t entry = word(at);
    const uint8_t* record = stream.data() + at + 4;
    const std::string& memo = kMemos[static_cast<size_t>(RowId(record) - 1)];
    if (memo.empty()) {
      EXPECT_TRUE(fields.IsRecordFieldNull(2, record));
      EXPECT_EQ(entry, recordLength);
    } else {
      // The field holds the stream offset of the BLOB's length word.
      int64_t offset = 0;
      std::memcpy(&offset, record + memoOffset, 8);
      // The offset counts from the start of the stream, not of the record. In the first entry, at
      // byte 8, it is 12 plus the record length.
      EXPECT_EQ(offset, static_cast<int64_t>(at + 4 + recordLength));
      EXPECT_EQ(word(static_cast<size_t>(offset)), memo.size());
      EXPECT_EQ(std::string(stream.begin() + offset + 4, stream.begin() + offset + 4 + memo.size()), memo);
      // For "hello" the entry is 9 bytes longer than the record: 4 for the length word and 5 for
      // the text.
      EXPECT_EQ(entry, recordLength + 4 + memo.size());
    }
    at += 4 + entry;
  }
  // One more word of 4 bytes closes the stream behind the last entry.
  EXPECT_EQ(stream.size(), at + 4);
}

}  // namespace
}  // namespace nx::server
