// Heap engines: variable-length items ("segments") stored inside the blocks of a table file and
// addressed by a 64-bit heap reference (block number << 32 | 1-based segment number; 0 is never
// valid). The heap engine owns the heap's blocks; the block heap engine manages the inside of
// one block. The heap's user (record or BLOB engine) supplies a header handler that says how
// many bytes of every block are its own and where the heap's root is kept.
//
// Heap data block ("NXHD"), B = usable bytes, U = user header size, H = (U + 7) and not 3:
//   0 .. U          common block header and the user's header
//   H - 4           live segments (Word); H - 2 reserved
//   H ..            segments, holes of deleted segments, one free area
//   B - 8 - 2N      free area pointer (0 = none)
//   B - 6 - 2i      directory entry of segment i (i = N .. 1)
//   B - 6           bytes held by holes;  B - 4 first free directory entry;  B - 2 N
// Directory entry: offset (multiple of 4) with flags in the two low bits: 00 live, 01 deleted,
// bit 1 set = unused entry on the free-entry list ((next shl 2) or 2). A segment (and the free
// area) at O is a Word length L followed by L bytes, occupying (L + 2) rounded up to 4.
//
// Management block ("NXHM"): 16 next management block (0 = last), 20 entry count (Word), 22
// entries of (data block number: UInt32, free bytes: Word).
//
// Read path only; pointers into blocks are valid while the returned block handle is held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::structure {
class TnxBaseHeapDescriptor;
class TnxBaseBlockHeapDescriptor;
}  // namespace nx::structure

namespace nx::storage {

namespace heap_block {
inline constexpr TnxBlockSignature kDataSignature = MakeSignature("NXHD");
inline constexpr TnxBlockSignature kManagementSignature = MakeSignature("NXHM");
// Trailer, counted back from the usable size B.
inline constexpr uint32_t kEntryCountFromEnd = 2;      // N
inline constexpr uint32_t kFirstFreeFromEnd = 4;       // first free directory entry
inline constexpr uint32_t kHolesFromEnd = 6;           // bytes held by holes
inline constexpr uint32_t kFirstEntryFromEnd = 8;      // entry i at B - 6 - 2i; free pointer at B - 8 - 2N
inline constexpr uint32_t kSegmentLengthSize = 2;
inline constexpr uint32_t kLiveCountBeforeH = 4;       // live segments at H - 4
inline constexpr uint16_t kEntryDeleted = 1;           // low bits 01
inline constexpr uint16_t kEntryUnused = 2;            // bit 1
inline constexpr uint16_t kEntryFlags = 3;
// Management blocks.
inline constexpr uint32_t kMgmtNextOffset = 16;
inline constexpr uint32_t kMgmtCountOffset = 20;
inline constexpr uint32_t kMgmtEntriesOffset = 22;
inline constexpr uint32_t kMgmtEntrySize = 6;
inline constexpr uint16_t kDefaultUserHeaderSize = 16;
}  // namespace heap_block

inline TnxBlockNumber HeapRefBlock(int64_t aRef) { return static_cast<TnxBlockNumber>(static_cast<uint64_t>(aRef) >> 32); }
inline uint32_t HeapRefSegment(int64_t aRef) { return static_cast<uint32_t>(static_cast<uint64_t>(aRef)); }

// Manages the inside of one heap data block image. Errors:
//   0x3C84 "invalid segment number (%d)"   segment 0, beyond N, an unused entry, or an entry
//                                          whose segment does not lie inside the block
//   0x3C85 "segment deleted (%d)"
class TnxBaseBlockHeapEngine : public TnxBaseSubEngine {
public:
  // The segment aSegment of aBlock; aSegmentSize := its length. The result points into aBlock.
  virtual const uint8_t* GetSegment(const uint8_t* aBlock, uint32_t aSegment, uint16_t& aSegmentSize) const = 0;
  // The next (previous) live segment after (before) aSegment in segment-number order, updating
  // aSegment; null when there is none. From 0 the walk forwards starts at the first segment;
  // backwards from a number above N it starts at N.
  virtual const uint8_t* GetNextSegment(const uint8_t* aBlock, uint32_t& aSegment, uint16_t& aSegmentSize) const = 0;
  virtual const uint8_t* GetPrevSegment(const uint8_t* aBlock, uint32_t& aSegment, uint16_t& aSegmentSize) const = 0;
  // Free area + holes - min(8, holes).
  virtual uint16_t GetFreespace(const uint8_t* aBlock) const = 0;

  uint32_t BlockSize() const { return bbheBlockSize; }
  uint16_t HeaderSize() const { return bbheHeaderSize; }
  uint16_t MaxSegmentSize() const { return bbheMaxSegmentSize; }

protected:
  TnxBaseBlockHeapEngine(int32_t aID, int32_t aTableVersion, uint32_t aBlockSize, uint16_t aHeaderSize);
  uint32_t bbheBlockSize;       // B
  uint16_t bbheHeaderSize;      // U
  uint16_t bbheMaxSegmentSize = 0;
};

class TnxNonfragmentingBlockHeapEngine : public TnxBaseBlockHeapEngine {
public:
  TnxNonfragmentingBlockHeapEngine(int32_t aID, int32_t aTableVersion, uint32_t aBlockSize, uint16_t aHeaderSize);

  const uint8_t* GetSegment(const uint8_t* aBlock, uint32_t aSegment, uint16_t& aSegmentSize) const override;
  const uint8_t* GetNextSegment(const uint8_t* aBlock, uint32_t& aSegment, uint16_t& aSegmentSize) const override;
  const uint8_t* GetPrevSegment(const uint8_t* aBlock, uint32_t& aSegment, uint16_t& aSegmentSize) const override;
  uint16_t GetFreespace(const uint8_t* aBlock) const override;

  // Live segments stored at H - 4.
  uint16_t LiveSegments(const uint8_t* aBlock) const;
  uint16_t SegmentAreaStart() const { return bheHeaderSize; }

private:
  // N, limited to the entries the block can physically hold.
  uint32_t EntryCount(const uint8_t* aBlock) const;
  // The segment behind a live directory entry, or null when the entry does not describe one
  // inside the block.
  const uint8_t* SegmentAt(const uint8_t* aBlock, uint16_t aEntry, uint16_t& aSegmentSize) const;
  uint16_t bheHeaderSize;  // H
};

class TnxBaseHeapEngine;

// The heap's user: its share of every heap block and where the root (first management block)
// lives. The base class keeps 16 bytes (only the common header) and no root.
class TnxHeapHeaderHandler {
public:
  virtual ~TnxHeapHeaderHandler() = default;
  virtual uint16_t UserHeaderSize() const { return heap_block::kDefaultUserHeaderSize; }
  // The first management block from the user's header section (0 = none).
  virtual TnxBlockNumber GetRoot(const TnxBaseFileHeaderAccess& aHeader) const = 0;
  TnxBaseHeapEngine* hhhEngine = nullptr;
};

// One entry of the management chain.
struct TnxHeapDataBlockInfo {
  TnxBlockNumber hdbiBlockNumber = 0;
  uint16_t hdbiFreeSpace = 0;
};

// The heap engine: resolves heap references and fetches heap blocks. Errors:
//   0x3C31 "Block number is either < 0, or >= number of blocks in file [%s, block %d]"
//   0x3C38 "Block just read from file is not a valid heap block [%s, block %d]"
//   0x2302 a block of another owner (version 2 files)
//   the block heap engine's 0x3C84 / 0x3C85
class TnxBaseHeapEngine : public TnxBaseSubEngine {
public:
  // Creates the engines named by aDescriptor (none for no descriptor: returns null). Raises
  // 0x3C8F "Unknown %s engine: "%s"" ("Heap" or "BlockHeap") for unregistered names and 0x2714
  // "A block heap descriptor is required" without a block heap descriptor.
  static std::unique_ptr<TnxBaseHeapEngine> CreateEngine(const nx::structure::TnxBaseHeapDescriptor* aDescriptor,
                                                         TnxBlockAccess& aDataFile,
                                                         std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler);

  // Resolves aHeapRef: fetches its data block into aBlock and returns the segment's bytes
  // (aSegmentSize := their count), valid while aBlock is held. On failure aBlock is empty.
  virtual const uint8_t* GetSegment(int64_t aHeapRef, uint16_t& aSegmentSize, FetchedBlock& aBlock) = 0;
  // Fetches heap data block aBlockNumber whole (checked as above).
  virtual FetchedBlock ReadBlockHeap(TnxBlockNumber aBlockNumber) = 0;
  // Walks the management chain from the handler's root: every data block with its free space.
  virtual std::vector<TnxHeapDataBlockInfo> ReadManagementInfo() = 0;

  TnxBlockSignature SigDataBlock() const { return heap_block::kDataSignature; }
  TnxBaseBlockHeapEngine& BlockHeapEngine() const { return *bheBlockHeapEngine; }
  TnxHeapHeaderHandler& HeaderHandler() const { return *bheHeaderHandler; }
  TnxBlockAccess& DataFile() const { return *bheDataFile; }

protected:
  TnxBaseHeapEngine(int32_t aID, TnxBlockAccess& aDataFile, std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler,
                    std::unique_ptr<TnxBaseBlockHeapEngine> aBlockHeapEngine);
  std::unique_ptr<TnxBaseBlockHeapEngine> bheBlockHeapEngine;
  TnxBlockAccess* bheDataFile;
  std::unique_ptr<TnxHeapHeaderHandler> bheHeaderHandler;
};

class TnxCachedHeapEngine : public TnxBaseHeapEngine {
public:
  // aID: the heap descriptor's ID (expected owner of the heap's blocks, 0 = none).
  TnxCachedHeapEngine(int32_t aID, TnxBlockAccess& aDataFile, std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler,
                      std::unique_ptr<TnxBaseBlockHeapEngine> aBlockHeapEngine);

  const uint8_t* GetSegment(int64_t aHeapRef, uint16_t& aSegmentSize, FetchedBlock& aBlock) override;
  FetchedBlock ReadBlockHeap(TnxBlockNumber aBlockNumber) override;
  std::vector<TnxHeapDataBlockInfo> ReadManagementInfo() override;

  uint16_t MaxEntries() const { return heMaxEntries; }

private:
  FetchedBlock FetchHeapBlock(TnxBlockNumber aBlockNumber, const TnxBlockSignature& aSignature);
  uint16_t heMaxEntries;      // (B - 22) div 6
  uint16_t heCutoffSize = 40;
};

// Creates the block heap engine named aName for blocks of aBlockSize usable bytes with a user
// header of aHeaderSize bytes; raises 0x3C8F with "BlockHeap" for an unregistered name.
std::unique_ptr<TnxBaseBlockHeapEngine> CreateBlockHeapEngine(const std::string& aName, int32_t aID,
                                                              int32_t aTableVersion, uint32_t aBlockSize,
                                                              uint16_t aHeaderSize);

// The heap and block heap engine families; "nx1xDefault" (TnxCachedHeapEngine,
// TnxNonfragmentingBlockHeapEngine) is registered in each on first use.
using TnxHeapEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseHeapEngine, int32_t, TnxBlockAccess&, std::unique_ptr<TnxHeapHeaderHandler>,
                                     std::unique_ptr<TnxBaseBlockHeapEngine>>;
using TnxBlockHeapEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseBlockHeapEngine, int32_t, int32_t, uint32_t, uint16_t>;
TnxHeapEngineRegistry& HeapEngines();
TnxBlockHeapEngineRegistry& BlockHeapEngines();

}  // namespace nx::storage
