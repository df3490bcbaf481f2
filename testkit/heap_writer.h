// Heap writer: fills heap data blocks ("NXHD") and the heap's management chain ("NXHM") of a
// table being written, the way the writing engine's heap and block heap engines do.
//
//   testkit::HeapWriter heap(table, /*owner*/ 6);            // user header 16 bytes
//   int64_t ref = heap.Add(bytes);                            // heap reference (block << 32 | segment)
//   heap.Delete(ref);                                         // deleted entry, bytes become a hole
//   uint32_t root = heap.WriteManagementBlocks();             // first "NXHM" block, 0 without data
//
// Segments go into the newest data block while it has room; NewDataBlock starts another one.
// Compact turns the deleted entries of a block into free directory entries and reclaims their
// bytes, which is what the engine does before reusing a block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "testkit/table_writer.h"

namespace testkit {

class HeapWriter {
public:
  // aUserHeaderSize: U, the bytes of every data block that belong to the heap's user (16 = only
  // the common block header; the variable record engine uses 24).
  HeapWriter(TableWriter& aTable, int32_t aOwner, uint16_t aUserHeaderSize = 16);

  // Allocates and initialises an empty data block; later segments go there.
  uint32_t NewDataBlock();
  // Stores one segment; a new data block is started when the current one has no room.
  int64_t Add(std::span<const uint8_t> aData);
  int64_t Add(std::string_view aData);
  // Stores one segment in the given data block (throws when it has no room).
  uint32_t AddToBlock(uint32_t aBlock, std::span<const uint8_t> aData);
  // Marks a live segment deleted; its bytes are counted as a hole.
  void Delete(int64_t aRef);
  // Moves live segments together and turns deleted entries into free directory entries.
  void Compact(uint32_t aBlock);

  // Free space of a data block as the engine reports it: free area + holes - min(8, holes).
  uint16_t FreeSpace(uint32_t aBlock) const;
  // Largest segment a data block can take.
  uint16_t MaxSegmentSize() const;
  const std::vector<uint32_t>& DataBlocks() const { return dataBlocks_; }
  // Offset of the user header bytes after the common block header (16 .. U).
  uint16_t UserHeaderSize() const { return userHeaderSize_; }

  // Writes the management chain listing every data block with its free space (at most
  // (B - 22) / 6 entries per block, or aEntriesPerBlock when given) and returns its first block.
  uint32_t WriteManagementBlocks(uint16_t aEntriesPerBlock = 0);

  static int64_t Ref(uint32_t aBlock, uint32_t aSegment) {
    return static_cast<int64_t>((static_cast<uint64_t>(aBlock) << 32) | aSegment);
  }

private:
  uint32_t B() const { return table_.Usable(); }
  uint32_t EntryPos(uint32_t aSegment) const { return B() - 6 - 2 * aSegment; }
  uint32_t FreePointerPos(uint32_t aBlock) const;
  void SetLive(uint32_t aBlock, int aDelta);

  TableWriter& table_;
  int32_t owner_;
  uint16_t userHeaderSize_;
  uint16_t h_;  // (U + 7) and not 3
  std::vector<uint32_t> dataBlocks_;
};

}  // namespace testkit
