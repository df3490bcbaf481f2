/*
 * Packs variable-length segments into data blocks of a table: segments grow up from the block
 * header, a directory of two-byte offsets grows down from the trailer, and one free area lies
 * between them. Add picks a block and AddToBlock cuts the segment off the front of its free area;
 * Delete only flags the entry and counts a hole, and Compact closes the holes later. Counts,
 * offsets and free lengths live in the blocks themselves, so the methods read them afresh.
 * WriteManagementBlocks records free space as it stands at that moment, so it belongs after the
 * last change.
 */
#include "testkit/heap_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/table_layout.h"

namespace testkit {

using namespace layout;

namespace {
uint32_t Round4(uint32_t v) { return (v + 3) & ~3u; }
}  // namespace

// h_ is where the first segment starts: U rounded up to a multiple of 4, plus 4, so 16 gives 20
// and 24 gives 28. This start and the Round4 sizes keep the low two bits of segment offsets zero,
// which lets the directory use them as flags.
HeapWriter::HeapWriter(TableWriter& aTable, int32_t aOwner, uint16_t aUserHeaderSize)
    : table_(aTable), owner_(aOwner), userHeaderSize_(aUserHeaderSize),
      h_(static_cast<uint16_t>((aUserHeaderSize + 7) & ~3)) {
  if (aUserHeaderSize < kCommonHeaderSize) throw std::logic_error("heap writer: user header below 16 bytes");
}

// The free pointer sits below the directory and moves down two bytes with each new entry, so its
// position must be computed again whenever the count has changed.
uint32_t HeapWriter::FreePointerPos(uint32_t aBlock) const {
  return B() - kHeapTrailerSize - 2u * table_.Get16(aBlock, B() - kHeapTrailerCount);
}

// The live count is the 16-bit word four bytes before the first segment, at offset 16 for a
// 16-byte user header.
void HeapWriter::SetLive(uint32_t aBlock, int aDelta) {
  table_.Put16(aBlock, h_ - 4u, static_cast<uint16_t>(table_.Get16(aBlock, h_ - 4u) + aDelta));
}

uint16_t HeapWriter::MaxSegmentSize() const { return static_cast<uint16_t>(B() - h_ - 12); }

uint32_t HeapWriter::NewDataBlock() {
  uint32_t n = table_.AppendBlock("NXHD", owner_);
  table_.Put16(n, B() - kHeapTrailerCount, 0);
  table_.Put16(n, B() - kHeapTrailerFirstFree, 0);
  table_.Put16(n, B() - kHeapTrailerHoles, 0);
  table_.Put16(n, B() - kHeapTrailerSize, h_);
  // The block starts as one free area whose length equals MaxSegmentSize, so a segment that passes
  // the size check in AddToBlock fits an empty block.
  table_.Put16(n, h_, static_cast<uint16_t>(B() - h_ - 12));
  dataBlocks_.push_back(n);
  return n;
}

uint32_t HeapWriter::AddToBlock(uint32_t aBlock, std::span<const uint8_t> aData) {
  const auto len = static_cast<uint32_t>(aData.size());
  if (len > MaxSegmentSize()) throw std::logic_error("heap writer: segment larger than a block takes");
  uint32_t freePos = table_.Get16(aBlock, FreePointerPos(aBlock));
  uint32_t freeLen = freePos ? table_.Get16(aBlock, freePos) : 0;
  uint32_t holes = table_.Get16(aBlock, B() - kHeapTrailerHoles);
  if (freeLen < len) {
    if (freeLen + holes < len) throw std::logic_error("heap writer: no room in the block");
    // Compaction moves the free area and changes its length, so both are read again afterwards.
    Compact(aBlock);
    freePos = table_.Get16(aBlock, FreePointerPos(aBlock));
    freeLen = freePos ? table_.Get16(aBlock, freePos) : 0;
    // If the block had no free area before, its length word and the reserve for a directory entry
    // now come out of the holes, so the sum checked above can exceed what is usable.
    if (freeLen < len) throw std::logic_error("heap writer: no room in the block");
  }
  // Two length bytes and the data, rounded up to 4: 5 data bytes take 8. This can exceed freeLen
  // (10 data bytes in a free length of 10 take 12), which is why the rest is computed signed.
  const uint32_t need = Round4(len + 2);
  const uint32_t at = freePos;
  table_.Put16(aBlock, at, static_cast<uint16_t>(len));
  table_.PutBytes(aBlock, at + 2, aData);

  // The rest of the free area stays free area.
  int32_t restLen = static_cast<int32_t>(freeLen) - static_cast<int32_t>(need);
  uint32_t restPos = at + need;

  // Only Compact links entries into this list. A number freed by Delete is therefore not given out
  // again before the block has been compacted.
  uint32_t segment = table_.Get16(aBlock, B() - kHeapTrailerFirstFree);
  if (segment != 0) {
    // Reuse the first free directory entry.
    uint32_t entry = table_.Get16(aBlock, EntryPos(segment));
    table_.Put16(aBlock, B() - kHeapTrailerFirstFree, static_cast<uint16_t>(entry >> 2));
  } else {
    // A new directory entry: the free area gives up two bytes.
    uint32_t n = table_.Get16(aBlock, B() - kHeapTrailerCount) + 1u;
    table_.Put16(aBlock, B() - kHeapTrailerCount, static_cast<uint16_t>(n));
    segment = n;
    restLen -= 2;
  }
  table_.Put16(aBlock, EntryPos(segment), static_cast<uint16_t>(at));
  // A rest below 3 is dropped and the pointer set to 0. With a free length of 20 and 14 data
  // bytes, the rest is 20 - 16 = 4; it survives if an entry was reused, but a new entry lowers it
  // to 2 and ends the free area.
  if (restLen < 3) {
    table_.Put16(aBlock, FreePointerPos(aBlock), 0);
  } else {
    table_.Put16(aBlock, restPos, static_cast<uint16_t>(restLen));
    table_.Put16(aBlock, FreePointerPos(aBlock), static_cast<uint16_t>(restPos));
  }
  SetLive(aBlock, +1);
  return segment;
}

// Only the newest block is considered, even if older ones have room. Holes count towards the room,
// so storing a segment here may compact that block.
int64_t HeapWriter::Add(std::span<const uint8_t> aData) {
  if (!dataBlocks_.empty()) {
    uint32_t current = dataBlocks_.back();
    uint32_t freePos = table_.Get16(current, FreePointerPos(current));
    uint32_t freeLen = freePos ? table_.Get16(current, freePos) : 0;
    uint32_t holes = table_.Get16(current, B() - kHeapTrailerHoles);
    if (freeLen + holes >= aData.size()) return Ref(current, AddToBlock(current, aData));
  }
  uint32_t block = NewDataBlock();
  return Ref(block, AddToBlock(block, aData));
}

int64_t HeapWriter::Add(std::string_view aData) {
  return Add(std::span(reinterpret_cast<const uint8_t*>(aData.data()), aData.size()));
}

// The entry keeps its offset and gets bit 0 set, so a second Delete of the same segment throws.
// The hole has the rounded size that AddToBlock used up.
void HeapWriter::Delete(int64_t aRef) {
  auto block = static_cast<uint32_t>(static_cast<uint64_t>(aRef) >> 32);
  auto segment = static_cast<uint32_t>(aRef);
  uint32_t entry = table_.Get16(block, EntryPos(segment));
  if (entry & 3) throw std::logic_error("heap writer: segment is not live");
  uint32_t len = table_.Get16(block, entry);
  table_.Put16(block, EntryPos(segment), static_cast<uint16_t>(entry | 1));
  table_.Put16(block, B() - kHeapTrailerHoles,
               static_cast<uint16_t>(table_.Get16(block, B() - kHeapTrailerHoles) + Round4(len + 2)));
  SetLive(block, -1);
}

// Live segments keep their numbers and only their offsets change, so references to them stay
// valid.
void HeapWriter::Compact(uint32_t aBlock) {
  const uint32_t n = table_.Get16(aBlock, B() - kHeapTrailerCount);
  std::vector<std::pair<uint32_t, uint32_t>> live;  // (offset, segment)
  for (uint32_t s = 1; s <= n; ++s) {
    uint32_t e = table_.Get16(aBlock, EntryPos(s));
    if ((e & 3) == 0) live.emplace_back(e, s);
  }
  std::sort(live.begin(), live.end());
  auto image = table_.Block(aBlock);
  // Lengths and data are read from this copy, because the block is overwritten while segments move
  // down.
  std::vector<uint8_t> copy(image.begin(), image.end());
  uint32_t pos = h_;
  for (const auto& [offset, segment] : live) {
    uint32_t size = Round4(static_cast<uint32_t>(copy[offset] | (copy[offset + 1] << 8)) + 2);
    std::memmove(image.data() + pos, copy.data() + offset, size);
    table_.Put16(aBlock, EntryPos(segment), static_cast<uint16_t>(pos));
    pos += size;
  }
  // Deleted entries become the free-entry list, lowest number first.
  uint32_t head = 0;
  // Going from the highest number down leaves the lowest at the head. With 2 and 4 deleted, entry
  // 4 becomes 2 (end of list) and entry 2 becomes (4 << 2) | 2 = 18. Entries that were already
  // free are linked again too.
  for (uint32_t s = n; s >= 1; --s) {
    uint32_t e = table_.Get16(aBlock, EntryPos(s));
    if ((e & 3) == 1 || (e & 2)) {
      table_.Put16(aBlock, EntryPos(s), static_cast<uint16_t>((head << 2) | 2));
      head = s;
    }
  }
  table_.Put16(aBlock, B() - kHeapTrailerFirstFree, static_cast<uint16_t>(head));
  table_.Put16(aBlock, B() - kHeapTrailerHoles, 0);
  // The 4 bytes are the length word of the free area and the reserve for one more directory entry.
  int32_t freeLen = static_cast<int32_t>(FreePointerPos(aBlock)) - static_cast<int32_t>(pos) - 4;
  std::fill(image.begin() + pos, image.begin() + FreePointerPos(aBlock), 0);
  if (freeLen < 3) {
    table_.Put16(aBlock, FreePointerPos(aBlock), 0);
  } else {
    table_.Put16(aBlock, pos, static_cast<uint16_t>(freeLen));
    table_.Put16(aBlock, FreePointerPos(aBlock), static_cast<uint16_t>(pos));
  }
}

// Up to 8 bytes of holes are left out: 100 free with 24 in holes gives 116, while a single hole of
// 8 adds nothing. Add compares with the full sum instead.
uint16_t HeapWriter::FreeSpace(uint32_t aBlock) const {
  uint32_t freePos = table_.Get16(aBlock, FreePointerPos(aBlock));
  uint32_t f = freePos ? table_.Get16(aBlock, freePos) : 0;
  uint32_t h = table_.Get16(aBlock, B() - kHeapTrailerHoles);
  return static_cast<uint16_t>(f + h - std::min<uint32_t>(8, h));
}

uint32_t HeapWriter::WriteManagementBlocks(uint16_t aEntriesPerBlock) {
  if (dataBlocks_.empty()) return 0;
  const uint32_t perBlock = aEntriesPerBlock ? aEntriesPerBlock : (B() - kHeapMgmtEntries) / kHeapMgmtEntrySize;
  uint32_t first = 0, previous = 0;
  for (size_t i = 0; i < dataBlocks_.size(); i += perBlock) {
    uint32_t m = table_.AppendBlock("NXHM", owner_);
    // A block learns its successor only once that one is appended, so the link is filled in
    // afterwards. Five data blocks at two per block give entries of 2, 2 and 1.
    if (previous) table_.Put32(previous, kHeapMgmtNext, m);
    else first = m;
    size_t count = std::min<size_t>(perBlock, dataBlocks_.size() - i);
    table_.Put16(m, kHeapMgmtCount, static_cast<uint16_t>(count));
    for (size_t k = 0; k < count; ++k) {
      uint32_t at = kHeapMgmtEntries + kHeapMgmtEntrySize * static_cast<uint32_t>(k);
      table_.Put32(m, at, dataBlocks_[i + k]);
      table_.Put16(m, at + 4, FreeSpace(dataBlocks_[i + k]));
    }
    previous = m;
  }
  return first;
}

}  // namespace testkit
