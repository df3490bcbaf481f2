// Static record engine: slot geometry, reading by reference, physical order in both directions,
// positions and their reverse, scans with filters and cancellation, damaged references and
// blocks; tables written by testkit and the independent fixture table.
#include "engine/records/nxrcStaticRecordEngine.h"
#include "testkit/record_static_writer.h"
#include "tests/records/record_test_support.h"

namespace record_test {
namespace {

using nx::records::static_layout::ComputeGeometry;
using testkit::StaticRecordWriter;
using testkit::TableOptions;
using testkit::TableWriter;

// Version 1 blocks have no owner, and records may use the block to its full size. The default
// options leave only 4092 bytes of a 4096-byte block, which is why both sizes appear in the
// geometry cases.
TableOptions V1Options(uint32_t aBlockSize) {
  TableOptions options;
  options.format = testkit::HeaderFormat::V1;
  options.blockSize = aBlockSize;
  return options;
}

// In each row the slots end exactly at the end of the usable space, so first + recs * stride
// equals usable: 60 + 4 * 1008 = 4092 and 136 + 654 * 100 = 65536. The bitmap has one bit per
// slot, rounded up to whole bytes: 168 slots need 21. The stride can exceed the record length when
// a few slots leave room to spare, as with 1000 and 1008.
TEST(StaticGeometry, WorkedExamplesAndLargestBlocks) {
  struct Case {
    uint32_t usable;
    uint16_t length;
    uint16_t recs, bitmap, stride, first;
  };
  const Case cases[] = {
      {4096, 24, 168, 21, 24, 64},    {4096, 30, 134, 17, 30, 76},   {4096, 37, 109, 14, 37, 63},
      {4096, 4000, 1, 1, 4032, 64},   {65536, 100, 654, 82, 100, 136}, {65536, 8, 8062, 1008, 8, 1040},
      {65536, 65000, 1, 1, 65024, 512}, {4092, 1000, 4, 1, 1008, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "B " << c.usable << " L " << c.length);
    const auto g = ComputeGeometry(c.usable, c.length);
    EXPECT_EQ(g.RecsPerBlock, c.recs);
    EXPECT_EQ(g.InUseArraySize, c.bitmap);
    EXPECT_EQ(g.RecordLength, c.stride);
    EXPECT_EQ(g.FirstRecordOffset, c.first);
  }
  // The 32 header bytes and a 4064-byte record already fill the 4096 bytes, which leaves no byte
  // for the bitmap.
  EXPECT_EQ(ComputeGeometry(4096, 4064).RecsPerBlock, 0);  // not even one slot with its bit
}

// The engine's 16-bit computation against the writer's plain one over every block size.
TEST(StaticGeometry, AgreesWithTheWriterForEveryBlockSize) {
  for (uint32_t blockSize : {4096u, 8192u, 16384u, 32768u, 65536u}) {
    // 33 is the block header plus one bitmap byte, so the loop covers lengths for which at least
    // one slot fits, up to 4063 in a 4096-byte block. Short lengths are tried one by one; from 300
    // on, steps of 97 keep the run short.
    for (uint32_t length = 1; length + 33 <= blockSize; length += (length < 300 ? 1 : 97)) {
      TableWriter scratch(V1Options(blockSize));
      StaticRecordWriter writer(scratch, static_cast<uint16_t>(length), 0);
      const auto g = ComputeGeometry(blockSize, static_cast<uint16_t>(length));
      ASSERT_EQ(g.RecsPerBlock, writer.RecordsPerBlock()) << blockSize << "/" << length;
      ASSERT_EQ(g.RecordLength, writer.SlotStride()) << blockSize << "/" << length;
      ASSERT_EQ(g.FirstRecordOffset, writer.FirstSlotOffset()) << blockSize << "/" << length;
      // The first slot must start behind the 32-byte header and the bitmap, or writing a record
      // would overwrite in-use bits.
      ASSERT_GE(g.FirstRecordOffset, g.InUseArraySize + 32u);
    }
  }
}

// Records of 1000 bytes, four slots per 4092-byte block: three blocks, the last one emptied by
// deletes, a freed slot in the middle block reused.
class StaticEngineTest : public RecordFileTest {
protected:
  static constexpr uint16_t kLength = 1000;
  static constexpr int32_t kOwner = 3;

  // Seeds 1 to 10 fill the blocks with 4, 4 and 2 records. Deleting 2, 9, 10 and then 6 empties
  // the last block and puts the middle block at the head of the free chain, so seed 11 lands in
  // the slot of seed 6. The order of the deletes therefore decides the layout the tests expect.
  // Ref and Expected work only after this call, since it fills blocks_.
  void Build(TableWriter& aTable) {
    StaticRecordWriter writer(aTable, kLength, kOwner);
    // Eleven entries, so that refs can be indexed by the seed itself; entry 0 stays unused.
    std::vector<int64_t> refs(11);
    for (uint32_t seed = 1; seed <= 10; ++seed) refs[seed] = writer.Add(RecordBytes(kLength, seed));
    for (uint32_t seed : {2u, 9u, 10u, 6u}) writer.Delete(refs[seed]);
    writer.Add(RecordBytes(kLength, 11));
    blocks_ = writer.DataBlocks();
  }
  // The engine works through the access objects of aTable, so the opened table must outlive it.
  std::unique_ptr<TnxStaticRecordEngine> Engine(OpenedTable& aTable) {
    return std::make_unique<TnxStaticRecordEngine>(kOwner, 41100, aTable.Access(), aTable.Access(), "Record",
                                                   kLength, false);
  }
  // The block index counts from 0 in blocks_, while slots count from 1.
  TnxRefNr Ref(int aBlockIndex, uint32_t aSlot) const { return MakeRefNr(blocks_[aBlockIndex], aSlot); }
  // Storage order of the table of Build: (reference, seed).
  std::vector<std::pair<TnxRefNr, uint32_t>> Expected() const {
    // Storage order is not insertion order: seed 11 took over the slot of seed 6 and therefore
    // comes between 5 and 7.
    return {{Ref(0, 1), 1}, {Ref(0, 3), 3}, {Ref(0, 4), 4}, {Ref(1, 1), 5},
            {Ref(1, 2), 11}, {Ref(1, 3), 7}, {Ref(1, 4), 8}};
  }
  std::vector<uint32_t> blocks_;
};

TEST_F(StaticEngineTest, WriterLeavesFreeSlotChainsAndBitmaps) {
  TableWriter table;
  Build(table);
  ASSERT_EQ(blocks_.size(), 3u);
  const auto section = table.Section("Record");
  auto word = [&](uint32_t at) { return LoadU32(section.data() + at); };
  // Seven records and five free slots, one in the first block and four in the last, make up the
  // twelve slots of the three blocks.
  EXPECT_EQ(word(0), 7u);
  EXPECT_EQ(word(4), blocks_[0]);
  EXPECT_EQ(word(8), blocks_[2]);
  EXPECT_EQ(word(12), 5u);
  EXPECT_EQ(word(16), blocks_[0]);  // the middle block left the chain when its last free slot went
  // Bit n - 1 of the bitmap stands for slot n: 0x0D has bits 0, 2 and 3 set, so slots 1, 3 and 4
  // are in use and slot 2 is the first free one. A firstFree of 0 marks a full block, and a link
  // of 0 ends its chain.
  struct BlockCase {
    int index;
    uint8_t bitmap;
    uint16_t firstFree, used;
    uint32_t next, prev, nextFree;
  };
  const BlockCase cases[] = {
      {0, 0x0D, 2, 3, blocks_[1], 0, blocks_[2]},
      {1, 0x0F, 0, 4, blocks_[2], blocks_[0], 0},
      {2, 0x00, 2, 0, 0, blocks_[1], 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto b = table.Block(blocks_[c.index]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 4), "NXDH");
    EXPECT_EQ(LoadU32(b.data() + 16), c.next);
    EXPECT_EQ(LoadU32(b.data() + 20), c.prev);
    EXPECT_EQ(LoadU32(b.data() + 24), c.nextFree);
    EXPECT_EQ(LoadU16(b.data() + 28), c.firstFree);
    EXPECT_EQ(LoadU16(b.data() + 30), c.used);
    EXPECT_EQ(b[32], c.bitmap);
  }
  // Free slots link within their block: the emptied block's list runs 2 -> 1 -> 3 -> 4 -> 0.
  const auto last = table.Block(blocks_[2]);
  // Slot n starts at 60 + (n - 1) * 1008, and a free slot keeps the number of the next free slot
  // in its first four bytes. Slot 2 at offset 1068 was freed last and so heads the list. Slots 3
  // and 4 never held a record.
  EXPECT_EQ(LoadU32(last.data() + 60 + 1 * 1008), 1u);
  EXPECT_EQ(LoadU32(last.data() + 60 + 0 * 1008), 3u);
  EXPECT_EQ(LoadU32(last.data() + 60 + 2 * 1008), 4u);
  EXPECT_EQ(LoadU32(last.data() + 60 + 3 * 1008), 0u);
  // A deleted record keeps its bytes after the link.
  const auto expected = RecordBytes(kLength, 9);
  // Slot 1 of the last block held seed 9. Only its first four bytes were replaced by the link, so
  // the comparison starts at byte 4.
  EXPECT_TRUE(std::equal(expected.begin() + 4, expected.end(), last.data() + 60 + 4));
}

TEST_F(StaticEngineTest, PhysicalOrderBothWaysEndsQuietlyAtAnEmptiedLastBlock) {
  TableWriter table;
  Build(table);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  const auto expected = Expected();
  uint32_t count = 0;
  engine->GetRecordCount(nullptr, count);
  EXPECT_EQ(count, expected.size());

  std::vector<uint8_t> buffer(kLength);
  // A start of 0 asks for the first record, or for the last one when walking backward. A returned
  // reference of 0 means that there are no more records.
  TnxRefNr ref = 0, from = 0;
  for (const auto& [want, seed] : expected) {
    engine->ReadNextRecord(nullptr, ref, buffer.data(), from);
    ASSERT_EQ(ref, want);
    EXPECT_EQ(buffer, RecordBytes(kLength, seed));
    from = ref;
  }
  // After seed 8 the walk still enters the emptied last block. It must end with 0 there and not
  // raise an error.
  engine->ReadNextRecord(nullptr, ref, buffer.data(), from);
  EXPECT_EQ(ref, 0);
  from = 0;
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
    // With no buffer only the reference is returned, so the backward walk checks the order alone.
    engine->ReadPrevRecord(nullptr, ref, nullptr, from);
    ASSERT_EQ(ref, it->first);
    from = ref;
  }
  engine->ReadPrevRecord(nullptr, ref, nullptr, from);
  EXPECT_EQ(ref, 0);

  for (bool backward : {false, true}) {
    Collected seen;
    // Starts at a value that no finished scan leaves behind, so the check for 0 shows that the
    // scan really set it.
    TnxRefNr stopped = -1;
    std::vector<uint8_t> copy(kLength);
    // One direction gets a copy buffer and the other none; the callback must see the same records
    // either way.
    if (backward)
      engine->IterateBackward(nullptr, stopped, nullptr, &seen, Collected::Add, copy.data());
    else
      engine->Iterate(nullptr, stopped, nullptr, &seen, Collected::Add, nullptr);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(seen.refs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& want = expected[backward ? expected.size() - 1 - i : i];
      EXPECT_EQ(seen.refs[i], want.first);
      EXPECT_EQ(seen.seeds[i], want.second);
    }
  }
  for (const auto& [want, seed] : expected) {
    engine->ReadRecord(nullptr, buffer.data(), want);
    EXPECT_EQ(buffer, RecordBytes(kLength, seed));
  }
}

// RecordBytes puts the seed into the first four bytes of a record, which is what the filter and
// the callbacks below read.
struct OddSeeds : TnxRecordFilter {
  bool Matches(const uint8_t* aRecord) const override { return LoadU32(aRecord) % 2 == 1; }
};

TEST_F(StaticEngineTest, PositionsAndTheirReverseAgreeWithAndWithoutFilter) {
  TableWriter table;
  Build(table);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  OddSeeds odd;
  for (const TnxRecordFilter* filter : {static_cast<const TnxRecordFilter*>(nullptr),
                                        static_cast<const TnxRecordFilter*>(&odd)}) {
    // The records a filter lets through, in storage order. Positions are counted within this list,
    // so the same record can have another position with a filter than without one.
    std::vector<TnxRefNr> visible;
    for (const auto& [ref, seed] : Expected())
      if (!filter || seed % 2 == 1) visible.push_back(ref);
    ExpectPositionsAgree(*engine, filter, visible, 77);
  }
  uint32_t recNo = 0;
  // Slot 1 of the emptied block holds no record, so it has no position.
  EXPECT_EQ(engine->RecNoGet(nullptr, nullptr, false, recNo, Ref(2, 1)), record_codes::kNoCurrentRecord);
  // Seed 4 exists but is even. A record hidden by the filter has no position either.
  EXPECT_EQ(engine->RecNoGet(nullptr, &odd, false, recNo, Ref(0, 4)), record_codes::kNoCurrentRecord);

  Collected seen;
  TnxRefNr stopped = 0;
  engine->Iterate(nullptr, stopped, &odd, &seen, Collected::Add, nullptr);
  // Seed 11 comes before 7 because the scan follows slots and not seeds.
  EXPECT_EQ(seen.seeds, (std::vector<uint32_t>{1, 3, 5, 11, 7}));
  auto stopAtFive = [](void*, TnxRefNr, const uint8_t* aRecord) { return LoadU32(aRecord) == 5 ? rirStop : rirContinue; };
  engine->Iterate(nullptr, stopped, nullptr, nullptr, stopAtFive, nullptr);
  // A scan stopped by its callback reports the record at which it stopped, where a completed scan
  // reports 0.
  EXPECT_EQ(stopped, Ref(1, 1));
  // Seed 5 passes the odd filter, so the callback runs and its rirStop is handed back to the
  // caller.
  EXPECT_EQ(engine->ReadRecordForIterate(nullptr, nullptr, &odd, nullptr, stopAtFive, Ref(1, 1)), rirStop);
  EXPECT_EQ(engine->ReadRecordForIterate(nullptr, nullptr, &odd, nullptr, stopAtFive, Ref(0, 4)), rirContinue);
}

TEST_F(StaticEngineTest, EmptyTableHasNoPositionsAndNoRecords) {
  TableWriter table;
  StaticRecordWriter writer(table, kLength, kOwner);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  // Starts at a non-zero value, so that the check for 0 shows that a failed positioning resets the
  // reference.
  TnxRefNr ref = 5;
  EXPECT_EQ(engine->RecNoSet(nullptr, 1, false, nullptr, ref), record_codes::kEndOfTable);
  EXPECT_EQ(ref, 0);
  engine->ReadNextRecord(nullptr, ref, nullptr, 0);
  EXPECT_EQ(ref, 0);
  engine->ReadPrevRecord(nullptr, ref, nullptr, 0);
  EXPECT_EQ(ref, 0);
}

TEST_F(StaticEngineTest, DamagedReferencesAndBlocksRaiseTheirErrors) {
  TableWriter table;
  Build(table);
  // A proper block with the right owner but of another kind, so only the engine's test for a data
  // block can refuse it.
  const uint32_t stream = table.WriteStream("not records", "USER", kOwner);
  // A data block carrying another block's number.
  const uint32_t stray = table.AppendBlock("NXDH", kOwner);
  // The block's own number is stored at offset 4.
  table.Put32(stray, 4, blocks_[0]);
  const std::string path = Save(table);
  OpenedTable t(path);
  auto engine = Engine(t);
  const std::string refText = "[" + path + ", ref ";
  // Some texts are only the distinctive part of the message, for instance the tail that names
  // block or reference.
  struct Case {
    const char* what;
    TnxRefNr ref;
    nx::errors::TnxResult code;
    std::string text;
  };
  const Case cases[] = {
      {"slot 0", Ref(0, 0), 0x3C34, "Number is not a valid Ostrabase record reference number " + refText +
                                         std::to_string(Ref(0, 0)) + "]"},
      {"slot beyond the block", Ref(0, 5), 0x3C34, refText + std::to_string(Ref(0, 5)) + "]"},
      {"block beyond the file", MakeRefNr(400, 1), 0x3C31,
       "Block number is either < 0, or >= number of blocks in file [" + path + ", block 400]"},
      {"block 0", MakeRefNr(0, 1), 0x3C31, ", block 0]"},
      {"deleted record", Ref(0, 2), 0x2204,
       "Record has been deleted, cannot read/delete/update it " + refText + std::to_string(Ref(0, 2)) + "]"},
      {"stream block", MakeRefNr(stream, 1), 0x3C35,
       "Block just read from file is not a valid data block [" + path + ", block " + std::to_string(stream) + "]"},
      // The block access checks the number before the engine looks at the block itself.
      {"block with another number", MakeRefNr(stray, 1), 0x2302,
       "Block " + std::to_string(stray) + " is identified as block " + std::to_string(blocks_[0]) +
           " in the block header in file \"" + path + "\""},
  };
  std::vector<uint8_t> buffer(kLength, 0xAB);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case goes through both ways of reading by reference, which must fail with the same code
    // and text.
    ExpectEngineError([&] { engine->ReadRecord(nullptr, buffer.data(), c.ref); }, c.code, c.text);
    Collected seen;
    ExpectEngineError([&] { engine->ReadRecordForIterate(nullptr, buffer.data(), nullptr, &seen,
                                                         Collected::Add, c.ref); }, c.code, c.text);
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(kLength, 0xAB));  // failed reads change nothing
  TnxRefNr ref = 0;
  // The starting reference of a walk is checked too: slot 9 does not exist in a block of four.
  ExpectEngineError([&] { engine->ReadNextRecord(nullptr, ref, nullptr, Ref(0, 9)); }, 0x3C34, refText);
}

TEST_F(StaticEngineTest, StoredNumberZeroIsLeftToTheEnginesOwnCheck) {
  // Without owners (version 1) the block access lets a block stored as number 0 pass; the
  // engine's own check refuses it. A wrong non-zero number fails in the block access.
  TableWriter table(V1Options(4096));
  StaticRecordWriter writer(table, kLength, 0);
  writer.Add(RecordBytes(kLength, 1));
  // A block with the data signature whose stored number is then overwritten with 0; the block
  // below claims the number of this one instead of its own.
  const uint32_t zero = table.AppendBlock("NXDH");
  table.Put32(zero, 4, 0);
  const uint32_t other = table.AppendBlock("NXDH");
  table.Put32(other, 4, zero);
  OpenedTable t(Save(table));
  TnxStaticRecordEngine engine(0, 41100, t.Access(), t.Access(), "Record", kLength, true);
  std::vector<uint8_t> buffer(kLength);
  ExpectEngineError([&] { engine.ReadRecord(nullptr, buffer.data(), MakeRefNr(zero, 1)); }, 0x3C35,
                    "not a valid data block");
  ExpectEngineError([&] { engine.ReadRecord(nullptr, buffer.data(), MakeRefNr(other, 1)); }, 0x2302,
                    "is identified as block");
}

TEST_F(StaticEngineTest, OwnerOfAnotherEngineIsRefusedInVersionTwoFiles) {
  TableWriter table;
  Build(table);
  // The engine is built for owner 3, so a block marked with 9 must be refused. The read fails
  // before any record is copied, which is why no buffer is needed.
  table.SetOwner(blocks_[1], 9);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  ExpectEngineError([&] { engine->ReadRecord(nullptr, nullptr, Ref(1, 1)); }, 0x2302, "BlockOwnerID");
  EXPECT_EQ(engine->GetRecoverID(), kOwner);
}

TEST_F(StaticEngineTest, CircularChainIsReportedNotFollowedForever) {
  TableWriter table;
  Build(table);
  // Offset 16 links to the next block and offset 20 to the previous one. With both ends joined,
  // neither direction ever meets the 0 that ends a chain, so the scans need another way to stop.
  table.Put32(blocks_[2], 16, blocks_[0]);  // the last block links back to the first
  table.Put32(blocks_[0], 20, blocks_[2]);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  TnxRefNr ref = 0;
  Collected seen;
  ExpectEngineError([&] { engine->Iterate(nullptr, ref, nullptr, &seen, Collected::Add, nullptr); }, 0x3C35,
                    "not a valid data block");
  ExpectEngineError([&] { engine->IterateBackward(nullptr, ref, nullptr, &seen, Collected::Add, nullptr); },
                    0x3C35, "not a valid data block");
  // The table has only seven records, so looking for position 100 runs into the circle as well.
  ExpectEngineError([&] { engine->RecNoSet(nullptr, 100, false, nullptr, ref); }, 0x3C35, "not a valid data block");
}

TEST_F(StaticEngineTest, LongScansCallTheCooperativeCheckAndStopWhenCancelled) {
  TableWriter table;
  // With 24-byte records a block holds 168 slots, so 3000 records spread over 18 blocks and there
  // are many points at which the check can run.
  StaticRecordWriter writer(table, 24, kOwner);
  for (uint32_t i = 1; i <= 3000; ++i) writer.Add(RecordBytes(24, i));
  OpenedTable t(Save(table));
  TnxStaticRecordEngine engine(kOwner, 41100, t.Access(), t.Access(), "Record", 24, false);
  CountingTransaction running;
  Collected seen;
  TnxRefNr ref = 0;
  engine.Iterate(&running, ref, nullptr, &seen, Collected::Add, nullptr);
  EXPECT_EQ(seen.refs.size(), 3000u);
  const size_t blocks = writer.DataBlocks().size();
  EXPECT_GE(running.calls, static_cast<int>(blocks));  // once per block at least, plus the slot counter

  // This transaction cancels while the scan is under way. The scan must end with the cancellation
  // error after passing on only part of the 3000 records.
  CountingTransaction cancelling(3);
  Collected partial;
  ExpectEngineError([&] { engine.Iterate(&cancelling, ref, nullptr, &partial, Collected::Add, nullptr); },
                    record_codes::kCancelled, "Processing cancelled");
  EXPECT_LT(partial.refs.size(), 3000u);
}

TEST_F(StaticEngineTest, RecoveryWalksOneRawBlockAndIgnoresForeignOnes) {
  TableWriter table;
  Build(table);
  Collected seen;
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  auto image = table.Block(blocks_[0]);
  // Works on a bare block image and the number it was found under, without following any chain.
  // Deleted slot 2 is left out through the bitmap.
  engine->RecoverIterate(image.data(), blocks_[0], &seen, Collected::Add);
  EXPECT_EQ(seen.seeds, (std::vector<uint32_t>{1, 3, 4}));
  Collected none;
  // The image still carries the number of the first block, so it is ignored without an error.
  engine->RecoverIterate(image.data(), blocks_[1], &none, Collected::Add);  // number differs
  engine->RecoverIterate(table.Block(0).data(), 0, &none, Collected::Add);  // file header
  EXPECT_TRUE(none.refs.empty());

  // Returns 0 to go on and an error code at seed 5. ReplaceAllRecords must stop there and hand the
  // code back, so seeds 11, 7 and 8 are never visited. The callback leaves the record bytes
  // unchanged.
  struct Replace {
    std::vector<uint32_t> seeds;
    static TnxResult Call(void* aCookie, TnxRefNr, uint8_t* aRecord) {
      auto* self = static_cast<Replace*>(aCookie);
      self->seeds.push_back(LoadU32(aRecord));
      return LoadU32(aRecord) == 5 ? 0x2204 : 0;
    }
  } replace;
  EXPECT_EQ(engine->ReplaceAllRecords(nullptr, &replace, Replace::Call), 0x2204u);
  EXPECT_EQ(replace.seeds, (std::vector<uint32_t>{1, 3, 4, 5}));
}

TEST_F(StaticEngineTest, SixtyFourKilobyteBlocksHoldTheirSlots) {
  TableWriter table(V1Options(65536));
  StaticRecordWriter writer(table, 100, 0);
  ASSERT_EQ(writer.RecordsPerBlock(), 654);
  // 654 records fill the first block and the other 46 go into a second one, so the scan also
  // crosses a block boundary.
  for (uint32_t i = 1; i <= 700; ++i) writer.Add(RecordBytes(100, i));
  OpenedTable t(Save(table));
  // The engine number is 5 although the blocks were written without owner. In a version 1 file it
  // is not used as an owner, so GetRecoverID gives 0.
  TnxStaticRecordEngine engine(5, 41100, t.Access(), t.Access(), "Record", 100, true);
  EXPECT_EQ(engine.GetRecoverID(), 0);
  EXPECT_EQ(engine.Geometry().FirstRecordOffset, 136);
  Collected seen;
  TnxRefNr ref = 0;
  engine.Iterate(nullptr, ref, nullptr, &seen, Collected::Add, nullptr);
  ASSERT_EQ(seen.seeds.size(), 700u);
  for (uint32_t i = 0; i < 700; ++i) ASSERT_EQ(seen.seeds[i], i + 1);
  std::vector<uint8_t> buffer(100);
  // The last slot starts at 136 + 653 * 100 = 65436 and ends at 65536, one more than a 16-bit
  // number can hold. An end offset computed in 16 bits would wrap to 0.
  engine.ReadRecord(nullptr, buffer.data(), MakeRefNr(writer.DataBlocks()[0], 654));
  EXPECT_EQ(buffer, RecordBytes(100, 654));
}

// The independent fixture: every document's ID, in storage order, from the static table.
TEST(StaticFixture, InventoryRecordsMatchTheExpectedDocuments) {
  const std::string root = std::string(NX_FIXTURES_DIR) + "/basic/";
  ASSERT_TRUE(std::ifstream(root + "expected.jsonl")) << "fixture missing";
  const ExpectedDocuments expected = ReadExpectedDocuments(root, "Inventory", "Sku");
  const std::vector<std::string>& ids = expected.ids;
  const std::vector<std::string>& skus = expected.texts;
  // Guards against a nearly empty list of expected documents, with which the comparisons below
  // would prove little.
  ASSERT_GT(ids.size(), 10u);

  FixtureTable t(root + "data/Inventory.nx1");
  auto& engine = t.engine;
  ASSERT_NE(dynamic_cast<TnxStaticRecordEngine*>(engine.get()), nullptr);
  const auto& fields = t.dictionary->Fields();
  const int32_t idField = fields.GetFieldFromName("ID");
  const int32_t skuField = fields.GetFieldFromName("Sku");
  ASSERT_GE(idField, 0);
  ASSERT_GE(skuField, 0);
  uint32_t count = 0;
  engine->GetRecordCount(nullptr, count);
  EXPECT_EQ(count, ids.size());

  std::vector<uint8_t> record(engine->RecordLength());
  TnxRefNr ref = 0;
  size_t i = 0;
  for (engine->ReadNextRecord(nullptr, ref, record.data(), 0); ref != 0;
       engine->ReadNextRecord(nullptr, ref, record.data(), ref), ++i) {
    // Must come before ids[i] is used: a table with surplus records then fails here instead of
    // reading past the list.
    ASSERT_LT(i, ids.size());
    const auto* id = fields.GetRecordFieldForFilter(idField, record.data());
    // A null field yields a null pointer, which is compared as an empty text.
    EXPECT_EQ(id ? std::to_string(LoadI32(id)) : std::string(), ids[i]) << i;
    const auto* sku = fields.GetRecordFieldForFilter(skuField, record.data());
    // The first byte of the stored string is its length and the characters follow it, without a
    // terminator to rely on.
    const std::string stored = sku ? std::string(reinterpret_cast<const char*>(sku + 1), sku[0]) : std::string();
    // Only plain ASCII texts are compared, since their bytes do not depend on the encoding. Where
    // char is signed, bytes from 0x80 up are negative and rule a text out.
    const bool ascii = std::all_of(skus[i].begin(), skus[i].end(), [](char c) { return c > 0; });
    if (ascii) {
      EXPECT_EQ(stored, skus[i]) << i;
    }
  }
  // The loop only shows that the records read are right; this shows that none is missing at the
  // end.
  EXPECT_EQ(i, ids.size());
}

}  // namespace
}  // namespace record_test
