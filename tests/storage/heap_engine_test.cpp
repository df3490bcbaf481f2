// Heap engines: resolving heap references, walking the segments of a block, free space and the
// management chain, checked against the writer and against the independent writer's blocks.
#include <cstring>
#include <fstream>

#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrHeapEngine.h"
#include "testkit/heap_writer.h"
#include "testkit/table_layout.h"
#include "tests/storage/header_test_support.h"

namespace header_test {
namespace {

using testkit::HeapWriter;
using testkit::TableOptions;
using testkit::TableWriter;

// Root kept in the first 4 bytes of a header section, as the segmented BLOB engine keeps it.
class SectionRootHandler : public TnxHeapHeaderHandler {
public:
  SectionRootHandler(std::string aSection, uint16_t aUserHeader) : section_(std::move(aSection)), user_(aUserHeader) {}
  uint16_t UserHeaderSize() const override { return user_; }
  // Looks the section up on each call and reads its first 4 bytes; a missing section, or one of
  // another size, raises from the lookup instead of giving a root.
  TnxBlockNumber GetRoot(const TnxBaseFileHeaderAccess& aHeader) const override {
    auto& view = const_cast<TnxBaseFileHeaderAccess&>(aHeader);
    return LoadU32(aHeader.Header() + view.RegisterHeaderSection(section_, 4));
  }

private:
  std::string section_;
  uint16_t user_;
};

// Builds the heap of owner aID. The handler and the block heap engine must get the same
// aUserHeader, because the block's own fields follow that header. The size passed on leaves out
// the owner ID at the block's end: 8188 for a block of 8192.
std::unique_ptr<TnxCachedHeapEngine> MakeHeap(TnxBlockAccess& aAccess, int32_t aID, uint16_t aUserHeader = 16) {
  auto& file = aAccess.File();
  return std::make_unique<TnxCachedHeapEngine>(
      aID, aAccess, std::make_unique<SectionRootHandler>("Blob", aUserHeader),
      CreateBlockHeapEngine("nx1xDefault", 0, file.fiEngineVersion, file.fiBlockSizeBytes, aUserHeader));
}

// The expected sizes rest on one block budget: the user header plus 4 bytes in front and 12 bytes
// of trailer behind. A 4096-byte block leaves 4092 - 20 - 12 = 4060 bytes with a 16-byte user
// header, and 4092 - 28 - 12 = 4052 with 24.
class HeapEngineTest : public TableFileTest {};

// The code tells why a reference is refused: 0x3C85 for a deleted segment, 0x3C84 for a number
// without a segment, 0x3C38 for another kind of block, 0x3C31 for block 0 or one beyond the file.
TEST_F(HeapEngineTest, SegmentsResolveAndDeletedOnesAreRefused) {
  TableWriter table;
  table.AddSection("Blob", 4);
  HeapWriter heap(table, 6);
  std::vector<int64_t> refs;
  // Lengths run from 700 to 843 in steps of 13. The first five take 3630 of the 4060 bytes and the
  // sixth, with 765, no longer fits, so refs[4] is segment 5 of the first block.
  for (int i = 0; i < 12; ++i) refs.push_back(heap.Add(Pattern(700 + i * 13, static_cast<uint8_t>(i))));
  heap.Delete(refs[4]);
  // Owned by 6 like the heap, so the refusal has to come from the kind of block and not from its
  // owner.
  const uint32_t streamBlock = table.WriteStream("not a heap block", "USER", 6);
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  auto engine = MakeHeap(t.Access(), 6);
  EXPECT_GT(heap.DataBlocks().size(), 1u);
  for (int i = 0; i < 12; ++i) {
    if (i == 4) continue;
    // Keeps the block fetched while data, which points to the segment, is compared.
    FetchedBlock block;
    uint16_t size = 0;
    const uint8_t* data = engine->GetSegment(refs[i], size, block);
    ASSERT_TRUE(block) << i;
    ASSERT_EQ(size, 700 + i * 13) << i;
    EXPECT_EQ(0, std::memcmp(data, Pattern(size, static_cast<uint8_t>(i)).data(), size)) << i;
  }
  const TnxBlockNumber firstBlock = HeapRefBlock(refs[0]);
  struct Case {
    const char* what;
    int64_t ref;
    TnxResult code;
    const char* text;
  };
  const Case cases[] = {
      {"deleted segment", refs[4], 0x3C85, "segment deleted (5)"},
      {"segment 0", HeapWriter::Ref(firstBlock, 0), 0x3C84, "invalid segment number (0)"},
      {"beyond N", HeapWriter::Ref(firstBlock, 40), 0x3C84, "invalid segment number (40)"},
      {"stream block", HeapWriter::Ref(streamBlock, 1), 0x3C38, "is not a valid heap block"},
      {"block beyond the file", HeapWriter::Ref(500, 1), 0x3C31, "block 500]"},
      {"block 0", HeapWriter::Ref(0, 1), 0x3C31, "block 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FetchedBlock block;
    uint16_t size = 7;
    std::string message;
    EXPECT_EQ(CodeOf([&] { engine->GetSegment(c.ref, size, block); }, &message), c.code);
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    EXPECT_FALSE(block);
    EXPECT_EQ(size, 0);
  }
  // Nothing stays fetched after the failures: the file can leave the cache.
  EXPECT_EQ(CodeOf([&] { t.Manager().RemoveFile(t.File()); }), 0u);
}

// Segment i is 10 * i bytes long and its first byte is i, so a walk can check that number, length
// and contents belong together. After the deletions only 1 and 3 are live.
TEST_F(HeapEngineTest, WalksSkipDeletedAndFreeEntries) {
  TableWriter table;
  table.AddSection("Blob", 4);
  HeapWriter heap(table, 0, 24);
  uint32_t b = heap.NewDataBlock();
  for (int i = 1; i <= 6; ++i) heap.AddToBlock(b, Pattern(10 * i, static_cast<uint8_t>(i)));
  heap.Delete(HeapWriter::Ref(b, 2));
  heap.Delete(HeapWriter::Ref(b, 5));
  heap.Delete(HeapWriter::Ref(b, 6));
  heap.Compact(b);                                 // 2, 5, 6 become free entries
  heap.Delete(HeapWriter::Ref(b, 4));              // 4 is a deleted entry with a hole
  OpenedTable t(Save(table));
  auto engine = MakeHeap(t.Access(), 0, 24);
  FetchedBlock block = engine->ReadBlockHeap(b);
  auto& bh = engine->BlockHeapEngine();
  // Both step methods leave out the number they start from, set s to the segment found and return
  // null at the end. A walk can therefore begin at 0, before the first segment, or at 100, far
  // beyond the last.
  auto walk = [&](uint32_t aStart, bool aForward) {
    std::vector<uint32_t> seen;
    uint32_t s = aStart;
    uint16_t size = 0;
    while (const uint8_t* data = aForward ? bh.GetNextSegment(block.Data(), s, size) : bh.GetPrevSegment(block.Data(), s, size)) {
      EXPECT_EQ(size, 10 * s);
      EXPECT_EQ(data[0], Pattern(1, static_cast<uint8_t>(s))[0]);
      seen.push_back(s);
    }
    return seen;
  };
  EXPECT_EQ(walk(0, true), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(walk(1, true), (std::vector<uint32_t>{3}));
  EXPECT_EQ(walk(100, false), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(walk(3, false), (std::vector<uint32_t>{1}));
  uint16_t size = 0;
  EXPECT_EQ(CodeOf([&] { bh.GetSegment(block.Data(), 2, size); }), 0x3C84u);  // free entry
  EXPECT_EQ(CodeOf([&] { bh.GetSegment(block.Data(), 4, size); }), 0x3C85u);  // deleted
  EXPECT_EQ(bh.GetFreespace(block.Data()), heap.FreeSpace(b));
  // LiveSegments is reached through the derived class, so the cast also shows which engine the
  // name nx1xDefault gives.
  auto* nf = dynamic_cast<TnxNonfragmentingBlockHeapEngine*>(&bh);
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->LiveSegments(block.Data()), 2);
  EXPECT_EQ(bh.MaxSegmentSize(), 4092 - 28 - 12);

  // A block with no segments at all.
  TableWriter empty;
  empty.AddSection("Blob", 4);
  HeapWriter emptyHeap(empty, 0);
  uint32_t e = emptyHeap.NewDataBlock();
  OpenedTable t2(Save(empty, "E.nx1"));
  auto engine2 = MakeHeap(t2.Access(), 0);
  FetchedBlock eb = engine2->ReadBlockHeap(e);
  uint32_t s = 0;
  EXPECT_EQ(engine2->BlockHeapEngine().GetNextSegment(eb.Data(), s, size), nullptr);
  EXPECT_EQ(CodeOf([&] { engine2->BlockHeapEngine().GetSegment(eb.Data(), 1, size); }), 0x3C84u);
  EXPECT_EQ(engine2->BlockHeapEngine().GetFreespace(eb.Data()), 4092 - 20 - 12);
}

// No three of these segments fit one block (3000 + 3100 + 3200 = 9300 against 8188 - 20 - 12 =
// 8156). Nine of them need at least five data blocks and so, at 2 entries each, at least three
// management blocks.
TEST_F(HeapEngineTest, ManagementChainListsFreeSpace) {
  TableOptions options;
  options.blockSize = 8192;
  TableWriter table(options);
  uint16_t blob = table.AddSection("Blob", 4);
  HeapWriter heap(table, 6);
  for (int i = 0; i < 9; ++i) heap.Add(Pattern(3000 + 100 * i));
  heap.Delete(HeapWriter::Ref(heap.DataBlocks()[1], 1));
  uint32_t root = heap.WriteManagementBlocks(2);  // 2 entries per block: a chain of several
  table.Put32(0, blob, root);
  OpenedTable t(Save(table));
  auto engine = MakeHeap(t.Access(), 6);
  auto infos = engine->ReadManagementInfo();
  ASSERT_EQ(infos.size(), heap.DataBlocks().size());
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].hdbiBlockNumber, heap.DataBlocks()[i]);
    FetchedBlock block = engine->ReadBlockHeap(infos[i].hdbiBlockNumber);
    EXPECT_EQ(infos[i].hdbiFreeSpace, engine->BlockHeapEngine().GetFreespace(block.Data()));
  }
  EXPECT_EQ(engine->MaxEntries(), (8188 - 22) / 6);
  // A management block of another owner, or a data block in its place, is refused.
  EXPECT_EQ(CodeOf([&] { MakeHeap(t.Access(), 7)->ReadManagementInfo(); }), 0x2302u);
  EXPECT_EQ(CodeOf([&] { engine->ReadBlockHeap(root); }), 0x3C38u);

  // A chain turning back on itself, in a file whose header counts far more blocks than the file
  // holds, is stopped by the blocks really there.
  table.Put32(table.UsedBlocks() - 1, testkit::layout::kHeapMgmtNext, root);
  table.Put32(0, testkit::layout::kHdrUsedBlocks, 0xFFFFFFF0);
  OpenedTable looped(Save(table, "L.nx1"));
  ASSERT_EQ(looped.Result(), 0u);
  EXPECT_EQ(CodeOf([&] { MakeHeap(looped.Access(), 6)->ReadManagementInfo(); }), 0x3C38u);
}

// Heap blocks of the independent writer: segment lengths, free space and management entries.
TEST_F(HeapEngineTest, FixtureHeapBlocksReadAsStored) {
  std::string path = FixturesDir() + "/blobs/data/Letters.nx1";
  OpenedTable t(path);
  ASSERT_EQ(t.Result(), 0u);
  ASSERT_EQ(t.File().fiBlockSizeBytes, 8188u);
  auto engine = MakeHeap(t.Access(), 6);  // root in the first 4 bytes of "Blob"
  auto infos = engine->ReadManagementInfo();
  ASSERT_EQ(infos.size(), 4u);
  const uint16_t expectedFree[] = {1814, 644, 144, 644};
  for (size_t i = 0; i < 4; ++i) {
    // The heap's blocks are 3 to 6. Free space is checked twice, as the management entry records
    // it and as the block itself gives it.
    EXPECT_EQ(infos[i].hdbiBlockNumber, 3 + i);
    EXPECT_EQ(infos[i].hdbiFreeSpace, expectedFree[i]);
    FetchedBlock block = engine->ReadBlockHeap(infos[i].hdbiBlockNumber);
    EXPECT_EQ(engine->BlockHeapEngine().GetFreespace(block.Data()), expectedFree[i]);
  }
  uint16_t size = 0;
  FetchedBlock block;
  engine->GetSegment(HeapWriter::Ref(4, 1), size, block);
  EXPECT_EQ(size, 5001);
  // Leaves block 4 held in block; the byte comparisons below read the fixture from there.
  engine->GetSegment(HeapWriter::Ref(4, 2), size, block);
  EXPECT_EQ(size, 2501);

  // The writer lays out the same two segments in an 8 KB block byte for byte in its trailer.
  TableOptions options;
  options.blockSize = 8192;
  TableWriter table(options);
  HeapWriter heap(table, 6);
  uint32_t b = heap.NewDataBlock();
  // With 20 bytes in front and the lengths rounded up to 5004 and 2504, the free area starts at 20
  // + 5004 + 2504 = 7528. Its 644 bytes end at 8172, 4 bytes before the trailer at 8176.
  heap.AddToBlock(b, Pattern(5001));
  heap.AddToBlock(b, Pattern(2501));
  const uint8_t* fixture = block.Data();
  auto mine = table.Block(b);
  EXPECT_EQ(0, std::memcmp(mine.data() + 8188 - 12, fixture + 8188 - 12, 12));  // free ptr, entries, holes, N
  EXPECT_EQ(LoadU16(mine.data() + 7528), LoadU16(fixture + 7528));              // free area length 644
  EXPECT_EQ(LoadU16(mine.data() + 16), LoadU16(fixture + 16));                  // live segments
}

TEST_F(HeapEngineTest, FixtureVariableRecordHeapWithUserHeader) {
  OpenedTable t(FixturesDir() + "/variable/data/Journal.nx1");
  ASSERT_EQ(t.Result(), 0u);
  auto engine = MakeHeap(t.Access(), 5, 24);
  FetchedBlock block = engine->ReadBlockHeap(3);
  auto& bh = engine->BlockHeapEngine();
  uint16_t size = 0;
  EXPECT_EQ(CodeOf([&] { bh.GetSegment(block.Data(), 3, size); }), 0x3C85u);
  std::vector<std::pair<uint32_t, uint16_t>> live;
  // Has to start at 0, or segment 1 would be left out. The walk then steps from 2 to 4, over the
  // deleted segment 3.
  uint32_t s = 0;
  while (bh.GetNextSegment(block.Data(), s, size)) live.emplace_back(s, size);
  EXPECT_EQ(live, (std::vector<std::pair<uint32_t, uint16_t>>{{1, 25}, {2, 73}, {4, 45}, {5, 157}}));
  EXPECT_EQ(bh.GetFreespace(block.Data()), 3658 + 72 - 8);
}

// No descriptor gives a null engine without an error, while a descriptor that lacks its block heap
// part raises 0x2714.
TEST_F(HeapEngineTest, CreatedFromDescriptorNames) {
  TableWriter table;
  table.AddSection("Blob", 4);
  OpenedTable t(Save(table));
  auto create = [&](const nx::structure::TnxBaseHeapDescriptor* aDescriptor) {
    // The user header size is given only here, through the handler; the 24 and 4052 checked below
    // show that it reaches the block heap engine.
    return TnxBaseHeapEngine::CreateEngine(aDescriptor, t.Access(), std::make_unique<SectionRootHandler>("Blob", 24));
  };
  EXPECT_EQ(create(nullptr), nullptr);
  nx::structure::TnxBaseHeapDescriptor descriptor;
  std::string message;
  EXPECT_EQ(CodeOf([&] { create(&descriptor); }, &message), 0x2714u);
  EXPECT_NE(message.find("A block heap descriptor is required"), std::string::npos) << message;
  descriptor.bhdBlockHeapDescriptor = std::make_unique<nx::structure::TnxBaseBlockHeapDescriptor>(&descriptor);
  auto engine = create(&descriptor);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->BlockHeapEngine().HeaderSize(), 24);
  EXPECT_EQ(engine->BlockHeapEngine().MaxSegmentSize(), 4092 - 28 - 12);
  descriptor.bhdHeapEngine = "nx9xHeap";
  EXPECT_EQ(CodeOf([&] { create(&descriptor); }, &message), 0x3C8Fu);
  EXPECT_NE(message.find("Unknown Heap engine: \"nx9xHeap\""), std::string::npos) << message;
  // Engine names ignore case. The heap name must be valid again before the block heap name is
  // spoilt, since both give 0x3C8F and only the message tells them apart.
  descriptor.bhdHeapEngine = "NX1XDEFAULT";
  descriptor.bhdBlockHeapDescriptor->bbhdBlockHeapEngine = "nx9xBlocks";
  EXPECT_EQ(CodeOf([&] { create(&descriptor); }, &message), 0x3C8Fu);
  EXPECT_NE(message.find("Unknown BlockHeap engine: \"nx9xBlocks\""), std::string::npos) << message;
}

}  // namespace
}  // namespace header_test
