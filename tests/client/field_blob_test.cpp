// BLOB fields over a fake BLOB source: chunked reads, the stale-number retry, failures naming
// the field, and the texts of memos, wide memos and binary BLOBs.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <map>

#include "client/nxdbFieldBlob.h"
#include "engine/errors/nxllException.h"
#include "field_support.h"

using namespace nx::structure;
using namespace fieldtest;
using nx::errors::EnxDatabaseError;
using nxdb::TnxResult;

namespace {

// A cursor stand-in: BLOBs by number, answers queued per operation, a log of the reads.
class FakeBlobs : public nxdb::InxFieldBlobSource {
public:
  // One logged BlobRead call. The defaulted equality lets a test compare the whole log, order
  // included, with a list of expected requests.
  struct Read {
    int32_t field;
    uint64_t blobNr;
    uint32_t offset, length;
    bool operator==(const Read&) const = default;
  };

  // Keyed by BLOB number and looked up with at(), so a request for a number that a test did not
  // enter throws instead of passing as an empty BLOB.
  std::map<uint64_t, std::string> blobs;
  std::map<uint64_t, uint32_t> reportedLengths;  // lengths that differ from the contents
  std::deque<TnxResult> lengthAnswers;           // answered before any real length
  std::deque<TnxResult> readAnswers;             // answered before any real read
  TnxResult refetchAnswer = 0;
  // Borrowed, not owned: it must point to a living record whenever refetchAnswer is 0, since
  // RecordRefetch hands out its bytes.
  Bytes* refetchRecord = nullptr;
  int refetches = 0;
  std::vector<Read> reads;

  TnxResult BlobGetLength(int32_t, uint64_t aBlobNr, uint32_t& aLength) override {
    // A queued answer returns before aLength is written, so the caller gets a code and no length.
    if (!lengthAnswers.empty()) return Pop(lengthAnswers);
    auto reported = reportedLengths.find(aBlobNr);
    aLength = reported != reportedLengths.end() ? reported->second : static_cast<uint32_t>(blobs.at(aBlobNr).size());
    return 0;
  }
  TnxResult BlobRead(int32_t aFieldNo, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::string& aOut) override {
    // Logged before the queued answers are consulted, so a failed read shows up in the log too.
    reads.push_back({aFieldNo, aBlobNr, aOffset, aLen});
    if (!readAnswers.empty()) {
      aOut += "partial";  // a failing read may leave bytes behind
      return Pop(readAnswers);
    }
    const std::string& blob = blobs.at(aBlobNr);
    // substr throws for a start beyond the end, hence the test. It also clips the count, so a read
    // across the end appends what is there and still returns 0.
    if (aOffset < blob.size()) aOut += blob.substr(aOffset, aLen);
    return 0;
  }
  TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) override {
    ++refetches;
    if (refetchAnswer != 0) return refetchAnswer;
    aRecord = refetchRecord->data();
    aLength = refetchRecord->size();
    return 0;
  }

private:
  static TnxResult Pop(std::deque<TnxResult>& aQueue) {
    TnxResult result = aQueue.front();
    aQueue.pop_front();
    return result;
  }
};

// Id Int32 @0, Body (aType) @4 holding BLOB number aBlobNr; bitmap at 12, record length 16.
struct BlobTable {
  // The fields are given the addresses of blobs and dataSet. Being declared last, they are
  // destroyed first, while both still exist.
  TestTable table;
  FakeBlobs blobs;
  TestDataSet dataSet;
  std::vector<std::unique_ptr<nxdb::TnxField>> fields;

  explicit BlobTable(TnxFieldType aType, uint64_t aBlobNr, uint32_t aStorageCodePage = 0, uint32_t aAnsi = 1252) {
    table.Add("Id", nxtInt32, 10);
    table.Add("Body", aType)->SetStorageCodePage(aStorageCodePage);
    table.Finish();
    // Four bytes of Id and eight of Body put the bitmap at 12. The Put calls below and RecordWith
    // rely on Body starting at 4, so a changed layout is reported here first.
    EXPECT_EQ(table.record.size(), 16u);
    table.Put(0, LE<int32_t>(1));
    table.Put(4, LE<uint64_t>(aBlobNr));
    fields = table.Fields(TestSettings(".", aAnsi), &blobs, &dataSet);
  }
  nxdb::TnxField& Body() { return *fields.at(1); }
  // A copy of the record whose Body holds aBlobNr, as a refetch gives it.
  Bytes RecordWith(uint64_t aBlobNr) {
    // Works on a copy: table.record keeps the old number, as a record does that was read before
    // the BLOB was replaced.
    Bytes record = table.record;
    std::memcpy(record.data() + 4, &aBlobNr, sizeof aBlobNr);
    return record;
  }
};

// Cycles through 26 characters from aFirst. Because 26 does not divide 524,288, the second chunk
// of a text from 'a' starts with 'y', so a repeated or misplaced chunk changes the result.
std::string Pattern(std::size_t aLength, char aFirst) {
  std::string text(aLength, ' ');
  for (std::size_t i = 0; i < aLength; ++i) text[i] = static_cast<char>(aFirst + i % 26);
  return text;
}

}  // namespace

TEST(FieldBlobs, ReadsInChunksOfAtMost524288Bytes) {
  BlobTable t(nxtBlob, 5);
  t.blobs.blobs[5] = Pattern(1'200'000, 'a');
  EXPECT_EQ(t.Body().AsString(), t.blobs.blobs[5]);
  // The last request asks only for what is left: 1,200,000 - 1,048,576 = 151,424. The leading 1 is
  // the field number of Body, counted from 0.
  const std::vector<FakeBlobs::Read> expected = {
      {1, 5, 0, 524'288}, {1, 5, 524'288, 524'288}, {1, 5, 1'048'576, 151'424}};
  EXPECT_EQ(t.blobs.reads, expected);
}

TEST(FieldBlobs, AShortChunkEndsTheRead) {
  BlobTable t(nxtBlob, 5);
  t.blobs.blobs[5] = Pattern(500'000, 'a');
  // The first request asks for 524,288 bytes and gets 500,000. That shortfall ends the read, with
  // no second request for the 75,712 bytes still promised by the reported length.
  t.blobs.reportedLengths[5] = 600'000;
  EXPECT_EQ(t.Body().AsString(), t.blobs.blobs[5]);
  EXPECT_EQ(t.blobs.reads.size(), 1u);

  auto stream = t.Body().CreateBlobStream();
  std::string out;
  // Ten bytes before the real end: of the 100 requested only ten arrive, and the position advances
  // by the bytes received.
  stream->Seek(499'990);
  EXPECT_EQ(stream->Read(out, 100), 10u);
  EXPECT_EQ(out, t.blobs.blobs[5].substr(499'990));
  EXPECT_EQ(stream->Position(), 500'000u);
}

TEST(FieldBlobs, StaleNumberCodesFetchTheRecordAndReadTheNewBlob) {
  for (TnxResult code : {15409u, 15416u, 15492u, 15493u, 0x2301u, 0x23FFu}) {
    BlobTable t(nxtBlob, 5);
    t.blobs.blobs[5] = "old";
    // Its 16 bytes against the three of "old" show that the length is requested again for the new
    // number. An exact text also shows that the "partial" bytes of the failed read are dropped.
    t.blobs.blobs[8] = "the new contents";
    Bytes fresh = t.RecordWith(8);
    t.blobs.refetchRecord = &fresh;
    t.blobs.readAnswers = {code};
    EXPECT_EQ(t.Body().AsString(), "the new contents") << code;
    EXPECT_EQ(t.blobs.refetches, 1) << code;
    ASSERT_FALSE(t.blobs.reads.empty());
    EXPECT_EQ(t.blobs.reads.front().blobNr, 5u);
    EXPECT_EQ(t.blobs.reads.back(), (FakeBlobs::Read{1, 8, 0, 16})) << code;
  }
  // The same when the length request meets the stale number.
  BlobTable t(nxtBlob, 5);
  // Number 5 has no entry here, so the test passes only if nothing but the queued length answer is
  // requested for it.
  t.blobs.blobs[9] = "nine";
  Bytes fresh = t.RecordWith(9);
  t.blobs.refetchRecord = &fresh;
  t.blobs.lengthAnswers = {15493};
  EXPECT_EQ(t.Body().AsString(), "nine");
}

TEST(FieldBlobs, StaleNumberOutcomes) {
  // A record deleted meanwhile reads as empty; a BLOB number 0 after the fetch as well.
  {
    BlobTable t(nxtBlob, 5);
    t.blobs.blobs[5] = "old";
    // With a nonzero answer no record is handed out, so refetchRecord can stay null. This code
    // means empty text, while 0x2205 below is raised.
    t.blobs.refetchAnswer = 0x2204;
    t.blobs.readAnswers = {15492};
    EXPECT_EQ(t.Body().AsString(), "");
  }
  {
    BlobTable t(nxtBlob, 5);
    t.blobs.blobs[5] = "old";
    Bytes fresh = t.RecordWith(0);
    t.blobs.refetchRecord = &fresh;
    t.blobs.readAnswers = {15492};
    EXPECT_EQ(t.Body().AsString(), "");
  }
  // An unchanged number raises the read's code; a failing fetch raises the fetch's code.
  struct Case {
    TnxResult refetch;
    uint64_t newNumber;
    TnxResult raised;
  } cases[] = {{0, 5, 15492}, {0x2205, 0, 0x2205}};
  for (const Case& c : cases) {
    BlobTable t(nxtBlob, 5);
    t.blobs.blobs[5] = "old";
    Bytes fresh = t.RecordWith(c.newNumber);
    t.blobs.refetchRecord = &fresh;
    t.blobs.refetchAnswer = c.refetch;
    t.blobs.readAnswers = {15492};
    try {
      t.Body().AsString();
      // Without this a call that does not throw would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EnxDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), c.raised);
      EXPECT_NE(std::string(e.what()).find("nxTable1 (FieldName: Body)"), std::string::npos) << e.what();
    }
  }
}

TEST(FieldBlobs, ANumberThatKeepsChangingEndsInAnError) {
  // Every read is stale and every fetch gives the other of two BLOB numbers.
  class FlippingBlobs : public FakeBlobs {
  public:
    Bytes records[2];
    TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) override {
      // The field starts at 5 and the fetches give 6, 5, 6 and so on. The number is new each time,
      // so the ending for an unchanged number does not apply.
      const Bytes& record = records[refetches++ % 2];
      aRecord = record.data();
      aLength = record.size();
      return 0;
    }
  };
  BlobTable t(nxtBlob, 5);
  FlippingBlobs flipping;
  flipping.records[0] = t.RecordWith(6);
  flipping.records[1] = t.RecordWith(5);
  flipping.blobs = {{5, "five"}, {6, "six"}};
  flipping.readAnswers = std::deque<TnxResult>(100, 15493);
  auto fields = t.table.Fields(TestSettings(), &flipping, &t.dataSet);
  EXPECT_THROW(fields[1]->AsString(), EnxDatabaseError);
  EXPECT_GT(flipping.refetches, 1);
  // After 100 fetches the queue would be empty and the next read would return "five". Staying
  // below 100 shows that the field gave up by itself.
  EXPECT_LT(flipping.refetches, 100);
}

TEST(FieldBlobs, OtherFailuresRaiseNamingTheField) {
  BlobTable t(nxtBlobMemo, 5);
  t.blobs.blobs[5] = "text";
  // This is 15490, just below the stale codes 15492 and 15493, yet it must be raised without a
  // fetch.
  t.blobs.readAnswers = {0x3C82};
  try {
    t.Body().AsString();
    ADD_FAILURE() << "no error";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 0x3C82u);
    EXPECT_EQ(t.blobs.refetches, 0);
    EXPECT_NE(std::string(e.what()).find("nxTable1 (FieldName: Body)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("BLOB size exceeds maximum size."), std::string::npos) << e.what();
  }
}

TEST(FieldBlobs, OnlyBlobFieldsHaveStreams) {
  BlobTable t(nxtBlob, 5);
  try {
    t.fields[0]->BlobBytes();
    ADD_FAILURE() << "no error";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 0x2A01u);
    EXPECT_NE(std::string(e.what()).find("Field is not a BLOB."), std::string::npos) << e.what();
  }
  EXPECT_THROW(t.fields[0]->CreateBlobStream(), EnxDatabaseError);
}

TEST(FieldBlobs, NoBlobNoRecordNoReads) {
  BlobTable zero(nxtBlobMemo, 0);  // BLOB number 0 counts as NULL
  EXPECT_EQ(zero.Body().AsString(), "");
  EXPECT_TRUE(zero.blobs.reads.empty());

  BlobTable unbound(nxtBlobMemo, 5);
  unbound.blobs.blobs[5] = "text";
  // Takes the record away. Creating a stream still succeeds, but it is unopened and has size 0.
  unbound.Body().Bind(nullptr, 0);
  auto stream = unbound.Body().CreateBlobStream();
  EXPECT_FALSE(stream->Opened());
  std::string out;
  EXPECT_EQ(stream->Read(out, 10), 0u);
  EXPECT_EQ(stream->Size(), 0u);
  EXPECT_TRUE(unbound.blobs.reads.empty());

  // A BLOB field without a BLOB source cannot read.
  TestTable table;
  table.Add("Body", nxtBlob);
  table.Finish();
  // A nonzero number is needed: 0 counts as NULL and would give empty text without needing a
  // source.
  table.Put(0, LE<uint64_t>(5));
  auto fields = table.Fields();
  try {
    fields[0]->AsString();
    ADD_FAILURE() << "no error";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 0x2A04u);
  }
}

TEST(FieldBlobs, TextsOfMemosWideMemosAndBinaryBlobs) {
  struct Case {
    TnxFieldType type;
    uint32_t storage, ansi;
    // Values with zero bytes pass an explicit length, or the string would end at the first zero.
    // In the nxtBlob row five bytes become eight of UTF-8, as 0x80 gives three and 0xFF two; its
    // storage code page 1251 is ignored.
    std::string bytes;
    std::string text;
  } cases[] = {
      {nxtBlobMemo, 1251, 1252, "\xCF\xF0\xE8", "\u041F\u0440\u0438"},  // storage code page wins
      {nxtBlobMemo, 0, 1252, "\x80 caf\xE9\r\n", "\u20AC caf\u00E9\r\n"},
      {nxtBlobMemo, 0, 1251, "\xCF", "\u041F"},
      {nxtBlob, 1251, 1252, std::string("\x01\x80\xFF\x00z", 5), std::string("\x01\u20AC\u00FF\0z", 8)},
      {nxtBlobGraphic, 0, 1252, "GIF\xE9", "GIF\u00E9"},
      {nxtBlobWideMemo, 0, 1252, std::string("A\0\x3D\xD8\x00\xDE\x28\x20", 8), "A\U0001F600\u2028"},
      {nxtBlobWideMemo, 0, 1252, std::string("A\0B", 3), "AB"},  // odd count: high byte 0
      {nxtBlobWideMemo, 0, 1252, std::string("\x3D\xD8x\0", 4), "\uFFFDx"},  // lone surrogate
      {nxtBlobMemo, 0, 1252, "", ""},
  };
  for (const Case& c : cases) {
    BlobTable t(c.type, 3, c.storage, c.ansi);
    t.blobs.blobs[3] = c.bytes;
    EXPECT_EQ(t.Body().AsString(), c.text) << nxFieldTypeIdentifier(c.type) << " " << c.storage;
  }
}

TEST(FieldBlobs, UndecodableMemoRaisesTheOperatingSystemError) {
  // The storage code page 12345 takes precedence over the ANSI default 1252, so decoding fails
  // instead of falling back.
  BlobTable t(nxtBlobMemo, 3, 12345);
  t.blobs.blobs[3] = "text";
  try {
    t.Body().AsString();
    ADD_FAILURE() << "no error";
  } catch (const nx::errors::EnxServerOSException& e) {
    // The exception carries two codes: the database error here and the operating system's own in
    // OSError.
    EXPECT_EQ(e.ErrorCode(), 0x2B27u);
    EXPECT_EQ(e.OSError(), EINVAL);
    EXPECT_NE(e.ProcessedErrorString().find("nxStringToWideString/MultiByteToWideChar/1"), std::string::npos)
        << e.what();
  }
}
