/*
 * Builds a table file as a vector of equally sized, zero-filled blocks, where a block's index is
 * both its number and its place in the file. The constructor lays down block 0; later calls append
 * blocks and enter their numbers in sections of that header. Finish writes the stream map once, so
 * named streams have to be added before it. Image then joins the blocks and enciphers only the
 * joined copy, which leaves the writer's own blocks plain for further changes.
 */
#include "testkit/table_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/storage/nxsrBlowfishRC4Engine.h"
#include "testkit/table_layout.h"

namespace testkit {

using namespace layout;

namespace {

// The header stores the size as doublings of 4096: 16384 gives 2 and 65536 gives 4.
uint8_t BlockSizeCode(uint32_t aBlockSize) {
  for (uint8_t code = 0; code <= 4; ++code)
    if ((4096u << code) == aBlockSize) return code;
  throw std::logic_error("table writer: block size must be 4096 .. 65536, a power of two");
}

// Folds ASCII letters only; other bytes must match exactly. The length test comes first because
// std::equal reads b for as long as a lasts.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Finish sorts by this form, and the choice of case matters: in upper case "a_" follows "ab", in
// lower case it would precede it.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

uint32_t V1SectionOffset(std::string_view aName) {
  static const std::pair<const char*, uint32_t> kFixed[] = {
      {"Encryption", kV1SectionEncryption}, {"Stream", kV1SectionStream}, {"AutoInc", kV1SectionAutoInc},
      {"Record", kV1SectionRecord},         {"Blob", kV1SectionBlob},     {"Indices", kV1SectionIndices}};
  for (const auto& [name, offset] : kFixed)
    if (SameName(name, aName)) return offset;
  throw std::logic_error("table writer: a version 1 header has no section \"" + std::string(aName) + "\"");
}

}  // namespace

TableWriter::TableWriter(TableOptions aOptions) : options_(std::move(aOptions)) {
  // Called for its exception alone: the size must be valid before the usable size and block 0 are
  // derived from it.
  BlockSizeCode(options_.blockSize);
  uint32_t reserve = options_.encryptionReserve + (IsV2() ? kOwnerIdSize : 0);
  // Keeps at least 512 usable bytes. With 4096-byte blocks a version 2 table has 4092 usable
  // bytes, or 4076 with a 16-byte cipher reserve.
  if (reserve + 512 > options_.blockSize) throw std::logic_error("table writer: encryption reserve too large");
  usable_ = options_.blockSize - reserve;
  // A name field is a length byte plus 31 characters; a longer encryption engine name would run
  // from offset 40 into the stream engine name at 72.
  if (options_.encryptionEngine.size() > kHdrNameCapacity || options_.streamEngine.size() > kHdrNameCapacity)
    throw std::logic_error("table writer: engine names hold at most 31 characters");
  blocks_.emplace_back(options_.blockSize, 0);
  WriteHeaderBlock(0, true);
  // Has to follow the header, because in version 2 AddSection reads the end of the section area
  // from it.
  if (options_.streamSection) AddSection("Stream", kStreamSectionSize);
}

// Expects a zeroed block that is already in the vector. For a sub-header it leaves the owner ID
// stored by AppendBlock untouched.
void TableWriter::WriteHeaderBlock(uint32_t aBlock, bool aMain) {
  auto& b = blocks_[aBlock];
  std::memcpy(b.data() + kSignature, IsV2() ? "NX!2" : "NX!1", 4);
  Put32(aBlock, kThisBlock, aBlock);
  if (!aMain) {
    // Sub-header: no encryption area; the directory starts empty.
    Put16(aBlock, kHdrSectionAreaEnd, static_cast<uint16_t>(usable_ - 1));
    return;
  }
  Put64(0, kLsn, static_cast<uint64_t>(options_.headerLsn));
  Put8(0, kHdrBlockSizeCode, BlockSizeCode(options_.blockSize));
  if (IsV2()) Put16(0, kHdrEncryptionHeaderSize, options_.encryptionHeaderSize);
  Put32(0, kHdrUsableBytes, usable_);
  // Marks the end of the free list. FreeBlock copies it into the first version 1 block it frees,
  // where it closes the chain.
  Put32(0, kHdrFreeListHead, 0xFFFFFFFFu);
  Put32(0, kHdrFreeCount, 0);
  Put32(0, kHdrUsedBlocks, 1);
  Put32(0, kHdrEngineVersion, options_.engineVersion);
  auto putName = [&](uint32_t at, const std::string& name) {
    Put8(0, at, static_cast<uint8_t>(name.size()));
    std::memcpy(b.data() + at + 1, name.data(), name.size());
  };
  putName(kHdrEncryptionEngineName, options_.encryptionEngine);
  putName(kHdrStreamEngineName, options_.streamEngine);
  // Section data grows downwards from here, below the encryption area. With 4076 usable bytes and
  // a 48-byte area this is 4027, the same position at which Encipher has the sealed key written.
  if (IsV2()) Put16(0, kHdrSectionAreaEnd, static_cast<uint16_t>(usable_ - options_.encryptionHeaderSize - 1));
}

void TableWriter::SyncUsedBlocks() { Put32(0, kHdrUsedBlocks, UsedBlocks()); }

// The number is the index in the vector, so blocks can't be removed or reordered without breaking
// stored references.
uint32_t TableWriter::AppendBlock(std::string_view aSignature, int32_t aOwner) {
  if (aSignature.size() != 4) throw std::logic_error("table writer: a block signature has four characters");
  auto n = static_cast<uint32_t>(blocks_.size());
  blocks_.emplace_back(options_.blockSize, 0);
  std::memcpy(blocks_.back().data(), aSignature.data(), 4);
  Put32(n, kThisBlock, n);
  SetOwner(n, aOwner);
  SyncUsedBlocks();
  return n;
}

std::span<uint8_t> TableWriter::Block(uint32_t aBlock) {
  if (aBlock >= blocks_.size()) throw std::logic_error("table writer: no such block");
  return blocks_[aBlock];
}

// The ID lies directly behind the usable bytes, at 4092 in a 4096-byte block without cipher
// reserve. Version 1 has no such field, so the call does nothing there.
void TableWriter::SetOwner(uint32_t aBlock, int32_t aOwner) {
  if (IsV2()) Put32(aBlock, usable_, static_cast<uint32_t>(aOwner));
}

int32_t TableWriter::Owner(uint32_t aBlock) const {
  return IsV2() ? static_cast<int32_t>(Get32(aBlock, usable_)) : 0;
}

// Version 2 fills a header from both ends: directory entries (length byte, name, 16-bit offset)
// grow upwards from 258, section data downwards. The directory holds no sizes, so sections_
// remembers them for Section.
uint16_t TableWriter::AddSection(std::string_view aName, uint32_t aSize, uint32_t aHeaderBlock) {
  if (HasSection(aName, aHeaderBlock)) throw std::logic_error("table writer: section exists");
  auto& dir = sections_[aHeaderBlock];
  // Version 1 has no directory to write; aSize merely sets the length of the span that Section
  // returns.
  if (!IsV2()) {
    auto offset = static_cast<uint16_t>(V1SectionOffset(aName));
    dir.push_back({std::string(aName), offset, aSize});
    return offset;
  }
  // The name length is stored in one byte, and a length of zero ends the directory, so an empty
  // name can't be entered.
  if (aName.empty() || aName.size() > 255 || aSize > 255) throw std::logic_error("table writer: bad section");
  // Walk the directory like the engine: the terminator's position and the current limit.
  uint32_t limit = Get16(aHeaderBlock, kHdrSectionAreaEnd);
  uint32_t pos = kHdrSectionDirectory;
  auto& b = blocks_[aHeaderBlock];
  // The last entry's offset is the lowest one in use and so the limit for the new section. In a
  // default table "Stream" lies at 4091 - 8 = 4083 and its entry takes 258 to 266; "SubHeaders"
  // then gets its entry at 267 and its data at 4083 - 253 = 3830.
  while (b[pos] != 0) {
    pos += 1 + b[pos];
    limit = Get16(aHeaderBlock, pos);
    pos += 2;
  }
  // The 3 stands for the length byte and the 16-bit offset. The first test keeps the unsigned
  // subtraction from wrapping.
  if (limit < pos || limit - pos < aName.size() + aSize + 3) throw std::logic_error("table writer: header full");
  auto offset = static_cast<uint16_t>(limit - aSize);
  b[pos] = static_cast<uint8_t>(aName.size());
  std::memcpy(b.data() + pos + 1, aName.data(), aName.size());
  Put16(aHeaderBlock, pos + 1 + static_cast<uint32_t>(aName.size()), offset);
  dir.push_back({std::string(aName), offset, aSize});
  return offset;
}

bool TableWriter::HasSection(std::string_view aName, uint32_t aHeaderBlock) const {
  auto it = sections_.find(aHeaderBlock);
  if (it == sections_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const auto& e) { return SameName(e.name, aName); });
}

std::span<uint8_t> TableWriter::Section(std::string_view aName, uint32_t aHeaderBlock) {
  auto it = sections_.find(aHeaderBlock);
  if (it != sections_.end())
    for (const auto& e : it->second)
      if (SameName(e.name, aName)) return Block(aHeaderBlock).subspan(e.offset, e.size);
  throw std::logic_error("table writer: no section \"" + std::string(aName) + "\"");
}

// The ID serves as the block's owner and as the key of the pair. The "SubHeaders" section is
// created on first use, so a table without sub-headers spends no header space on it.
uint32_t TableWriter::AddSubHeader(int32_t aId) {
  if (!IsV2()) throw std::logic_error("table writer: sub-headers need a version 2 header");
  for (const auto& p : subHeaders_)
    if (p.first == aId) throw std::logic_error("table writer: sub-header exists");
  if (!HasSection("SubHeaders")) AddSection("SubHeaders", kSubHeadersSize);
  uint32_t block = AppendBlock(IsV2() ? "NX!2" : "NX!1", aId);
  WriteHeaderBlock(block, false);
  InsertSubHeaderPair(aId, block);
  return block;
}

// A low ID can push the section's last pair into the overflow chain and shift all later ones,
// hence the complete rewrite.
void TableWriter::InsertSubHeaderPair(int32_t aId, uint32_t aBlock) {
  auto at = std::lower_bound(subHeaders_.begin(), subHeaders_.end(), aId,
                             [](const auto& p, int32_t id) { return p.first < id; });
  subHeaders_.insert(at, {aId, aBlock});
  RewriteSubHeaders();
}

// Overflow blocks are reused and never dropped: if the capacity is raised later, surplus blocks
// stay in the chain with a count of 0.
void TableWriter::RewriteSubHeaders() {
  // The section takes the 31 lowest IDs; the overflow chain the rest in order.
  uint16_t capacity = overflowCapacity_ ? overflowCapacity_
                                        : static_cast<uint16_t>((usable_ - kChofPairs) / 8);
  size_t inSection = std::min<size_t>(subHeaders_.size(), kSubHeadersMaxPairs);
  size_t rest = subHeaders_.size() - inSection;
  // Rounds up: 40 sub-headers leave 9 outside the section, which take one block at the default
  // capacity and three (4, 4 and 1 pairs) at a capacity of 4.
  size_t chainLength = (rest + capacity - 1) / capacity;
  while (overflowBlocks_.size() < chainLength) overflowBlocks_.push_back(AppendBlock("CHOF", kOwnerOverflow));

  auto section = Section("SubHeaders");
  std::fill(section.begin(), section.end(), 0);
  uint16_t sectionOffset = static_cast<uint16_t>(section.data() - Block(0).data());
  for (size_t i = 0; i < inSection; ++i) {
    Put32(0, sectionOffset + kSubHeadersPairs + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(subHeaders_[i].first));
    Put32(0, sectionOffset + kSubHeadersPairs + 8 * static_cast<uint32_t>(i) + 4, subHeaders_[i].second);
  }
  Put8(0, sectionOffset + kSubHeadersCount, static_cast<uint8_t>(inSection));
  Put32(0, sectionOffset + kSubHeadersOverflow, overflowBlocks_.empty() ? 0 : overflowBlocks_.front());

  // Runs on across the blocks, so the IDs ascend from the section through the whole chain.
  size_t next = inSection;
  for (size_t c = 0; c < overflowBlocks_.size(); ++c) {
    uint32_t blk = overflowBlocks_[c];
    size_t count = std::min<size_t>(capacity, subHeaders_.size() - next);
    Put32(blk, kChofNext, c + 1 < overflowBlocks_.size() ? overflowBlocks_[c + 1] : 0);
    Put16(blk, kChofCapacity, capacity);
    Put16(blk, kChofCount, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i, ++next) {
      Put32(blk, kChofPairs + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(subHeaders_[next].first));
      Put32(blk, kChofPairs + 8 * static_cast<uint32_t>(i) + 4, subHeaders_[next].second);
    }
  }
}

// A stream's number is that of its first block and is repeated in each block of the chain; the
// total length goes into the first alone. With 4092 usable bytes a block carries 4060, so 5000
// bytes are split into 4060 and 940.
uint32_t TableWriter::WriteStream(std::span<const uint8_t> aData, std::string_view aTag, int32_t aOwner) {
  if (aTag.size() != 4) throw std::logic_error("table writer: a stream tag has four characters");
  const uint32_t payload = usable_ - kStreamData;
  uint32_t first = AppendBlock("NXSH", aOwner);
  uint32_t current = first;
  size_t done = 0;
  Put32(first, kStreamLength, static_cast<uint32_t>(aData.size()));
  for (;;) {
    std::memcpy(Block(current).data() + kStreamTag, aTag.data(), 4);
    Put32(current, kStreamNumber, first);
    Put32(current, kStreamNext, 0xFFFFFFFFu);
    size_t k = std::min<size_t>(payload, aData.size() - done);
    PutBytes(current, kStreamData, aData.subspan(done, k));
    done += k;
    // Tested after the write, so an empty stream still gets one block and data that exactly fills
    // a block gets no empty successor.
    if (done >= aData.size()) break;
    uint32_t next = AppendBlock("NXSH", aOwner);
    Put32(current, kStreamNext, next);
    current = next;
  }
  return first;
}

uint32_t TableWriter::WriteStream(std::string_view aData, std::string_view aTag, int32_t aOwner) {
  return WriteStream(std::span(reinterpret_cast<const uint8_t*>(aData.data()), aData.size()), aTag, aOwner);
}

// Throws if the "Stream" section is not registered. A repeated call points the entry at the new
// stream and leaves the earlier chain allocated.
uint32_t TableWriter::SetDictionary(std::span<const uint8_t> aData, int32_t aOwner) {
  uint32_t nr = WriteStream(aData, "DICT", aOwner);
  auto section = Section("Stream");
  uint32_t at = static_cast<uint32_t>(section.data() - Block(0).data());
  Put32(0, at + kStreamSectionDict, nr);
  return nr;
}

uint32_t TableWriter::SetDictionary(std::string_view aData, int32_t aOwner) {
  return SetDictionary(std::span(reinterpret_cast<const uint8_t*>(aData.data()), aData.size()), aOwner);
}

// The name lives only in namedStreams_ until Finish writes the map; a stream added afterwards
// would be missing from it.
uint32_t TableWriter::AddNamedStream(std::string_view aName, std::string_view aData, int32_t aOwner) {
  if (finished_) throw std::logic_error("table writer: the stream map is already written");
  if (aName.size() > 255) throw std::logic_error("table writer: stream names hold at most 255 characters");
  for (const auto& s : namedStreams_)
    if (SameName(s.first, aName)) throw std::logic_error("table writer: named stream exists");
  uint32_t nr = WriteStream(aData, "USER", aOwner);
  namedStreams_.emplace_back(std::string(aName), nr);
  return nr;
}

// The block keeps its place and still counts as used, since AppendBlock doesn't take freed blocks
// again. Block 0 is refused because it is the header.
void TableWriter::FreeBlock(uint32_t aBlock) {
  if (aBlock == 0 || aBlock >= blocks_.size()) throw std::logic_error("table writer: no such block");
  auto& b = blocks_[aBlock];
  std::fill(b.begin(), b.end(), 0);
  std::memcpy(b.data(), "DEAD", 4);
  Put32(aBlock, kThisBlock, aBlock);
  SetOwner(aBlock, 0);
  uint32_t count = Get32(0, kHdrFreeCount);
  // Each freed block becomes the new head: freeing 3 and then 5 gives the chain 5, 3, end.
  if (!IsV2()) {
    Put32(aBlock, kDeadNext, Get32(0, kHdrFreeListHead));
    Put32(0, kHdrFreeListHead, aBlock);
    Put32(0, kHdrFreeCount, count + 1);
    return;
  }
  // The count doubles as the index of the next slot among the 20 that start at offset 104.
  if (count >= kHdrFreeBlockCacheEntries) throw std::logic_error("table writer: free block cache is full");
  Put32(0, kHdrFreeBlockCache + 4 * count, aBlock);
  Put32(0, kHdrFreeCount, count + 1);
}

void TableWriter::Finish() {
  if (finished_) return;
  // Set before the early return, so named streams are refused from here on even if no map was
  // needed, and a second Image adds no second map.
  finished_ = true;
  if (namedStreams_.empty() || !HasSection("Stream")) return;
  auto sorted = namedStreams_;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return Upper(a.first) < Upper(b.first); });
  std::vector<uint8_t> map;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) map.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The map is a count, then per stream a length byte, the name and the stream number. A single
  // stream "Notes" takes 4 + 1 + 5 + 4 = 14 bytes.
  put32(static_cast<uint32_t>(sorted.size()));
  for (const auto& [name, nr] : sorted) {
    map.push_back(static_cast<uint8_t>(name.size()));
    map.insert(map.end(), name.begin(), name.end());
    put32(nr);
  }
  uint32_t mapNr = WriteStream(map, "SMAP", 1);
  auto section = Section("Stream");
  Put32(0, static_cast<uint32_t>(section.data() - Block(0).data()) + kStreamSectionMap, mapNr);
}

// Overwrites the encryption settings of aBase and keeps the others, such as block size and
// sealForServer. The format must already be set, because the size of the encryption area depends
// on it.
TableOptions EncryptedTableOptions(std::optional<std::u16string> aPassword, TableOptions aBase) {
  aBase.encryptionEngine = nx::storage::kDefaultEncryptionEngineName;
  aBase.encryptionReserve = nx::storage::encrypted_block::kReserved;
  aBase.encryptionHeaderSize =
      aBase.format == HeaderFormat::V2 ? static_cast<uint16_t>(nx::storage::encryption_area::kSize) : 0;
  aBase.encipher = true;
  aBase.sealPassword = std::move(aPassword);
  return aBase;
}

std::vector<uint8_t> TableWriter::Image() {
  Finish();
  std::vector<uint8_t> out;
  out.reserve(blocks_.size() * options_.blockSize);
  for (const auto& b : blocks_) out.insert(out.end(), b.begin(), b.end());
  if (options_.encipher) Encipher(out);
  return out;
}

void TableWriter::Encipher(std::vector<uint8_t>& aImage) const {
  namespace ns = nx::storage;
  if (options_.encryptionReserve != ns::encrypted_block::kReserved)
    throw std::logic_error("table writer: an enciphered table needs the engine's 16 reserved bytes per block");
  std::unique_ptr<ns::TnxBlowfishRC4EncryptionEngine> engine;
  if (options_.sealForServer)
    engine = std::make_unique<ns::TnxServerBlowfishRC4EncryptionEngine>();
  else
    engine = std::make_unique<ns::TnxUserBlowfishRC4EncryptionEngine>();
  ns::TnxUnicodeStrings passwords;
  if (options_.sealPassword) passwords.push_back(*options_.sealPassword);
  // Only version 2 passes the password on; version 1 opens the engine without one, so sealPassword
  // has no effect there.
  if (IsV2()) {
    if (options_.encryptionHeaderSize < ns::encryption_area::kSize)
      throw std::logic_error("table writer: the encryption area needs 48 bytes");
    // The area: usable - size - 1; the sealed key takes its first 48 bytes.
    engine->Create(passwords, aImage.data() + usable_ - options_.encryptionHeaderSize - 1);
  } else if (engine->Open({}, nullptr) != 0) {
    throw std::logic_error("table writer: cannot key the version 1 cipher");
  }
  const uint32_t size = options_.blockSize;
  // Block 0 stays plain, as it holds the block size and, in version 2, the sealed key needed to
  // decipher the rest. Each block is coded in place, with its byte position in the file as the
  // last argument.
  for (uint32_t n = 1; n < blocks_.size(); ++n) {
    uint8_t* block = aImage.data() + static_cast<size_t>(n) * size;
    engine->CodeBlock(block, block, size, n * size);
  }
}

// The image is complete before the file is opened, so an exception from Image leaves an existing
// file untouched. A failed open also ends in the check below, because the stream stays in its
// failed state.
void TableWriter::Save(const std::filesystem::path& aPath) {
  auto bytes = Image();
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("table writer: cannot write " + aPath.string());
}

void TableWriter::Put8(uint32_t aBlock, uint32_t aOffset, uint8_t aValue) { Block(aBlock)[aOffset] = aValue; }

// Shifts fix the byte order whatever the host's: 4091 (0x0FFB) is stored as FB 0F. Block checks
// the block number, but the offset is the caller's responsibility.
void TableWriter::Put16(uint32_t aBlock, uint32_t aOffset, uint16_t aValue) {
  auto b = Block(aBlock);
  b[aOffset] = static_cast<uint8_t>(aValue);
  b[aOffset + 1] = static_cast<uint8_t>(aValue >> 8);
}

void TableWriter::Put32(uint32_t aBlock, uint32_t aOffset, uint32_t aValue) {
  auto b = Block(aBlock);
  for (int i = 0; i < 4; ++i) b[aOffset + i] = static_cast<uint8_t>(aValue >> (8 * i));
}

void TableWriter::Put64(uint32_t aBlock, uint32_t aOffset, uint64_t aValue) {
  auto b = Block(aBlock);
  for (int i = 0; i < 8; ++i) b[aOffset + i] = static_cast<uint8_t>(aValue >> (8 * i));
}

// Unlike the fixed-size setters, this checks the range against the whole physical block, including
// the reserve and the owner ID. An empty span may have a null pointer, so memcpy is skipped for
// it.
void TableWriter::PutBytes(uint32_t aBlock, uint32_t aOffset, std::span<const uint8_t> aBytes) {
  auto b = Block(aBlock);
  if (aOffset + aBytes.size() > b.size()) throw std::logic_error("table writer: write past the block");
  if (!aBytes.empty()) std::memcpy(b.data() + aOffset, aBytes.data(), aBytes.size());
}

// A bad block number throws std::out_of_range from at(), which is a std::logic_error like the
// writer's own exceptions.
uint16_t TableWriter::Get16(uint32_t aBlock, uint32_t aOffset) const {
  const auto& b = blocks_.at(aBlock);
  return static_cast<uint16_t>(b[aOffset] | (b[aOffset + 1] << 8));
}

// Starts with the highest byte, so each shift makes room for the next lower one.
uint32_t TableWriter::Get32(uint32_t aBlock, uint32_t aOffset) const {
  const auto& b = blocks_.at(aBlock);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[aOffset + i];
  return v;
}

}  // namespace testkit
