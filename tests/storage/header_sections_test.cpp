// Header sections, sub-headers with their overflow chain, and the block checks of both formats.
#include <cstring>
#include <map>

#include "engine/storage/nxsrFileHeaderFormats.h"
#include "testkit/table_layout.h"
#include "tests/storage/header_test_support.h"

namespace header_test {
namespace {

using testkit::HeaderFormat;
using testkit::TableOptions;
using testkit::TableWriter;

// Opened table files are read through their header view here, and what it finds is compared with
// the offsets and block numbers the writer returned while building the file. Block checks go
// through the header factory instead, on copies of single blocks. Damage is also made on copied
// bytes, so the writer's image stays the reference. Engine errors arrive as numeric codes, and the
// message text is checked where one code covers several causes.
class HeaderSectionsTest : public TableFileTest {};

// Size is part of the lookup: a known name with another size raises 0x2301, while an unknown name,
// even a mere prefix such as "Strea", raises 0x2208.
TEST_F(HeaderSectionsTest, Version2LookupIgnoresCaseAndChecksTheSize) {
  TableWriter table;
  // Stream is not added here, yet it is the first directory entry, at 4092 - 1 - 8 = 4083; the two
  // sections added follow it as entries 1 and 2.
  uint16_t record = table.AddSection("Record", 20);
  uint16_t blob = table.AddSection("Blob", 4);
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  auto view = HeaderAccess(t.Access());
  struct Case {
    const char* name;
    uint32_t size;
    TnxResult code;
    uint16_t offset;
  };
  const Case cases[] = {
      {"Stream", 8, 0, static_cast<uint16_t>(4092 - 1 - 8)},
      {"stream", 8, 0, static_cast<uint16_t>(4092 - 1 - 8)},
      {"RECORD", 20, 0, record},
      {"blob", 4, 0, blob},
      {"Stream", 12, 0x2301, 0},
      {"Record", 24, 0x2301, 0},
      {"Indices", 4, 0x2208, 0},
      {"Strea", 8, 0x2208, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t offset = 0;
    EXPECT_EQ(CodeOf([&] { offset = view->RegisterHeaderSection(c.name, c.size); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(offset, c.offset);
    }
  }
  auto directory = view->SectionDirectory();
  ASSERT_EQ(directory.size(), 3u);
  EXPECT_EQ(directory[0].name, "Stream");
  EXPECT_EQ(directory[0].offset, 4083);
  EXPECT_EQ(directory[0].size, 8);
  EXPECT_EQ(directory[1].name, "Record");
  EXPECT_EQ(directory[1].size, 20);
  EXPECT_EQ(directory[2].offset, blob);
  EXPECT_EQ(directory[2].size, 4);
  // With the third argument true, an absent name gives 0x2402 rather than the 0x2208 above, and
  // the header still counts one used block afterwards.
  EXPECT_EQ(CodeOf([&] { view->RegisterHeaderSection("New", 4, true); }), 0x2402u);
  EXPECT_EQ(view->UsedBlocks(), 1u);
}

// In a v1 header each section has a fixed offset, a multiple of 256, whatever size is asked for:
// Record is at 1024 for 4, 20 and 200 bytes alike.
TEST_F(HeaderSectionsTest, Version1HasFixedSectionsOfAnySize) {
  TableOptions options;
  options.format = HeaderFormat::V1;
  TableWriter table(options);
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  auto view = HeaderAccess(t.Access());
  const std::pair<const char*, uint16_t> fixed[] = {{"Encryption", 256}, {"stream", 512}, {"AutoInc", 768},
                                                    {"Record", 1024},    {"BLOB", 1280},   {"Indices", 1536}};
  for (const auto& [name, offset] : fixed)
    for (uint32_t size : {4u, 20u, 200u}) EXPECT_EQ(view->RegisterHeaderSection(name, size), offset) << name;
  std::string message;
  EXPECT_EQ(CodeOf([&] { view->RegisterHeaderSection("SubHeaders", 253); }, &message), 0x3001u);
  EXPECT_NE(message.find("Custom HeaderSections are not supported in a v1 header"), std::string::npos);
}

TEST_F(HeaderSectionsTest, SubHeaderBlocksAreFoundThroughTheOverflowChain) {
  TableWriter table;
  table.SetOverflowCapacity(4);  // long chains in a small file
  // IDs added out of order; 31 stay in the section, the other 14 spread over 4 "CHOF" blocks.
  std::map<int32_t, uint32_t> blocks;
  for (int32_t i = 0; i < 45; ++i) {
    // 17 and 45 share no factor, so i * 17 % 45 takes each value from 0 to 44 once. The IDs come
    // as 10, 61, 112, 28 and so on, and together cover 10 to 142 in steps of 3.
    int32_t id = 10 + ((i * 17) % 45) * 3;
    blocks[id] = table.AddSubHeader(id);
  }
  // Every owner keeps its own "Stream" section in its sub-header.
  for (const auto& [id, block] : blocks) {
    // The section holds its owner's ID, so reading it back later shows which sub-header was really
    // reached.
    uint16_t at = table.AddSection("Stream", 8, block);
    table.Put32(block, at, static_cast<uint32_t>(id));
  }
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  auto view = HeaderAccess(t.Access());
  auto* v2 = dynamic_cast<Tnx2xFileHeaderAccess*>(view.get());
  ASSERT_NE(v2, nullptr);
  for (const auto& [id, block] : blocks) EXPECT_EQ(v2->GetHeaderBlockForID(id), block) << id;
  for (int32_t missing : {0, 9, 11, 41, 500, -5}) EXPECT_EQ(CodeOf([&] { v2->GetHeaderBlockForID(missing); }), 0x2301u) << missing;

  // An engine accessor with an ID resolves its header block on first use and reads its section.
  for (int32_t id : {10, 97, 142}) {
    TnxBlockAccess engineAccess(t.File(), &t.Access(), "", id);
    auto own = HeaderAccess(engineAccess);
    EXPECT_EQ(engineAccess.baHeaderBlock, blocks[id]);
    uint16_t at = own->RegisterHeaderSection("STREAM", 8);
    EXPECT_EQ(LoadI32(own->Header() + at), id);
  }
}

// Of the 36 IDs, 31 fit in the section and each overflow block takes two: 32 and 33, then 34 and
// 35, then 36. With a loop at the first overflow block, the IDs up to 33 must still be found, and
// 36 must end as not found instead of being searched for without end.
TEST_F(HeaderSectionsTest, OverflowChainDamageIsAnError) {
  TableWriter table;
  table.SetOverflowCapacity(2);
  for (int32_t id = 1; id <= 36; ++id) table.AddSubHeader(id);
  auto bytes = table.Image();
  // The first overflow block (from the section) points back at itself: a loop.
  auto section = table.Section("SubHeaders");
  uint32_t sectionAt = static_cast<uint32_t>(section.data() - table.Block(0).data());
  // 31 entries of 8 bytes, each with its block number in the second half, fill 31 * 8 = 248 bytes;
  // the number of the first overflow block comes next.
  uint32_t first = LoadU32(bytes.data() + sectionAt + 248);
  ASSERT_NE(first, 0u);
  // An overflow block keeps its successor's number at offset 16. Only the copy is changed, so
  // table still gives the true entries to compare with.
  std::memcpy(bytes.data() + size_t{first} * 4096 + 16, &first, 4);
  OpenedTable t(SaveBytes(bytes));
  ASSERT_EQ(t.Result(), 0u);
  auto view = HeaderAccess(t.Access());
  auto* v2 = dynamic_cast<Tnx2xFileHeaderAccess*>(view.get());
  EXPECT_EQ(v2->GetHeaderBlockForID(31), table.Get32(0, sectionAt + 30 * 8 + 4));
  // Entries of an overflow block begin at 24, so 33, the second one, has its block number at 24 +
  // 8 + 4 = 36.
  EXPECT_EQ(v2->GetHeaderBlockForID(33), table.Get32(first, 24 + 8 + 4));
  EXPECT_EQ(CodeOf([&] { v2->GetHeaderBlockForID(36); }), 0x2301u);

  // The same loop in a file whose header counts far more blocks than the file holds.
  std::memcpy(bytes.data() + testkit::layout::kHdrUsedBlocks, "\xF0\xFF\xFF\xFF", 4);
  OpenedTable inflated(SaveBytes(bytes, "U.nx1"));
  ASSERT_EQ(inflated.Result(), 0u);
  auto inflatedView = HeaderAccess(inflated.Access());
  auto* inflatedV2 = dynamic_cast<Tnx2xFileHeaderAccess*>(inflatedView.get());
  ASSERT_NE(inflatedV2, nullptr);
  EXPECT_EQ(CodeOf([&] { inflatedV2->GetHeaderBlockForID(36); }), 0x2301u);
}

// VerifyID compares a block with the number and owner the caller expects. ValidateBlock gets only
// the number and judges the stored owner by the block's signature and the file's highest ID.
TEST_F(HeaderSectionsTest, BlockChecksOfBothFormats) {
  TableWriter table;
  uint32_t data = table.AppendBlock("NXSH", 5);
  uint32_t overflow = table.AppendBlock("CHOF", 0x7FFFFFFE);
  uint32_t freeMap = table.AppendBlock("FBMH", 0x7FFFFFFF);
  OpenedTable t(Save(table));
  ASSERT_EQ(t.Result(), 0u);
  // Upper limit for ordinary owners: 5 passes and 21 is refused, while 0x7FFFFFFE and 0x7FFFFFFF
  // pass above it when the signature fits.
  t.File().fiMaxID = 20;
  auto& factory = FileHeaderFactory(t.File());
  auto block = [&](uint32_t aNumber) {
    std::vector<uint8_t> b(table.Block(aNumber).begin(), table.Block(aNumber).end());
    return b;
  };
  auto withOwner = [&](std::vector<uint8_t> b, int32_t aOwner) {
    std::memcpy(b.data() + 4092, &aOwner, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint32_t number;
    int32_t id;
    bool validate;  // ValidateBlock instead of VerifyID
    TnxResult code;
    const char* text;
  };
  const Case cases[] = {
      {"right number and owner", block(data), data, 5, false, 0, ""},
      {"no owner check with ID 0", block(data), data, 0, false, 0, ""},
      {"block stored as 0 accepted without ID", block(0), 7, 0, false, 0, ""},
      {"wrong number", block(data), data + 1, 5, false, 0x2302,
       "Block 2 is identified as block 1 in the block header in file"},
      {"wrong owner", block(data), data, 6, false, 0x2302, "Expected BlockOwnerID 6 but found 5 in file"},
      {"valid data block", block(data), data, 0, true, 0, ""},
      {"overflow owner on a stream block", withOwner(block(data), 0x7FFFFFFE), data, 0, true, 0x2302,
       "has the BlockOwnerID of a child header overflow block but has a signature of \"NXSH\""},
      {"free map owner on a stream block", withOwner(block(data), 0x7FFFFFFF), data, 0, true, 0x2302,
       "has the BlockOwnerID of the free block map but has a signature of \"NXSH\""},
      {"overflow block", block(overflow), overflow, 0, true, 0, ""},
      {"free map block", block(freeMap), freeMap, 0, true, 0, ""},
      {"owner above the highest ID", withOwner(block(data), 21), data, 0, true, 0x2302,
       "Expected BlockOwnerID smaller or equal to 20 but found 21"},
      {"negative owner", withOwner(block(data), -3), data, 0, true, 0x2302, "but found -3"},
      {"block 0 signature", block(data), 0, 0, true, 0x2302, "is identified as block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    TnxResult code = CodeOf(
        [&] {
          if (c.validate) factory.ValidateBlock(c.image.data(), c.number);
          else factory.VerifyID(c.image.data(), c.number, c.id);
        },
        &message);
    EXPECT_EQ(code, c.code) << message;
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
  // Block 0 carries the right number, so spoiling its first four bytes alone brings the signature
  // message and not the number mismatch of the last case.
  std::vector<uint8_t> zero = block(0);
  std::memcpy(zero.data(), "NX!1", 4);
  std::string message;
  EXPECT_EQ(CodeOf([&] { factory.ValidateBlock(zero.data(), 0); }, &message), 0x2302u);
  EXPECT_NE(message.find("Block 0 has not the correct signature"), std::string::npos);
  EXPECT_EQ(factory.GetID(block(data).data()), 5);

  // Fetching through the accessor applies the same checks, and the block goes back.
  EXPECT_EQ(CodeOf([&] { t.Access().GetBlock(data, 9); }), 0x2302u);
  EXPECT_EQ(CodeOf([&] { t.Access().GetBlock(data, 5); }), 0u);
}

// With 48 bytes reserved, the encryption area starts at 4092 - 48 - 1 = 4043, which is also the
// end stored for the section area. With 0 there is no area and that end is 4091.
TEST_F(HeaderSectionsTest, EncryptionAreaAndChecksumPointers) {
  for (uint16_t size : {0, 48}) {
    TableOptions options;
    options.encryptionHeaderSize = size;
    TableWriter table(options);
    auto image = table.Image();
    OpenedTable t(SaveBytes(image, "E" + std::to_string(size) + ".nx1"));
    ASSERT_EQ(t.Result(), 0u);
    auto& factory = FileHeaderFactory(t.File());
    const uint8_t* area = factory.GetEncryptionEngineHeader(image.data());
    if (size == 0) EXPECT_EQ(area, nullptr);
    else EXPECT_EQ(area, image.data() + 4092 - 48 - 1);
    EXPECT_EQ(factory.GetTableChecksum(image.data()), nullptr);
    EXPECT_EQ(factory.GetAdditionalReservedSpace(), 4u);
    // The section area ends just below the encryption area.
    EXPECT_EQ(LoadU16(image.data() + 256), 4092 - size - 1);
  }
}

}  // namespace
}  // namespace header_test
