/*
 * Resolves 64-bit heap references to segment bytes and walks the chain of management blocks.
 * CreateEngine finds both engine classes by name in two registries, builds the block heap engine
 * first and gives it to the heap engine, which owns it together with the header handler. For a
 * lookup the heap engine fetches the block and checks its signature and stored number; the block
 * heap engine then turns the segment number into a directory entry and that into a bounded
 * pointer. The block heap engine keeps only sizes set at construction, so each call works on the
 * image passed in.
 */
#include "engine/storage/nxsrHeapEngine.h"

#include <algorithm>

#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::storage {

using nx::errors::EnxBaseHeapEngineException;
using nx::errors::EnxCachedHeapEngineException;
using nx::errors::EnxNonfragmentingBlockHeapEngineException;
using nx::errors::nxFormat;
using nx::errors::TnxResult;
namespace hb = heap_block;

namespace {

constexpr TnxResult kNotHeapBlock = 0x3C38;
constexpr TnxResult kInvalidSegment = 0x3C84;
constexpr TnxResult kSegmentDeleted = 0x3C85;
constexpr TnxResult kDescriptorRequired = 0x2714;

// The number is printed as signed, so segment 0xFFFFFFFF appears as -1.
[[noreturn]] void RaiseInvalidSegment(uint32_t aSegment) {
  throw EnxNonfragmentingBlockHeapEngineException(kInvalidSegment,
                                                  nxFormat("invalid segment number (%d)", static_cast<int>(aSegment)));
}

}  // namespace

// Both statics are initialised on the first call, registry before registration, and the language
// runs each initialiser once even when threads race here. Registering at first use avoids
// depending on the initialisation order of other source files.
TnxHeapEngineRegistry& HeapEngines() {
  static TnxHeapEngineRegistry registry("Heap");
  static const bool registered = registry.Register(
      "nx1xDefault", [](int32_t aID, TnxBlockAccess& aDataFile, std::unique_ptr<TnxHeapHeaderHandler> aHandler,
                        std::unique_ptr<TnxBaseBlockHeapEngine> aBlockHeap) {
        return std::unique_ptr<TnxBaseHeapEngine>(
            new TnxCachedHeapEngine(aID, aDataFile, std::move(aHandler), std::move(aBlockHeap)));
      });
  (void)registered;
  return registry;
}

TnxBlockHeapEngineRegistry& BlockHeapEngines() {
  static TnxBlockHeapEngineRegistry registry("BlockHeap");
  static const bool registered = registry.Register(
      "nx1xDefault", [](int32_t aID, int32_t aVersion, uint32_t aBlockSize, uint16_t aHeader) {
        return std::unique_ptr<TnxBaseBlockHeapEngine>(
            new TnxNonfragmentingBlockHeapEngine(aID, aVersion, aBlockSize, aHeader));
      });
  (void)registered;
  return registry;
}

std::unique_ptr<TnxBaseBlockHeapEngine> CreateBlockHeapEngine(const std::string& aName, int32_t aID,
                                                              int32_t aTableVersion, uint32_t aBlockSize,
                                                              uint16_t aHeaderSize) {
  return BlockHeapEngines().CreateEngine(aName, aID, aTableVersion, aBlockSize, aHeaderSize);
}

// ---- block heap --------------------------------------------------------------------------

TnxBaseBlockHeapEngine::TnxBaseBlockHeapEngine(int32_t aID, int32_t aTableVersion, uint32_t aBlockSize,
                                               uint16_t aHeaderSize)
    : TnxBaseSubEngine(aID, aTableVersion), bbheBlockSize(aBlockSize), bbheHeaderSize(aHeaderSize) {}

// H is U + 4 rounded up to a multiple of 4, which leaves room for the live count and the reserved
// word in front of the segments. U = 16 gives 23 & ~3 = 20; U = 18 gives 25 & ~3 = 24.
TnxNonfragmentingBlockHeapEngine::TnxNonfragmentingBlockHeapEngine(int32_t aID, int32_t aTableVersion,
                                                                   uint32_t aBlockSize, uint16_t aHeaderSize)
    : TnxBaseBlockHeapEngine(aID, aTableVersion, aBlockSize, aHeaderSize),
      bheHeaderSize(static_cast<uint16_t>((aHeaderSize + 7u) & ~3u)) {
  // The 12 bytes are what a single segment costs besides its data: 2 for its length, 2 for the
  // free pointer, 2 for its directory entry and 6 for the trailer. B = 4096 with H = 20 allows
  // 4064 bytes. The comparison comes first because the unsigned subtraction would wrap in a block
  // that is too small.
  bbheMaxSegmentSize =
      aBlockSize > bheHeaderSize + 12u ? static_cast<uint16_t>(std::min(aBlockSize - bheHeaderSize - 12u, 0xFFFFu)) : 0;
}

// A damaged count must not send directory reads in front of the segment area. With B = 4096 and H
// = 20 the limit is (4096 - 20 - 8) / 2 = 2034: entry 2034 then lies at offset 22 and the free
// pointer at 20, exactly H. A stored count of 60000 is cut to 2034.
uint32_t TnxNonfragmentingBlockHeapEngine::EntryCount(const uint8_t* aBlock) const {
  uint32_t n = LoadU16(aBlock + bbheBlockSize - hb::kEntryCountFromEnd);
  // The directory and its trailer cannot reach into the segment area start.
  uint32_t room = bbheBlockSize > bheHeaderSize + hb::kFirstEntryFromEnd
                      ? (bbheBlockSize - bheHeaderSize - hb::kFirstEntryFromEnd) / 2
                      : 0;
  return std::min(n, room);
}

uint16_t TnxNonfragmentingBlockHeapEngine::LiveSegments(const uint8_t* aBlock) const {
  return LoadU16(aBlock + bheHeaderSize - hb::kLiveCountBeforeH);
}

// Expects an entry whose flag bits are clear, since the entry is then the offset itself.
// aSegmentSize is written only on success.
const uint8_t* TnxNonfragmentingBlockHeapEngine::SegmentAt(const uint8_t* aBlock, uint16_t aEntry,
                                                           uint16_t& aSegmentSize) const {
  uint32_t offset = aEntry;
  // The length word must lie inside the block before it is read; only then can the end of the data
  // be checked. The sums are 32-bit, so two Word values cannot overflow them.
  if (offset < bheHeaderSize || offset + hb::kSegmentLengthSize > bbheBlockSize) return nullptr;
  uint16_t length = LoadU16(aBlock + offset);
  if (offset + hb::kSegmentLengthSize + length > bbheBlockSize) return nullptr;
  aSegmentSize = length;
  return aBlock + offset + hb::kSegmentLengthSize;
}

// Unlike the two walks below, a direct lookup raises for a deleted or unused entry instead of
// passing over it.
const uint8_t* TnxNonfragmentingBlockHeapEngine::GetSegment(const uint8_t* aBlock, uint32_t aSegment,
                                                            uint16_t& aSegmentSize) const {
  aSegmentSize = 0;
  if (aSegment == 0 || aSegment > EntryCount(aBlock)) RaiseInvalidSegment(aSegment);
  // The directory grows downwards from the trailer: with B = 4096 segment 1 has its entry at 4088
  // and segment 3 at 4084.
  uint16_t entry = LoadU16(aBlock + bbheBlockSize - 6 - 2 * aSegment);
  // Both flag bits are compared, because bit 0 belongs to the list link's flags when bit 1 is set.
  // 0x0105 ends in 01 and is deleted; 0x0107 ends in 11 and falls through to the unused test.
  if ((entry & hb::kEntryFlags) == hb::kEntryDeleted)
    throw EnxNonfragmentingBlockHeapEngineException(kSegmentDeleted,
                                                    nxFormat("segment deleted (%d)", static_cast<int>(aSegment)));
  if (entry & hb::kEntryUnused) RaiseInvalidSegment(aSegment);
  const uint8_t* data = SegmentAt(aBlock, entry, aSegmentSize);
  if (!data) RaiseInvalidSegment(aSegment);
  return data;
}

// With N = 3 and segment 2 deleted, calls starting from 0 give 1, then 3, then null with aSegment
// left at 4. A live entry that points outside the block raises rather than being skipped, so
// damage does not look like a gap.
const uint8_t* TnxNonfragmentingBlockHeapEngine::GetNextSegment(const uint8_t* aBlock, uint32_t& aSegment,
                                                                uint16_t& aSegmentSize) const {
  aSegmentSize = 0;
  const uint32_t n = EntryCount(aBlock);
  for (;;) {
    ++aSegment;
    // The test for 0 catches the wrap from 0xFFFFFFFF, which would otherwise pass the comparison
    // with n.
    if (aSegment == 0 || aSegment > n) return nullptr;
    uint16_t entry = LoadU16(aBlock + bbheBlockSize - 6 - 2 * aSegment);
    if (entry & hb::kEntryFlags) continue;
    if (const uint8_t* data = SegmentAt(aBlock, entry, aSegmentSize)) return data;
    RaiseInvalidSegment(aSegment);
  }
}

const uint8_t* TnxNonfragmentingBlockHeapEngine::GetPrevSegment(const uint8_t* aBlock, uint32_t& aSegment,
                                                                uint16_t& aSegmentSize) const {
  aSegmentSize = 0;
  const uint32_t n = EntryCount(aBlock);
  // Any number above N becomes N + 1, so that the decrement in the loop lands on N.
  if (aSegment > n) aSegment = n + 1;
  for (;;) {
    // Tested before the decrement, which would wrap 0 to the largest number. The walk ends with
    // aSegment at 0, so calling again returns null once more.
    if (aSegment == 0) return nullptr;
    --aSegment;
    if (aSegment == 0) return nullptr;
    uint16_t entry = LoadU16(aBlock + bbheBlockSize - 6 - 2 * aSegment);
    if (entry & hb::kEntryFlags) continue;
    if (const uint8_t* data = SegmentAt(aBlock, entry, aSegmentSize)) return data;
    RaiseInvalidSegment(aSegment);
  }
}

uint16_t TnxNonfragmentingBlockHeapEngine::GetFreespace(const uint8_t* aBlock) const {
  uint32_t n = EntryCount(aBlock);
  // The free pointer lies one Word below the last directory entry and so moves with n; in an empty
  // directory it is at B - 8.
  uint16_t freePointer = LoadU16(aBlock + bbheBlockSize - hb::kFirstEntryFromEnd - 2 * n);
  uint32_t freeArea = 0;
  if (freePointer != 0 && freePointer + hb::kSegmentLengthSize <= bbheBlockSize) freeArea = LoadU16(aBlock + freePointer);
  uint32_t holes = LoadU16(aBlock + bbheBlockSize - hb::kHolesFromEnd);
  // Up to 8 bytes of the holes are not counted. A free area of 100 with 20 bytes in holes gives
  // 112, while 6 bytes in holes add nothing and give 100.
  return static_cast<uint16_t>(freeArea + holes - std::min<uint32_t>(8, holes));
}

// ---- heap engine -------------------------------------------------------------------------

TnxBaseHeapEngine::TnxBaseHeapEngine(int32_t aID, TnxBlockAccess& aDataFile,
                                     std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler,
                                     std::unique_ptr<TnxBaseBlockHeapEngine> aBlockHeapEngine)
    : TnxBaseSubEngine(aID, aDataFile.File().fiEngineVersion),
      bheBlockHeapEngine(std::move(aBlockHeapEngine)),
      bheDataFile(&aDataFile),
      bheHeaderHandler(std::move(aHeaderHandler)) {
  // The handler is owned by this engine, so the plain back pointer is valid for as long as the
  // engine lives.
  bheHeaderHandler->hhhEngine = this;
}

std::unique_ptr<TnxBaseHeapEngine> TnxBaseHeapEngine::CreateEngine(
    const nx::structure::TnxBaseHeapDescriptor* aDescriptor, TnxBlockAccess& aDataFile,
    std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler) {
  // The handler was passed by value, so it is destroyed here when the heap has no descriptor.
  if (!aDescriptor) return nullptr;
  const auto* blockHeap = aDescriptor->bhdBlockHeapDescriptor.get();
  if (!blockHeap) throw EnxBaseHeapEngineException(kDescriptorRequired, "A block heap descriptor is required");
  // Has to come before the heap engine is created: it asks the handler for the user header size,
  // and the handler is moved away in the next statement. The handler must therefore not be null.
  auto blockHeapEngine =
      CreateBlockHeapEngine(blockHeap->bbhdBlockHeapEngine, blockHeap->ID(), aDataFile.File().fiEngineVersion,
                            aDataFile.File().fiBlockSizeBytes, aHeaderHandler->UserHeaderSize());
  return HeapEngines().CreateEngine(aDescriptor->bhdHeapEngine, aDescriptor->ID(), aDataFile,
                                    std::move(aHeaderHandler), std::move(blockHeapEngine));
}

// Computes how many whole entries fit after the management header: 4096 usable bytes give (4096 -
// 22) / 6 = 679. ReadManagementInfo uses this as the upper bound for a stored count.
TnxCachedHeapEngine::TnxCachedHeapEngine(int32_t aID, TnxBlockAccess& aDataFile,
                                         std::unique_ptr<TnxHeapHeaderHandler> aHeaderHandler,
                                         std::unique_ptr<TnxBaseBlockHeapEngine> aBlockHeapEngine)
    : TnxBaseHeapEngine(aID, aDataFile, std::move(aHeaderHandler), std::move(aBlockHeapEngine)),
      heMaxEntries(static_cast<uint16_t>((aDataFile.File().fiBlockSizeBytes - hb::kMgmtEntriesOffset) /
                                         hb::kMgmtEntrySize)) {}

// The number is checked against the file before the fetch. Afterwards the signature tells data
// from management blocks, and the block's own number exposes a block stored in the wrong place. On
// a mismatch the local handle releases the block as the exception leaves.
FetchedBlock TnxCachedHeapEngine::FetchHeapBlock(TnxBlockNumber aBlockNumber, const TnxBlockSignature& aSignature) {
  bheDataFile->CheckValidBlock(aBlockNumber);
  FetchedBlock block = bheDataFile->GetBlock(aBlockNumber, bseID);
  if (!HasSignature(block.Data(), aSignature) || BlockThisBlock(block.Data()) != aBlockNumber)
    throw EnxCachedHeapEngineException(
        kNotHeapBlock, nxFormat("Block just read from file is not a valid heap block [%s, block %d]",
                                bheDataFile->File().FileName().c_str(), static_cast<int>(aBlockNumber)));
  return block;
}

const uint8_t* TnxCachedHeapEngine::GetSegment(int64_t aHeapRef, uint16_t& aSegmentSize, FetchedBlock& aBlock) {
  aSegmentSize = 0;
  // The caller's previous block is let go before the next is fetched, and aBlock stays empty if
  // anything below throws.
  aBlock.Release();
  // Reference 0x0000000500000003 means block 5, segment 3. Only the data signature is accepted, so
  // a reference to a management block fails.
  FetchedBlock block = FetchHeapBlock(HeapRefBlock(aHeapRef), hb::kDataSignature);
  // A failing lookup leaves with the block released by its handle.
  const uint8_t* data = bheBlockHeapEngine->GetSegment(block.Data(), HeapRefSegment(aHeapRef), aSegmentSize);
  aBlock = std::move(block);
  return data;
}

FetchedBlock TnxCachedHeapEngine::ReadBlockHeap(TnxBlockNumber aBlockNumber) {
  return FetchHeapBlock(aBlockNumber, hb::kDataSignature);
}

std::vector<TnxHeapDataBlockInfo> TnxCachedHeapEngine::ReadManagementInfo() {
  TnxBlockNumber next = 0;
  {
    // The inner scope ends the header view before the chain is walked; only the root number is
    // carried out of it.
    auto view = HeaderAccess(*bheDataFile);
    next = bheHeaderHandler->GetRoot(*view);
  }
  std::vector<TnxHeapDataBlockInfo> infos;
  const uint32_t limit = bheDataFile->File().ReadableBlockCount();
  uint32_t steps = 0;
  while (next != 0) {
    FetchedBlock block = FetchHeapBlock(next, hb::kManagementSignature);
    const uint8_t* b = block.Data();
    uint32_t count = LoadU16(b + hb::kMgmtCountOffset);
    // A chain longer than the file, or more entries than a block holds, is damage.
    if (++steps > limit || count > heMaxEntries)
      throw EnxCachedHeapEngineException(
          kNotHeapBlock, nxFormat("Block just read from file is not a valid heap block [%s, block %d]",
                                  bheDataFile->File().FileName().c_str(), static_cast<int>(next)));
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = b + hb::kMgmtEntriesOffset + i * hb::kMgmtEntrySize;
      infos.push_back({LoadU32(entry), LoadU16(entry + 4)});
    }
    // Read while this iteration still holds the block, since b is invalid once the handle goes out
    // of scope.
    next = LoadU32(b + hb::kMgmtNextOffset);
  }
  return infos;
}

}  // namespace nx::storage
