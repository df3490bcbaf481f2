// The simple BLOB engine: chains of "NXBH" blocks built by hand and by the table writer, the
// skip and copy rules at offsets that are multiples of the payload, the high half of BLOB
// numbers, file BLOBs, links and damaged chains.
#include <gtest/gtest.h>

#include <random>

#include "blob_test_support.h"
#include "testkit/blob_writer.h"

namespace blob_test {
namespace {

// Exercises an engine that finds a byte range by walking linked blocks: it passes over whole
// payloads up to the offset, then copies until the requested length or the end of the BLOB is
// reached. Block writes the header fields one by one, so a test can form broken chains, while
// SimpleBlobWriter supplies regular chains, links and file BLOBs. Blocks have to be in the table
// before Open saves it, because the engine reads the saved file. A BLOB is named by the number of
// its first block, which also gives the total length.
constexpr int32_t kBlobId = 8;

class SimpleBlobTest : public BlobFileTest {
protected:
  TnxBaseBlobEngine& Open(testkit::TableWriter& aTable) {
    files_ = std::make_unique<OpenedFiles>(std::vector<std::string>{Save(aTable)});
    descriptor_ = SimpleBlobDescriptor(kBlobId);
    engine_ = TnxBaseBlobEngine::CreateEngine(descriptor_.get(), files_->List());
    return *engine_;
  }
  // A hand-built block: kind, next, length, payload, then aData at 27.
  static uint32_t Block(testkit::TableWriter& aTable, uint8_t aKind, uint32_t aNext, uint32_t aLength,
                        uint16_t aPayload, std::string_view aData) {
    // The fields follow each other without gaps: kind at 16, next at 17, length at 21, payload at
    // 25 and data at 27. Nothing compares aPayload with the size of aData, so a block can claim
    // more bytes than it was given.
    const uint32_t n = aTable.AppendBlock("NXBH", kBlobId);
    aTable.Put8(n, 16, aKind);
    aTable.Put32(n, 17, aNext);
    aTable.Put32(n, 21, aLength);
    aTable.Put16(n, 25, aPayload);
    aTable.PutBytes(n, 27, std::span(reinterpret_cast<const uint8_t*>(aData.data()), aData.size()));
    return n;
  }

  // The engine is declared last so that it is destroyed first, before the descriptor and files it
  // was created from.
  std::unique_ptr<OpenedFiles> files_;
  std::unique_ptr<nx::structure::TnxBaseBlobDescriptor> descriptor_;
  std::unique_ptr<TnxBaseBlobEngine> engine_;
};

TEST_F(SimpleBlobTest, HandBuiltChainSkipsAndCopiesByPayload) {
  testkit::TableWriter table;
  // Blocks are appended in order: the chain is first -> first + 1 -> first + 2.
  const uint32_t first = table.UsedBlocks();
  // Only the first block states the total of 25; the later ones carry 0 there.
  Block(table, 0, first + 1, 25, 10, "ABCDEFGHIJ");
  Block(table, 0, first + 2, 0, 10, "KLMNOPQRST");
  // 0xFFFFFFFF ends the chain. The payload is still 10 although only 25 - 20 = 5 bytes belong to
  // the BLOB, so the end has to come from the total length.
  Block(table, 0, 0xFFFFFFFF, 0, 10, "UVWXY");
  auto& engine = Open(table);

  uint32_t length = 0;
  EXPECT_EQ(engine.GetBlobLength(first, {}, length), 0u);
  EXPECT_EQ(length, 25u);
  // Offset 19 with length 3 shows both steps: one block is skipped, "T" is the last byte of the
  // second, and "UV" comes from the third.
  const struct {
    uint32_t offset, length;
    const char* expected;
  } cases[] = {
      {0, 100, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {0, 10, "ABCDEFGHIJ"},
      {10, 5, "KLMNO"},   // a multiple of the payload: continues at the next block's start
      {20, 100, "UVWXY"},
      {9, 2, "JK"},
      {19, 3, "TUV"},
      {11, 0, ""},
      {25, 10, ""},       // at the end
      {40, 10, ""},       // past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const auto got = ReadRange(engine, first, c.offset, c.length);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), c.expected);
  }
  // The high half of the number is not used.
  const int64_t high = static_cast<int64_t>((uint64_t{0xABCD1234} << 32) | first);
  EXPECT_EQ(ReadRange(engine, high, 18, 4).bytes, Bytes("STUV"));
  EXPECT_EQ(engine.GetBlobLength(high, {}, length), 0u);
  EXPECT_EQ(length, 25u);
}

TEST_F(SimpleBlobTest, WrittenChainsReadBackAtAnyRange) {
  testkit::TableWriter table;
  testkit::SimpleBlobWriter full(table, kBlobId);
  testkit::SimpleBlobWriter small(table, kBlobId, 16);
  const uint32_t p = full.Payload();
  // The 27 bytes are the block header, so a full block carries whatever the usable size leaves
  // after it.
  ASSERT_EQ(p, table.Usable() - 27);
  struct Stored {
    std::vector<uint8_t> data;
    int64_t number;
    uint32_t payload;
  };
  std::vector<Stored> stored;
  uint32_t seed = 0;
  // The sizes lie around one payload, and 3 * p fills its last block completely, so the BLOB ends
  // exactly where a next block would start.
  for (size_t size : {size_t{0}, size_t{1}, size_t{p - 1}, size_t{p}, size_t{p + 1}, size_t{3 * p}, size_t{2100000}}) {
    auto data = Pattern(size, ++seed);
    stored.push_back({data, full.Add(data), p});
  }
  // A payload of 16 makes long chains out of little data: 500 bytes need 32 blocks, the last
  // holding 4.
  for (size_t size : {size_t{16}, size_t{17}, size_t{500}}) {
    auto data = Pattern(size, ++seed);
    stored.push_back({data, small.Add(data), 16});
  }
  auto& engine = Open(table);

  std::mt19937 random(7);
  for (const auto& s : stored) {
    SCOPED_TRACE(s.data.size());
    uint32_t length = 1;
    EXPECT_EQ(engine.GetBlobLength(s.number, {}, length), 0u);
    EXPECT_EQ(length, s.data.size());
    EXPECT_EQ(ReadRange(engine, s.number, 0, 0xFFFFFFFF).bytes, s.data);
    std::vector<uint32_t> offsets;
    // These are the block starts and the byte after each. For short BLOBs many of them lie past
    // the end, where an empty result is expected.
    for (uint32_t k = 0; k <= 4; ++k) offsets.insert(offsets.end(), {k * s.payload, k * s.payload + 1});
    for (int k = 0; k < 30; ++k) offsets.push_back(static_cast<uint32_t>(random() % (s.data.size() + 5)));
    for (uint32_t offset : offsets)
      for (uint32_t len : {1u, s.payload, s.payload + 3, 70000u}) {
        const auto got = ReadRange(engine, s.number, offset, len);
        ASSERT_EQ(got.bytes, Slice(s.data, offset, len)) << "offset " << offset << " length " << len;
      }
  }
}

TEST_F(SimpleBlobTest, BlockErrorsNameFileAndNumber) {
  testkit::TableWriter table;
  const uint32_t first = table.UsedBlocks();
  Block(table, 0, 0, 30, 10, "0123456789");                       // links to block 0
  // 30 bytes at 10 per block need three blocks, but the chain stops after the first.
  const uint32_t endsEarly = Block(table, 0, 0xFFFFFFFF, 30, 10, "0123456789");
  const uint32_t noPayload = Block(table, 0, 0xFFFFFFFF, 30, 0, "");
  const uint32_t hugePayload = Block(table, 0, 0xFFFFFFFF, 30, 5000, "");
  const uint32_t tooLong = Block(table, 0, 0xFFFFFFFF, 0x7FFFFFFF, 10, "");  // more blocks than the file has
  const uint32_t cycle = table.UsedBlocks();
  Block(table, 0, cycle, 200, 10, "0123456789");  // names itself as next, for more bytes than the file has
  const uint32_t outside = Block(table, 0, 900, 30, 10, "0123456789");
  // The block itself takes the number UsedBlocks(), so its successor is one higher. That successor
  // has a payload of 12 instead of 10, which would upset the skip arithmetic.
  const uint32_t changing = Block(table, 0, table.UsedBlocks() + 1, 30, 10, "0123456789");
  Block(table, 0, 0xFFFFFFFF, 0, 12, "0123456789AB");
  const uint32_t link = Block(table, 2, 0xFFFFFFFF, 0, 0, "");
  const uint32_t foreign = table.AppendBlock("NXHD", kBlobId);
  auto& engine = Open(table);

  std::string message;
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, 0, 0, 10); }, &message), 0x272Eu);
  EXPECT_EQ(message, "Number is not a valid Ostrabase BLOB number [" + files_->Access().File().FileName() + ", (0)]");
  // The low half is 0, so this is BLOB number 0 again despite the nonzero high half.
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, int64_t{1} << 32, 0, 10); }), 0x272Eu);
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, 500, 0, 10); }, &message), 0x3C31u);
  EXPECT_EQ(message, "Block number is either < 0, or >= number of blocks in file [" +
                         files_->Access().File().FileName() + ", block 500]");
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, foreign, 0, 10); }, &message), 0x2E78u);
  EXPECT_EQ(message, "Block just read from file is not a valid BLOB data block [" +
                         files_->Access().File().FileName() + ", " + std::to_string(foreign) + "]");

  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, first, 0, 100); }), 0x272Eu);      // next link 0
  // Offset 15 lies in the second block, so the bad link is met while skipping, before any byte is
  // copied.
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, outside, 15, 5); }), 0x3C31u);
  // endsEarly and changing appear with two offsets each: at 0 the damage is met while copying, at
  // 12 and 11 while skipping to the second block.
  const struct {
    uint32_t number, offset;
  } damaged[] = {{endsEarly, 0}, {endsEarly, 12}, {noPayload, 0}, {hugePayload, 0},
                 {tooLong, 5},   {cycle, 0},      {changing, 0},  {changing, 11}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.number);
    EXPECT_EQ(RaisedCode([&] { ReadRange(engine, d.number, d.offset, 100); }, &message), 0x2302u);
    // The message gives the number of the BLOB that was asked for, even when the fault is in a
    // later block.
    EXPECT_NE(message.find("(" + std::to_string(d.number) + ")"), std::string::npos) << message;
  }
  // The part of a chain that exists can still be read before its damage.
  EXPECT_EQ(ReadRange(engine, endsEarly, 2, 5).bytes, Bytes("23456"));
  uint32_t length = 0;
  EXPECT_EQ(RaisedCode([&] { engine.GetBlobLength(link, {}, length); }), 0x2302u);
}

TEST_F(SimpleBlobTest, LinksAndFileBlobs) {
  testkit::TableWriter table;
  testkit::SimpleBlobWriter blobs(table, kBlobId);
  const int64_t link = blobs.AddLink("Quelle", 0x500000003LL);
  const int64_t file = blobs.AddFile("docs\\Note.TXT");
  // No file is written under this name, unlike the one above.
  const int64_t missing = blobs.AddFile("docs\\absent.txt");
  const int64_t data = blobs.Add("plain");
  WriteFile("docs/Note.TXT", Bytes("external content"));
  auto& engine = Open(table);

  std::string name;
  int64_t source = 0;
  ASSERT_TRUE(engine.IsBlobLink(link, name, source));
  EXPECT_EQ(name, "Quelle");
  EXPECT_EQ(source, 0x500000003LL);
  EXPECT_FALSE(engine.IsBlobLink(data, name, source));
  ASSERT_TRUE(engine.IsFileBlob(file, name));
  // The name is returned as stored, with its backslash, although the file was created with a
  // forward slash.
  EXPECT_EQ(name, "docs\\Note.TXT");
  EXPECT_FALSE(engine.IsFileBlob(link, name));

  TnxBlobLinkGetLength lengthOf = [](const std::string& aTable, uint32_t& aLength, int64_t aSource) {
    aLength = static_cast<uint32_t>(aTable.size() + aSource);
    return TnxResult{0};
  };
  TnxBlobLinkRead readOf = [](const std::string& aTable, uint32_t aOffset, nx::structure::TnxOutputStream& aStream,
                              uint32_t aLen, int64_t) {
    // The text is ten characters long for a request of nine and starts with the table name, so the
    // engine neither clips the callback's output nor applies the offset to it.
    const std::string text = aTable + "@" + std::to_string(aOffset) + "+" + std::to_string(aLen);
    aStream.Write(text.data(), text.size());
    return TnxResult{0};
  };
  uint32_t length = 0;
  EXPECT_EQ(engine.GetBlobLength(link, lengthOf, length), 0u);
  // The sum does not fit 32 bits; the cast on both sides keeps the low half, 6 + 3 = 9.
  EXPECT_EQ(length, static_cast<uint32_t>(6 + 0x500000003LL));
  EXPECT_EQ(ReadRange(engine, link, 3, 9, readOf).bytes, Bytes("Quelle@3+9"));

  EXPECT_EQ(engine.GetBlobLength(file, {}, length), 0u);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(ReadRange(engine, file, 9, 100).bytes, Bytes("content"));
  // An absent external file is returned as a code by both calls, whereas damaged chains raise an
  // exception.
  EXPECT_EQ(engine.GetBlobLength(missing, {}, length), 0x3C50u);
  EXPECT_EQ(ReadRange(engine, missing, 0, 10).result, 0x3C50u);
}

}  // namespace
}  // namespace blob_test
