// Static record writer: adds, deletes and updates records of the static record engine in a table
// being written, the way the writing engine changes the stored form, so that test files hold
// free-slot chains, deleted slots, reused slots and emptied blocks.
//
//   testkit::StaticRecordWriter records(table, /*record length*/ 40, /*owner*/ 3);
//   int64_t ref = records.Add(bytes);      // (block << 32) | slot
//   records.Delete(ref);                   // bit cleared, slot heads the block's free list
//
// The header section ("Record" unless named otherwise, 20 bytes) is registered at construction
// and kept up to date. Misuse (a record of the wrong length, deleting a free slot) throws
// std::logic_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testkit/table_writer.h"

namespace testkit {

class StaticRecordWriter {
public:
  StaticRecordWriter(TableWriter& aTable, uint16_t aRecordLength, int32_t aOwner, std::string aSection = "Record");

  // Stores a record of exactly the record length and returns its reference.
  int64_t Add(std::span<const uint8_t> aRecord);
  // Frees the slot of a stored record.
  void Delete(int64_t aRef);
  // Overwrites a stored record in place.
  void Update(int64_t aRef, std::span<const uint8_t> aRecord);

  uint16_t RecordsPerBlock() const { return recsPerBlock_; }
  uint16_t SlotStride() const { return stride_; }
  uint16_t FirstSlotOffset() const { return firstSlot_; }
  uint16_t BitmapBytes() const { return bitmapBytes_; }
  // Data blocks in chain order.
  const std::vector<uint32_t>& DataBlocks() const { return chain_; }
  // Offset of slot s in a data block.
  uint32_t SlotOffset(uint32_t aSlot) const { return firstSlot_ + (aSlot - 1) * stride_; }

  // The five header words: records, first, last, free slots, first free-slot block.
  uint32_t Records() const { return records_; }
  uint32_t FreeSlots() const { return freeSlots_; }
  uint32_t FirstFreeBlock() const { return firstFreeBlock_; }

private:
  void NewBlock();
  void WriteSection();
  bool Used(uint32_t aBlock, uint32_t aSlot) const;
  void SetUsed(uint32_t aBlock, uint32_t aSlot, bool aUsed);

  TableWriter& table_;
  uint16_t length_;
  int32_t owner_;
  std::string section_;
  uint16_t recsPerBlock_ = 0, bitmapBytes_ = 0, stride_ = 0, firstSlot_ = 0;
  std::vector<uint32_t> chain_;
  uint32_t records_ = 0, freeSlots_ = 0, firstFreeBlock_ = 0;
};

}  // namespace testkit
