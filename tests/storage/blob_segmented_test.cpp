// The segmented BLOB engine against hand-built segments and against the table writer's BLOBs:
// every root type, index roots with nested child indexes, reads at any offset and length, and
// damaged shapes that must be reported, never read around.
#include <gtest/gtest.h>

#include <random>

#include "blob_test_support.h"
#include "engine/storage/nxsrBlobSegmented.h"
#include "testkit/blob_writer.h"

namespace blob_test {
namespace {

// Builds table files that hold BLOB segments, opens them read-only and compares the engine's
// answers with bytes the test computes itself. A test adds segments through a SegmentedBlobWriter
// and keeps the returned numbers, then creates the engine on the saved file, so whatever it wants
// to read has to be added before the save. A number carries its heap block in the high 32 bits and
// a segment index, counted from 1, below them. Failures arrive in two forms that the tests keep
// apart: a code returned by the call, and a code raised as an exception, which RaisedCode catches.
constexpr int32_t kBlobId = 6;
constexpr int32_t kHeapId = 7;

// A root or child segment: type byte followed by aBody.
std::vector<uint8_t> Segment(uint8_t aType, std::vector<uint8_t> aBody) {
  // The type byte counts towards the segment size, so a body of 12 bytes gives a segment of 13.
  // The sizes in the damaged cases are meant this way.
  aBody.insert(aBody.begin(), aType);
  return aBody;
}
// Index items (heap reference, end offset), little-endian.
std::vector<uint8_t> Items(const std::vector<std::pair<int64_t, uint32_t>>& aItems) {
  // An item takes 12 bytes: 8 for the reference and 4 for the end. The end is exclusive and
  // counted from the start of the range the index covers, so pieces of 4000 and 4000 bytes are
  // listed with ends 4000 and 8000.
  std::vector<uint8_t> out;
  for (const auto& [ref, end] : aItems) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(ref) >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(end >> (8 * i)));
  }
  return out;
}

// Keeps the opened files, the descriptor and the engine alive together for the length of a test,
// because the engine works on the file accessors and not on a copy of the file.
class SegmentedBlobTest : public BlobFileTest {
protected:
  // Saves the table, opens it and creates the engine from a heap BLOB descriptor.
  TnxBaseBlobEngine& Open(testkit::TableWriter& aTable, testkit::SegmentedBlobWriter& aBlobs) {
    // The heap is completed before the table is saved; segments added after this point would not
    // be in the file that the engine reads.
    aBlobs.Finish();
    // A test may call Open more than once, as the block size loop does. The old engine goes first
    // because it still refers to accessors owned by the files_ object that the next line replaces.
    engine_.reset();
    files_ = std::make_unique<OpenedFiles>(std::vector<std::string>{Save(aTable)});
    descriptor_ = HeapBlobDescriptor(kBlobId, kHeapId);
    engine_ = TnxBaseBlobEngine::CreateEngine(descriptor_.get(), files_->List());
    return *engine_;
  }
  uint32_t Length(int64_t aBlobNr, TnxResult aExpected = 0) {
    // Starts at a value no test expects, so a call that reports success without setting the length
    // is noticed.
    uint32_t length = 12345;
    EXPECT_EQ(engine_->GetBlobLength(aBlobNr, {}, length), aExpected);
    return length;
  }

  // Members are destroyed in reverse order: the engine goes before the descriptor and the files it
  // was created from. Keep this order when adding fields.
  std::unique_ptr<OpenedFiles> files_;
  std::unique_ptr<nx::structure::TnxHeapBlobDescriptor> descriptor_;
  std::unique_ptr<TnxBaseBlobEngine> engine_;
};

TEST_F(SegmentedBlobTest, HandBuiltRootsOfEveryDataType) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  const int64_t empty = blobs.AddRoot(Segment(0, std::vector<uint8_t>(12, 0)));
  // An inline root has room for 11 data bytes, and the last body byte holds how many of them
  // count. Here that is 5, so the six zero bytes after "Hello" are padding and must not be
  // returned.
  const int64_t inlined = blobs.AddRoot(Segment(3, {'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 5}));
  // A data root stores no count. Its length is the segment size without the type byte, here 15 - 1
  // = 14.
  const int64_t data = blobs.AddRoot(Segment(4, Bytes("exactly twelve")));
  // Two pieces ending at 4000 and 8000, each in its own block.
  const auto first = Pattern(4000, 1), second = Pattern(4000, 2);
  const int64_t piece1 = blobs.AddRoot(Segment(4, first));
  const int64_t piece2 = blobs.AddRoot(Segment(4, second));
  const int64_t index = blobs.AddRoot(Segment(5, Items({{piece1, 4000}, {piece2, 8000}})));
  auto& engine = Open(table, blobs);

  EXPECT_EQ(Length(empty), 0u);
  EXPECT_EQ(Length(inlined), 5u);
  EXPECT_EQ(Length(data), 14u);
  // The length of an index root is the end offset of its last item.
  EXPECT_EQ(Length(index), 8000u);

  EXPECT_TRUE(ReadRange(engine, empty, 0, 100).bytes.empty());
  EXPECT_EQ(ReadRange(engine, inlined, 0, 100).bytes, Bytes("Hello"));
  EXPECT_TRUE(ReadRange(engine, inlined, 5, 10).bytes.empty());  // offset at the end
  EXPECT_EQ(ReadRange(engine, inlined, 3, 10).bytes, Bytes("lo"));
  EXPECT_TRUE(ReadRange(engine, inlined, 6, 10).bytes.empty());  // past the end
  // "exactly " fills offsets 0 to 7, so offset 8 is the first letter of "twelve".
  EXPECT_EQ(ReadRange(engine, data, 8, 3).bytes, Bytes("twe"));

  // At a child boundary the read starts with the second child's first byte.
  EXPECT_EQ(ReadRange(engine, index, 4000, 1).bytes, Slice(second, 0, 1));
  // Across the boundary: ten bytes from each child.
  std::vector<uint8_t> across = Slice(first, 3990, 10);
  const auto tail = Slice(second, 0, 10);
  across.insert(across.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadRange(engine, index, 3990, 20).bytes, across);
  EXPECT_TRUE(ReadRange(engine, index, 8000, 5).bytes.empty());
  // Only 8000 - 7998 = 2 bytes remain, so a request for 50 is cut at the end of the BLOB without
  // an error. They are bytes 3998 and 3999 of the second piece.
  EXPECT_EQ(ReadRange(engine, index, 7998, 50).bytes, Slice(second, 3998, 2));
}

// Each range is compared with the same slice of the source bytes, so the test does not depend on
// which root type the writer picks for a size.
TEST_F(SegmentedBlobTest, WrittenBlobsFromEmptyToMegabytesReadBackAtAnyRange) {
  for (uint32_t blockSize : {4096u, 65536u}) {
    SCOPED_TRACE(blockSize);
    testkit::TableOptions options;
    options.blockSize = blockSize;
    testkit::TableWriter table(options);
    testkit::SegmentedBlobWriter blobs(table, kHeapId);
    // The sizes surround the points where storage can change form: 11 is the most an inline root
    // holds, and MaxPiece() and the size after it lie on either side of the writer's piece limit.
    // That limit is asked of the writer because the loop varies the block size.
    const std::vector<size_t> sizes = {0,    1,     5,       11,     12, 13, 100, blobs.MaxPiece(), blobs.MaxPiece() + 1,
                                       8000, 50000, 1500000, 3200000};
    std::vector<std::vector<uint8_t>> data;
    std::vector<int64_t> numbers;
    for (size_t i = 0; i < sizes.size(); ++i) {
      // The index serves as seed, so every BLOB has its own content and a read that lands in a
      // neighbouring BLOB shows up as a mismatch.
      data.push_back(Pattern(sizes[i], static_cast<uint32_t>(i)));
      numbers.push_back(blobs.Add(data.back()));
    }
    auto& engine = Open(table, blobs);

    // The fixed seed makes a failing range come up again on the next run.
    std::mt19937 random(42);
    for (size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE(sizes[i]);
      EXPECT_EQ(Length(numbers[i]), sizes[i]);
      // The largest possible length stands for "to the end"; the engine has to clip it to the
      // BLOB's size.
      EXPECT_EQ(ReadRange(engine, numbers[i], 0, 0xFFFFFFFF).bytes, data[i]);
      for (int k = 0; k < 40; ++k) {
        // Adding 20 lets offsets reach up to 19 bytes past the end, where Slice expects nothing.
        // It also keeps the divisor above zero for the empty BLOB.
        const uint32_t offset = static_cast<uint32_t>(random() % (sizes[i] + 20));
        // Every fourth round may ask for up to nine bytes more than the whole BLOB; the others
        // stay below 9000 bytes, which keeps the megabyte sizes quick.
        const uint32_t length = static_cast<uint32_t>(random() % (k % 4 == 0 ? sizes[i] + 10 : 9000));
        const auto got = ReadRange(engine, numbers[i], offset, length);
        EXPECT_EQ(got.result, 0u);
        ASSERT_EQ(got.bytes, Slice(data[i], offset, length)) << "offset " << offset << " length " << length;
      }
    }
  }
}

TEST_F(SegmentedBlobTest, NestedChildIndexesAtEveryOffset) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  const auto data = Pattern(1000, 9);
  // 143 pieces of 7 bytes, three items per index: five levels of indexes.
  const int64_t number = blobs.AddIndexed(data, 7, 3);
  const auto wide = Pattern(20000, 10);
  // 20 full pieces end at 19940 and a last one of 60 bytes follows.
  const int64_t two = blobs.AddIndexed(wide, 997, 2);
  auto& engine = Open(table, blobs);

  EXPECT_EQ(Length(number), 1000u);
  EXPECT_EQ(Length(two), 20000u);
  // Offsets 1000 and 1001 are the end and one past it. The lengths 6, 7 and 8 lie around the piece
  // size, and 29 always touches at least five pieces when that many bytes remain.
  for (uint32_t offset = 0; offset <= 1001; ++offset)
    for (uint32_t length : {1u, 6u, 7u, 8u, 29u, 400u}) {
      const auto got = ReadRange(engine, number, offset, length);
      ASSERT_EQ(got.bytes, Slice(data, offset, length)) << "offset " << offset << " length " << length;
    }
  // The offsets lie on and beside the piece boundaries at 997 and 1994, then at the start of the
  // last piece (20 * 997 = 19940) and on the last byte. A length of 3000 crosses several child
  // indexes.
  for (uint32_t offset : {0u, 996u, 997u, 998u, 1993u, 1994u, 19940u, 19999u})
    EXPECT_EQ(ReadRange(engine, two, offset, 3000).bytes, Slice(wide, offset, 3000));
}

TEST_F(SegmentedBlobTest, RootOfUnknownTypeIsAGeneralBlobError) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  const int64_t odd = blobs.AddRoot(Segment(9, std::vector<uint8_t>(12, 1)));
  // As a root this segment is valid, with an inline count of 1. It becomes an error only as the
  // child of an index, where an inline segment is not accepted.
  const int64_t piece = blobs.AddRoot(Segment(3, std::vector<uint8_t>(12, 1)));
  const int64_t badChild = blobs.AddRoot(Segment(5, Items({{piece, 12}})));
  auto& engine = Open(table, blobs);

  // For the root itself the unknown type comes back as a result code. For a child, checked last,
  // the same code is raised as an exception.
  Length(odd, 0x2E78);
  EXPECT_EQ(ReadRange(engine, odd, 0, 10).result, 0x2E78u);
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, badChild, 0, 10); }), 0x2E78u);
}

TEST_F(SegmentedBlobTest, HeapErrorsForNumbersThatNameNoSegment) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  const int64_t live = blobs.Add("some text here");
  const int64_t gone = blobs.Add("deleted text here");
  // The number stays in gone after the deletion, so the test can ask for a segment whose block
  // still exists.
  blobs.Heap().Delete(gone);
  // The block has the heap's own id but another signature, so the signature alone has to give it
  // away.
  const uint32_t other = table.AppendBlock("NXBH", kHeapId);
  auto& engine = Open(table, blobs);
  // Taking the block from a live number ensures that the two directory cases fail on the segment
  // index and not on the block.
  const uint32_t block = static_cast<uint32_t>(static_cast<uint64_t>(live) >> 32);

  const struct {
    int64_t number;
    TnxResult code;
  } cases[] = {
      {0, 0x3C31},                                          // block 0 is never a heap block
      {testkit::HeapWriter::Ref(500, 1), 0x3C31},           // outside the file
      {gone, 0x3C85},                                       // deleted segment
      {testkit::HeapWriter::Ref(block, 40), 0x3C84},        // beyond the directory
      {testkit::HeapWriter::Ref(block, 0), 0x3C84},
      {testkit::HeapWriter::Ref(other, 1), 0x3C38},         // not a heap block
  };
  // Length queries and reads must raise the same code, since both have to find the root segment
  // first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    uint32_t length = 0;
    EXPECT_EQ(RaisedCode([&] { engine.GetBlobLength(c.number, {}, length); }), c.code);
    EXPECT_EQ(RaisedCode([&] { ReadRange(engine, c.number, 0, 10); }), c.code);
  }
}

TEST_F(SegmentedBlobTest, DamagedShapesAreCorruptionNamingFileAndBlob) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  const int64_t piece = blobs.AddRoot(Segment(4, Pattern(100, 3)));
  const int64_t shortPiece = blobs.AddRoot(Segment(4, Pattern(50, 3)));
  const int64_t childIndex = blobs.AddRoot(Segment(5, Items({{piece, 100}})));
  // The case names are part of the test: the check at the end of the loop searches them for "root"
  // and "inline" to choose the expected length code. In the index cases the items contradict their
  // targets; for example, the child index covers 100 bytes while its parent claims 150.
  std::vector<std::pair<std::string, int64_t>> cases = {
      {"empty root of 14 bytes", blobs.AddRoot(Segment(0, std::vector<uint8_t>(13, 0)))},
      {"inline count 0", blobs.AddRoot(Segment(3, std::vector<uint8_t>(12, 0)))},
      {"inline count 12", blobs.AddRoot(Segment(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))},
      {"inline root of 14 bytes", blobs.AddRoot(Segment(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 0}))},
      {"data root of 12 bytes", blobs.AddRoot(Segment(4, Pattern(11, 1)))},
      {"index root of 14 bytes", blobs.AddRoot(Segment(5, {1, 0, 0, 0, 1, 0, 0, 0, 100, 0, 0, 0, 0}))},
      {"ends that fall", blobs.AddRoot(Segment(5, Items({{piece, 100}, {piece, 90}})))},
      {"piece shorter than its range", blobs.AddRoot(Segment(5, Items({{shortPiece, 100}})))},
      {"child index ending elsewhere", blobs.AddRoot(Segment(5, Items({{childIndex, 150}})))},
      {"link root too short", blobs.AddRoot(Segment(2, {1, 2, 3}))},
  };
  // An index that names itself as its child: the first segment of a fresh block.
  const uint32_t cycleBlock = blobs.Heap().NewDataBlock();
  // The reference has to be known before the segment is written, because the segment contains it.
  // A fresh block gives its first segment index 1, and the assertion below confirms that the guess
  // held.
  const int64_t cyclic = testkit::HeapWriter::Ref(cycleBlock, 1);
  ASSERT_EQ(blobs.Heap().AddToBlock(cycleBlock, Segment(5, Items({{cyclic, 100}}))), 1u);
  cases.emplace_back("index naming itself", cyclic);
  auto& engine = Open(table, blobs);

  for (const auto& [name, number] : cases) {
    SCOPED_TRACE(name);
    std::string message;
    const TnxResult lengthCode = RaisedCode([&] {
      uint32_t length = 0;
      engine.GetBlobLength(number, {}, length);
    });
    // Asking for 200 bytes goes beyond the end offsets of all the index cases, so the read has to
    // reach the damaged item. The message must name the BLOB that was asked for, even where the
    // fault lies in a child.
    const TnxResult readCode = RaisedCode([&] { ReadRange(engine, number, 0, 200); }, &message);
    EXPECT_EQ(readCode, 0x2302u);
    EXPECT_NE(message.find("T.nx1"), std::string::npos) << message;
    EXPECT_NE(message.find("(" + std::to_string(number) + ")"), std::string::npos) << message;
    // Shapes a length query can see are reported there too.
    if (name.find("root") != std::string::npos || name.find("inline") != std::string::npos)
      EXPECT_EQ(lengthCode, 0x2302u);
    else
      EXPECT_EQ(lengthCode, 0u);
  }
}

TEST_F(SegmentedBlobTest, LinksAnswerThroughTheCallbacks) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  // The source number needs more than 32 bits, which shows that it is not cut on its way to the
  // callback. The name byte E4 must come out as the UTF-8 pair C3 A4.
  const int64_t ansi = blobs.AddLink("Quellen\xE4", 0x1234567890LL);
  const int64_t wide = blobs.AddLinkWide(u"\u0414\u0436\u0435\u0440\u0435\u043B\u043E", 77);
  const int64_t plain = blobs.Add("not a link at all");
  auto& engine = Open(table, blobs);

  std::string table_name;
  int64_t source = 0;
  ASSERT_TRUE(engine.IsBlobLink(ansi, table_name, source));
  EXPECT_EQ(table_name, "Quellen\xC3\xA4");
  EXPECT_EQ(source, 0x1234567890LL);
  ASSERT_TRUE(engine.IsBlobLink(wide, table_name, source));
  EXPECT_EQ(table_name, "\xD0\x94\xD0\xB6\xD0\xB5\xD1\x80\xD0\xB5\xD0\xBB\xD0\xBE");
  EXPECT_EQ(source, 77);
  EXPECT_FALSE(engine.IsBlobLink(plain, table_name, source));
  std::string file;
  EXPECT_FALSE(engine.IsFileBlob(ansi, file));

  std::vector<std::string> calls;
  TnxBlobLinkGetLength lengthOf = [&](const std::string& aTable, uint32_t& aLength, int64_t aSource) {
    calls.push_back("length " + aTable + " " + std::to_string(aSource));
    aLength = 4321;
    return TnxResult{0};
  };
  TnxBlobLinkRead readOf = [&](const std::string& aTable, uint32_t aOffset, nx::structure::TnxOutputStream& aStream,
                               uint32_t aLen, int64_t aSource) {
    calls.push_back("read " + aTable + " " + std::to_string(aOffset) + " " + std::to_string(aLen) + " " +
                    std::to_string(aSource));
    // Three bytes for a request of 300, together with a nonzero result, show that the engine
    // passes on both the output and the code of the callback as they are.
    aStream.Write("xyz", 3);
    return TnxResult{0x2E78};
  };
  uint32_t length = 0;
  EXPECT_EQ(engine.GetBlobLength(wide, lengthOf, length), 0u);
  EXPECT_EQ(length, 4321u);
  const auto got = ReadRange(engine, ansi, 17, 300, readOf);
  EXPECT_EQ(got.result, 0x2E78u);  // the callback's result
  EXPECT_EQ(got.bytes, Bytes("xyz"));
  // The exact list also proves that IsBlobLink called neither callback and that each query made
  // one call. 0x1234567890 is 78187493520 in decimal.
  EXPECT_EQ(calls, (std::vector<std::string>{"length \xD0\x94\xD0\xB6\xD0\xB5\xD1\x80\xD0\xB5\xD0\xBB\xD0\xBE 77",
                                             "read Quellen\xC3\xA4 17 300 78187493520"}));
  // Without a link handler a link cannot be followed.
  EXPECT_EQ(RaisedCode([&] { engine.GetBlobLength(ansi, {}, length); }), 0x2302u);
  EXPECT_EQ(RaisedCode([&] { ReadRange(engine, wide, 0, 1); }), 0x2302u);
}

TEST_F(SegmentedBlobTest, BlobsInAFurtherFileOfTheTable) {
  testkit::TableWriter main;
  testkit::TableWriter further;
  testkit::SegmentedBlobWriter blobs(further, kHeapId);
  const auto data = Pattern(30000, 5);
  const int64_t number = blobs.Add(data);
  // This test does not use Open, so it has to finish the heap itself before saving.
  blobs.Finish();
  OpenedFiles files({Save(main), Save(further, "T.nxb")});
  // The last argument is an index into the file list: 0 is the main table and 1 the further file.
  auto descriptor = HeapBlobDescriptor(kBlobId, kHeapId, 1);
  auto engine = TnxBaseBlobEngine::CreateEngine(descriptor.get(), files.List());
  EXPECT_EQ(&engine->BlobFile(), &files.Access(1));
  uint32_t length = 0;
  EXPECT_EQ(engine->GetBlobLength(number, {}, length), 0u);
  EXPECT_EQ(length, 30000u);
  EXPECT_EQ(ReadRange(*engine, number, 12345, 10000).bytes, Slice(data, 12345, 10000));

  // The heap root is found through the BLOB section of that file.
  auto& segmented = dynamic_cast<TnxSegmentedBlobEngine&>(*engine);
  const auto infos = segmented.HeapEngine().ReadManagementInfo();
  EXPECT_EQ(infos.size(), blobs.Heap().DataBlocks().size());

  // The list holds files 0 and 1, so file number 2 must be refused when the engine is created, not
  // at the first read.
  auto beyond = HeapBlobDescriptor(kBlobId, kHeapId, 2);
  EXPECT_EQ(RaisedCode([&] { TnxBaseBlobEngine::CreateEngine(beyond.get(), files.List()); }), 0x2714u);
}

TEST_F(SegmentedBlobTest, EngineCreationFromDescriptors) {
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, kHeapId);
  blobs.Finish();
  OpenedFiles files({Save(table)});

  // A null descriptor means there is no BLOB engine and gives a null result without an exception.
  // The cast gives the null argument a definite pointer type.
  EXPECT_EQ(TnxBaseBlobEngine::CreateEngine(static_cast<const nx::structure::TnxBaseBlobDescriptor*>(nullptr),
                                            files.List()),
            nullptr);
  EXPECT_TRUE(BlobEngines().IsRegistered("nx1xDefault"));
  // The descriptor helper spells this name "nx1xSimple", so the lookup has to ignore case.
  EXPECT_TRUE(BlobEngines().IsRegistered("NX1XSIMPLE"));

  std::string message;
  auto plain = SimpleBlobDescriptor(kBlobId);
  // The descriptor is of the plain class but names the segmented engine, so creation fails on the
  // descriptor's type and not on the name.
  plain->bbdBlobEngine = "nx1xDefault";
  EXPECT_EQ(RaisedCode([&] { TnxBaseBlobEngine::CreateEngine(plain.get(), files.List()); }, &message), 0x2714u);
  EXPECT_EQ(message, "TnxHeapBlobDescriptor is required");
  auto noHeap = HeapBlobDescriptor(kBlobId, kHeapId);
  noHeap->hbdHeapDescriptor.reset();
  EXPECT_EQ(RaisedCode([&] { TnxBaseBlobEngine::CreateEngine(noHeap.get(), files.List()); }, &message), 0x2714u);
  EXPECT_EQ(message, "A HeapDescriptor is required");
  // The static check raises the same code as creation but words the wrong descriptor type
  // differently, so both texts are pinned.
  EXPECT_EQ(RaisedCode([&] { TnxSegmentedBlobEngine::CheckValidBaseFromDescriptor(*plain); }, &message), 0x2714u);
  EXPECT_EQ(message, "Blob descriptor must be a TnxHeapBlobDescriptor is required");
  EXPECT_EQ(RaisedCode([&] { TnxSegmentedBlobEngine::CheckValidBaseFromDescriptor(*noHeap); }, &message), 0x2714u);
  EXPECT_EQ(message, "A HeapDescriptor is required");
  EXPECT_EQ(RaisedCode([&] { TnxSegmentedBlobEngine::CheckValidBaseFromDescriptor(*HeapBlobDescriptor(1, 2)); }), 0u);
  auto unknown = HeapBlobDescriptor(kBlobId, kHeapId);
  unknown->bbdBlobEngine = "Nonesuch";
  EXPECT_EQ(RaisedCode([&] { TnxBaseBlobEngine::CreateEngine(unknown.get(), files.List()); }, &message), 0x3C8Fu);
  EXPECT_EQ(message, "Unknown BLOB engine: \"Nonesuch\"");
  auto otherSection = HeapBlobDescriptor(kBlobId, kHeapId);
  // The file has no section of this name, and creation already reports that, before any BLOB is
  // read.
  otherSection->bbdHeaderSection = "Blobs2";
  EXPECT_EQ(RaisedCode([&] { TnxBaseBlobEngine::CreateEngine(otherSection.get(), files.List()); }), 0x2208u);
}

}  // namespace
}  // namespace blob_test
