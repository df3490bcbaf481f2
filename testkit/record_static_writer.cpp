/*
 * Maintains a chain of blocks with fixed-size slots and two levels of free lists: one of the
 * blocks that have free slots, and in each of those blocks one of its free slots. Adding takes the
 * first slot of the first listed block and appends a block only when no slot is free. Deleting
 * pushes the slot back at the front, so within a block the slot freed last is reused first. Adds
 * and deletes end by rewriting the header section from the counters held in the object.
 */
#include "testkit/record_static_writer.h"

#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {
// The stored shape of the static record engine, named here for the writer alone.
constexpr uint32_t kSectionBytes = 20;
constexpr uint32_t kNext = 16, kPrev = 20, kNextFree = 24, kFirstFree = 28, kUsed = 30, kBitmap = 32;
}  // namespace

StaticRecordWriter::StaticRecordWriter(TableWriter& aTable, uint16_t aRecordLength, int32_t aOwner,
                                       std::string aSection)
    : table_(aTable), length_(aRecordLength), owner_(aOwner), section_(std::move(aSection)) {
  const uint32_t b = aTable.Usable();
  // A record costs its bytes plus one bitmap bit, after 32 header bytes. With 4096 usable bytes
  // and a length of 40, 32512 bits / 321 gives 101 records and a 13-byte bitmap.
  const uint32_t recs = (b - 32) * 8 / (uint32_t{aRecordLength} * 8 + 1);
  if (recs == 0) throw std::logic_error("record does not fit a block");
  const uint32_t bitmap = (recs + 7) / 8;
  uint32_t stride = (b - bitmap - 32) / recs;
  // Drops low bits from the stride while a record still fits, which gives the slots the best
  // alignment available. With 4096 usable bytes and a length of 100, 40 slots start at stride 101;
  // dropping 1 leaves 100, dropping 4 more would leave 96, so 100 stays.
  while (stride != 0) {
    const uint32_t lowest = stride & (~stride + 1);
    if (stride - lowest < aRecordLength) break;
    stride -= lowest;
  }
  recsPerBlock_ = static_cast<uint16_t>(recs);
  bitmapBytes_ = static_cast<uint16_t>(bitmap);
  stride_ = static_cast<uint16_t>(stride);
  // The slots end flush with the usable area; any slack lies between the bitmap and slot 1.
  firstSlot_ = static_cast<uint16_t>(b - stride * recs);
  if (!table_.HasSection(section_)) table_.AddSection(section_, kSectionBytes);
  WriteSection();
}

void StaticRecordWriter::WriteSection() {
  auto s = table_.Section(section_);
  const uint32_t words[5] = {records_, chain_.empty() ? 0 : chain_.front(), chain_.empty() ? 0 : chain_.back(),
                             freeSlots_, firstFreeBlock_};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) s[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
}

bool StaticRecordWriter::Used(uint32_t aBlock, uint32_t aSlot) const {
  // Slots count from 1, so slot 9 is bit 0 of the second bitmap byte.
  const uint8_t byte = table_.Block(aBlock)[kBitmap + (aSlot - 1) / 8];
  return (byte >> ((aSlot - 1) % 8)) & 1;
}

void StaticRecordWriter::SetUsed(uint32_t aBlock, uint32_t aSlot, bool aUsed) {
  uint8_t& byte = table_.Block(aBlock)[kBitmap + (aSlot - 1) / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << ((aSlot - 1) % 8));
  byte = aUsed ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void StaticRecordWriter::NewBlock() {
  const uint32_t block = table_.AppendBlock("NXDH", owner_);
  const uint32_t last = chain_.empty() ? 0 : chain_.back();
  table_.Put32(block, kNext, 0);
  table_.Put32(block, kPrev, last);
  if (last != 0) table_.Put32(last, kNext, block);
  chain_.push_back(block);
  table_.Put32(block, kNextFree, firstFreeBlock_);
  firstFreeBlock_ = block;
  // A free slot holds the number of the next free slot in its first bytes; 0 ends the list.
  for (uint32_t s = 1; s <= recsPerBlock_; ++s) table_.Put32(block, SlotOffset(s), s < recsPerBlock_ ? s + 1 : 0);
  table_.Put16(block, kFirstFree, 1);
  table_.Put16(block, kUsed, 0);
  freeSlots_ += recsPerBlock_;
}

int64_t StaticRecordWriter::Add(std::span<const uint8_t> aRecord) {
  if (aRecord.size() != length_) throw std::logic_error("record of the wrong length");
  if (freeSlots_ == 0) NewBlock();
  const uint32_t block = firstFreeBlock_;
  const uint32_t slot = table_.Get16(block, kFirstFree);
  // The link lies inside the slot, so it must be read before the record overwrites it.
  const uint32_t link = table_.Get32(block, SlotOffset(slot));
  table_.Put16(block, kFirstFree, static_cast<uint16_t>(link));
  // This was the block's last free slot, so the block leaves the free-block list. It is the head
  // of that list, so no search is needed.
  if (link == 0) {
    firstFreeBlock_ = table_.Get32(block, kNextFree);
    table_.Put32(block, kNextFree, 0);
  }
  table_.PutBytes(block, SlotOffset(slot), aRecord);
  SetUsed(block, slot, true);
  table_.Put16(block, kUsed, static_cast<uint16_t>(table_.Get16(block, kUsed) + 1));
  ++records_;
  --freeSlots_;
  WriteSection();
  return static_cast<int64_t>((static_cast<uint64_t>(block) << 32) | slot);
}

void StaticRecordWriter::Delete(int64_t aRef) {
  const uint32_t block = static_cast<uint32_t>(static_cast<uint64_t>(aRef) >> 32);
  const uint32_t slot = static_cast<uint32_t>(aRef);
  if (!Used(block, slot)) throw std::logic_error("deleting a free slot");
  const uint16_t first = table_.Get16(block, kFirstFree);
  // A first free slot of 0 means the block was full and therefore unlisted. A block that already
  // has a free slot is still listed and must not be linked a second time.
  if (first == 0) {
    table_.Put32(block, kNextFree, firstFreeBlock_);
    firstFreeBlock_ = block;
  }
  table_.Put32(block, SlotOffset(slot), first);
  table_.Put16(block, kFirstFree, static_cast<uint16_t>(slot));
  SetUsed(block, slot, false);
  table_.Put16(block, kUsed, static_cast<uint16_t>(table_.Get16(block, kUsed) - 1));
  --records_;
  ++freeSlots_;
  WriteSection();
}

void StaticRecordWriter::Update(int64_t aRef, std::span<const uint8_t> aRecord) {
  const uint32_t block = static_cast<uint32_t>(static_cast<uint64_t>(aRef) >> 32);
  const uint32_t slot = static_cast<uint32_t>(aRef);
  if (aRecord.size() != length_ || !Used(block, slot)) throw std::logic_error("updating a free slot");
  table_.PutBytes(block, SlotOffset(slot), aRecord);
}

}  // namespace testkit
