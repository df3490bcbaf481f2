// Reading streams: the dictionary stream, named streams through the stream map, chains of any
// length, and the errors of damaged chains.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/storage/nxsrStreamEngine.h"
#include "tests/storage/header_test_support.h"

namespace header_test {
namespace {

using testkit::HeaderFormat;
using testkit::TableOptions;
using testkit::TableWriter;

class StreamEngineTest : public TableFileTest {};

// Each case writes one dictionary stream, checks how many blocks it took and reads it back through
// the engine. The lengths sit on or next to a block boundary, where an off-by-one in the chain or
// in the last partial copy would show.
TEST_F(StreamEngineTest, StreamsOfAnyLengthReadBack) {
  struct Case {
    HeaderFormat format;
    uint32_t blockSize;
    // Signed, so that a case can stop short of a full block: with a payload of 4060, three full
    // blocks and -1 give 12179 bytes, which still take three blocks.
    int64_t lengthFromPayload;  // length = payload * blocks + this
    uint32_t fullBlocks;
    uint32_t expectedBlocks;
  };
  // payload = usable - 32
  const Case cases[] = {
      {HeaderFormat::V2, 4096, 0, 0, 1},      // empty stream: one block with length 0
      {HeaderFormat::V2, 4096, 1, 0, 1},
      {HeaderFormat::V2, 4096, 0, 1, 1},      // exactly one block's payload
      {HeaderFormat::V2, 4096, 1, 1, 2},
      {HeaderFormat::V2, 4096, -1, 3, 3},
      {HeaderFormat::V1, 4096, 0, 1, 1},
      {HeaderFormat::V1, 8192, 5, 2, 3},
      {HeaderFormat::V2, 16384, 0, 2, 2},
  };
  for (const auto& c : cases) {
    TableOptions options;
    options.format = c.format;
    options.blockSize = c.blockSize;
    TableWriter table(options);
    // Asked of the writer rather than fixed here, because the cases vary both format and block
    // size.
    const uint32_t payload = table.Usable() - 32;
    const auto length = static_cast<size_t>(int64_t{payload} * c.fullBlocks + c.lengthFromPayload);
    SCOPED_TRACE(::testing::Message() << "length " << length << " block size " << c.blockSize);
    auto data = Pattern(length, 3);
    table.SetDictionary(data);
    // The 1 stands for block 0, the file header; the stream's own blocks come on top of it.
    EXPECT_EQ(table.UsedBlocks(), 1 + c.expectedBlocks);
    OpenedTable t(Save(table));
    ASSERT_EQ(t.Result(), 0u);
    auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
    // Starts with two stale bytes, so the read has to replace the vector's content. For the empty
    // stream it must come back with size 0.
    std::vector<uint8_t> read = {9, 9};
    ASSERT_EQ(engine->ReadNamedStream("DICT", read), 0u);
    EXPECT_EQ(read, data);
  }
}

TEST_F(StreamEngineTest, StreamBlockBytes) {
  TableWriter table;
  auto data = Pattern(5000, 1);
  // The second argument is the owner, found again at offset 4092 of the block. 5000 bytes take two
  // blocks: 4060 in the first and the remaining 940 in the second.
  uint32_t first = table.SetDictionary(data, 3);
  auto image = table.Image();
  const uint8_t* b1 = image.data() + 4096 * first;
  // The writer lays the chain out in consecutive blocks, which the next-block check below
  // confirms.
  const uint8_t* b2 = image.data() + 4096 * (first + 1);
  EXPECT_EQ(0, std::memcmp(b1, "NXSH", 4));
  EXPECT_EQ(LoadU32(b1 + 4), first);
  EXPECT_EQ(LoadU32(b1 + 16), first + 1);        // next block
  EXPECT_EQ(0, std::memcmp(b1 + 20, "DICT", 4));  // tag
  EXPECT_EQ(LoadI32(b1 + 24), 5000);              // total length in the first block
  EXPECT_EQ(LoadU32(b1 + 28), first);             // stream number
  EXPECT_EQ(LoadI32(b1 + 4092), 3);               // owner
  EXPECT_EQ(0, std::memcmp(b1 + 32, data.data(), 4060));
  EXPECT_EQ(LoadU32(b2 + 16), 0xFFFFFFFFu);       // last block
  EXPECT_EQ(LoadI32(b2 + 24), 0);                 // length only in the first block
  // The second block repeats the first block's number as its stream number; a block's own number
  // is at offset 4.
  EXPECT_EQ(LoadU32(b2 + 28), first);
  EXPECT_EQ(0, std::memcmp(b2 + 32, data.data() + 4060, 940));
  // The "Stream" section: dictionary first block, no stream map.
  EXPECT_EQ(LoadU32(image.data() + 4083), first);
  EXPECT_EQ(LoadU32(image.data() + 4087), 0u);
}

// Writes two named streams next to the dictionary, then checks the list, the count, lookups by
// name and finally the bytes of the map itself.
TEST_F(StreamEngineTest, NamedStreamsThroughTheStreamMap) {
  TableWriter table;
  table.SetDictionary("the dictionary");
  table.AddNamedStream("Zeta", "last");
  // Longer than one 4096-byte block, so a stream found through the map is also followed along its
  // chain.
  table.AddNamedStream("alpha", std::string(5000, 'a'));
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(engine->GetNamedStreamList(names), 0u);
  // "stale" has to be gone. The named streams come sorted ignoring case, which puts "alpha" before
  // "Zeta" although 'Z' is the smaller byte, and DICT is appended after them.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "DICT"}));
  uint32_t count = 0;
  ASSERT_EQ(engine->GetNamedStreamCount(count), 0u);
  // Counts only the entries of the map, so it is one less than the list above, which includes
  // DICT.
  EXPECT_EQ(count, 2u);

  struct Case {
    const char* name;
    TnxResult code;
    std::string content;
  };
  const Case cases[] = {
      {"DICT", 0, "the dictionary"}, {"dict", 0, "the dictionary"}, {"Dict", 0, "the dictionary"},
      {"ZETA", 0, "last"},           {"Alpha", 0, std::string(5000, 'a')}, {"beta", 0x2208, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> read;
    // A name that is not found comes back as a result code, not as an exception; damaged chains,
    // tested further down, throw.
    EXPECT_EQ(engine->ReadNamedStream(c.name, read), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(read, Bytes(c.content)) << c.name;
    }
  }
  // The map as stored: count, then (length, name, number) sorted ignoring case.
  TnxBlockNumber dict = 0;
  ASSERT_EQ(engine->FindNamedStream("DICT", dict), 0u);
  auto image = table.Image();
  // The map's first block number follows the dictionary's in block 0, at 4083 + 4 = 4087.
  uint32_t mapNr = LoadU32(image.data() + 4087);
  std::vector<uint8_t> map;
  engine->ReadStream(mapNr, map);
  // The count takes 4 bytes, "alpha" 1 + 5 + 4 = 10 and "Zeta" 1 + 4 + 4 = 9, so 23 in all. The
  // second entry therefore begins at 4 + 10 = 14.
  ASSERT_EQ(map.size(), 4u + 1 + 5 + 4 + 1 + 4 + 4);
  EXPECT_EQ(LoadI32(map.data()), 2);
  // The literal is split because a hex escape takes every hex digit after it: "\x05alpha" would
  // begin with the single character 0x5A.
  EXPECT_EQ(0, std::memcmp(map.data() + 4, "\x05" "alpha", 6));
  EXPECT_EQ(0, std::memcmp(map.data() + 14, "\x04" "Zeta", 5));
  EXPECT_EQ(0, std::memcmp(image.data() + 4096 * size_t{mapNr} + 20, "SMAP", 4));
}

// Tells apart four states: no dictionary, no section, a section that does not fit, and an unknown
// engine name. Each table is saved under its own file name.
TEST_F(StreamEngineTest, MissingDictionaryAndSection) {
  {
    TableWriter table;  // "Stream" section with 0 at both offsets
    OpenedTable t(Save(table, "A.nx1"));
    auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
    std::vector<uint8_t> read;
    // The section exists, so the engine can be created; the zero pointer only makes the lookup
    // return "not found", and DICT is left out of the list.
    EXPECT_EQ(engine->ReadNamedStream("DICT", read), 0x2208u);
    std::vector<std::string> names;
    EXPECT_EQ(engine->GetNamedStreamList(names), 0u);
    EXPECT_TRUE(names.empty());
  }
  {
    TableOptions options;
    options.streamSection = false;
    TableWriter table(options);
    table.AddSection("Record", 20);
    OpenedTable t(Save(table, "B.nx1"));
    // The same code as above, but thrown while the engine is created, since without the section
    // there is nowhere to look for streams.
    EXPECT_EQ(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access()); }), 0x2208u);
  }
  {
    TableOptions options;
    options.streamSection = false;
    TableWriter table(options);
    // The section is found by its name here, so creation fails with a code other than that of a
    // missing section.
    table.AddSection("Stream", 12);
    OpenedTable t(Save(table, "C.nx1"));
    EXPECT_EQ(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access()); }), 0x2301u);
  }
  {
    TableOptions options;
    // The engine name stored in the file decides what CreateEngine builds, and the message has to
    // quote the unknown name.
    options.streamEngine = "nx2xFancy";
    TableWriter table(options);
    OpenedTable t(Save(table, "D.nx1"));
    std::string message;
    EXPECT_EQ(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access()); }, &message), 0x3C8Fu);
    EXPECT_NE(message.find("Unknown stream engine: \"nx2xFancy\""), std::string::npos) << message;
  }
}

TEST_F(StreamEngineTest, DamagedChainsRaiseTheEngineErrors) {
  struct Case {
    const char* what;
    // Runs on the finished blocks before they are saved. first is the first block of the
    // dictionary; the other three follow as first + 1 to first + 3.
    std::function<void(TableWriter&, uint32_t first)> damage;
    TnxResult code;
    const char* text;
  };
  // In the first case the chain stops after two blocks with 8120 of 12190 bytes read. The reader
  // still needs data, takes the end mark 0xFFFFFFFF as the next block number and fails the range
  // check.
  const Case cases[] = {
      {"chain ends before the length", [](TableWriter& t, uint32_t f) { t.Put32(f + 1, 16, 0xFFFFFFFF); }, 0x3C31,
       "Block number is either < 0, or >= number of blocks in file"},
      {"next block beyond the file", [](TableWriter& t, uint32_t f) { t.Put32(f, 16, 999); }, 0x3C31, "block 999]"},
      {"next block is block 0", [](TableWriter& t, uint32_t f) { t.Put32(f, 16, 0); }, 0x3C31, "block 0]"},
      {"next block is not a stream block",
       [](TableWriter& t, uint32_t f) { std::memcpy(t.Block(f + 1).data(), "NXHD", 4); }, 0x3C3D,
       "is not a valid stream block"},
      {"first block stored with another number", [](TableWriter& t, uint32_t f) { t.Put32(f, 4, f + 2); }, 0x2302,
       "is identified as block"},
      {"chain loops back with a length longer than the file",
       [](TableWriter& t, uint32_t f) {
         // Without the larger length the read would end after the fourth block and never follow
         // the loop. A million bytes need 247 blocks, so a reader without a loop check would
         // finish and return the same three blocks over and over.
         t.Put32(f, 24, 1000000);
         t.Put32(f + 3, 16, f + 1);
       },
       0x3C3D,
       "is not a valid stream block"},
      {"chain loops in a file whose header counts far more blocks than it holds",
       [](TableWriter& t, uint32_t f) {
         t.Put32(f, 24, 1000000);
         t.Put32(f + 3, 16, f + 1);
         // Raises the block count in the header, so a limit taken from that count alone would not
         // stop the loop; the error has to stay the same.
         t.Put32(0, 32, 0xFFFFFFF0);
       },
       0x3C3D,
       "is not a valid stream block"},
      {"dictionary pointer beyond the file", [](TableWriter& t, uint32_t) { t.Put32(0, 4083, 77); }, 0x3C31,
       "block 77]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableWriter table;
    uint32_t first = table.SetDictionary(Pattern(3 * 4060 + 10));  // four blocks
    c.damage(table, first);
    OpenedTable t(Save(table));
    // The damage goes unnoticed when the table is opened and the engine created; the read of the
    // stream is what reports it.
    ASSERT_EQ(t.Result(), 0u);
    auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
    std::string message;
    std::vector<uint8_t> read;
    EXPECT_EQ(CodeOf([&] { engine->ReadNamedStream("DICT", read); }, &message), c.code);
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
}

TEST_F(StreamEngineTest, DamagedFilesGiveEngineErrors) {
  TableWriter table;
  table.SetDictionary(Pattern(3 * 4060 + 10));  // blocks 1 .. 4
  auto image = table.Image();
  {
    // Cut inside block 3: the header still counts five blocks.
    auto cut = image;
    // 12388 bytes keep blocks 0 to 2 whole and 100 bytes of block 3. Block 3 passes the range
    // check against the header's count, so the failure comes from the file read itself.
    cut.resize(3 * 4096 + 100);
    OpenedTable t(SaveBytes(cut, "cut.nx1"));
    ASSERT_EQ(t.Result(), 0u);
    std::vector<uint8_t> read;
    std::string message;
    EXPECT_EQ(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access())->ReadNamedStream("DICT", read); }, &message),
              0x2401u);
    EXPECT_NE(message.find("Could not read exact number of bytes from file"), std::string::npos) << message;
  }
  {
    // Blocks 2 and 3 swapped on disk: each claims the other's number.
    auto swapped = image;
    // Block 2 is the first of the pair that the chain reaches, which is why the message names it
    // and not block 3.
    std::swap_ranges(swapped.begin() + 2 * 4096, swapped.begin() + 3 * 4096, swapped.begin() + 3 * 4096);
    OpenedTable t(SaveBytes(swapped, "swapped.nx1"));
    std::vector<uint8_t> read;
    std::string message;
    EXPECT_EQ(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access())->ReadNamedStream("DICT", read); }, &message),
              0x2302u);
    EXPECT_NE(message.find("Block 2 is identified as block 3"), std::string::npos) << message;
  }
  {
    // Noise after a valid block 0.
    auto noise = image;
    // A fixed formula instead of random numbers, so every run sees the same bytes. Starting at
    // 4096 leaves the header intact and the table can be opened.
    for (size_t i = 4096; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    OpenedTable t(SaveBytes(noise, "noise.nx1"));
    std::vector<uint8_t> read;
    // Any error will do, because the bytes decide which check fails first.
    EXPECT_NE(CodeOf([&] { TnxBaseStreamEngine::CreateEngine(t.Access())->ReadNamedStream("DICT", read); }), 0u);
  }
}

TEST_F(StreamEngineTest, OwnerOfStreamBlocksIsCheckedOnceTheEngineHasAnID) {
  TableWriter table;
  table.SetDictionary("owned by one", 1);
  OpenedTable t(Save(table));
  // Both engines are built directly, because CreateEngine is given no owner ID. They read the same
  // blocks, stored with owner 1, so only the engine's own ID makes the difference.
  TnxSimpleStreamEngine owned(t.Access(), 1, "Stream");
  TnxSimpleStreamEngine other(t.Access(), 2, "Stream");
  std::vector<uint8_t> read;
  EXPECT_EQ(owned.ReadNamedStream("DICT", read), 0u);
  std::string message;
  EXPECT_EQ(CodeOf([&] { other.ReadNamedStream("DICT", read); }, &message), 0x2302u);
  EXPECT_NE(message.find("Expected BlockOwnerID 2 but found 1"), std::string::npos) << message;
}

TEST_F(StreamEngineTest, StoredStreamAsDictionaryInput) {
  TableWriter table;
  auto data = Pattern(9000, 5);
  uint32_t first = table.SetDictionary(data);
  OpenedTable t(Save(table));
  TnxStoredStreamInput input(t.Access(), 0, first);
  EXPECT_EQ(input.Length(), 9000u);
  std::vector<uint8_t> read(9000);
  // Pieces that cross block boundaries.
  size_t at = 0;
  // The pieces add up to 9000. The third runs from 4059 to 4062 across the boundary at 4060, and
  // the fourth from 4062 to 8162 across the one at 8120.
  for (size_t piece : {1u, 4058u, 3u, 4100u, 838u}) {
    input.ReadExact(read.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(read, data);
  uint8_t extra;
  // At the end Read reports 0 bytes, while ReadExact treats the same state as an error.
  EXPECT_EQ(input.Read(&extra, 1), 0u);
  EXPECT_THROW(input.ReadExact(&extra, 1), nx::structure::EnxReadError);
}

// The independent writer's tables: each is recognised and its dictionary stream read whole.
TEST_F(StreamEngineTest, FixtureFilesOpenAndGiveTheirDictionary) {
  const char* files[] = {"basic/data/Backorders.nx1", "basic/data/Inventory.nx1", "blobs/data/Clips.nx1",
                         "blobs/data/Letters.nx1",    "indexed/data/Roster.nx1",  "legacy/data/Rates.nx1",
                         "legacy/data/Stock.nx1",     "variable/data/Journal.nx1"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::string path = FixturesDir() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in);
    // The file is also read without the engine, so the checks below compare against its plain
    // bytes.
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OpenedTable t(path);
    ASSERT_EQ(t.Result(), 0u);
    EXPECT_EQ(std::string(t.File().fiHeaderSignature.data(), 4), std::string(reinterpret_cast<char*>(raw.data()), 4));
    // The file is exactly as long as the blocks its header counts, with nothing after the last
    // one.
    EXPECT_EQ(t.File().fiUsedBlocks * t.File().BlockBytes(), raw.size());
    auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
    std::vector<std::string> names;
    ASSERT_EQ(engine->GetNamedStreamList(names), 0u);
    EXPECT_EQ(names, std::vector<std::string>{"DICT"});
    std::vector<uint8_t> dict;
    ASSERT_EQ(engine->ReadNamedStream("DICT", dict), 0u);
    // Compared with the raw bytes of the dictionary's first block, which holds it whole.
    TnxBlockNumber first = 0;
    ASSERT_EQ(engine->FindNamedStream("dict", first), 0u);
    // Widened before the multiplication, so the offset is computed in size_t.
    const uint8_t* block = raw.data() + size_t{first} * t.File().BlockBytes();
    ASSERT_EQ(dict.size(), static_cast<size_t>(LoadI32(block + 24)));
    // Has to hold before the comparison below: a longer stream would run on into the next block's
    // header instead of its data.
    ASSERT_LE(dict.size(), t.File().fiBlockSizeBytes - 32u);
    EXPECT_EQ(0, std::memcmp(dict.data(), block + 32, dict.size()));
  }
}

}  // namespace
}  // namespace header_test
