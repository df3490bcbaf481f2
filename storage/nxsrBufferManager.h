// The block cache: TnxBufferManager, the one process-wide cache through which every table file
// is read, its block objects (TnxReadOnlyBlock with its image TnxCacheBlock), the per-file
// four-level block index, and the fetch/release protocol (FetchedBlock).
//
// Protocol. A fetch returns a FetchedBlock: a borrowed pointer to the block image, valid until
// the handle releases it (explicitly or in its destructor). Every fetch is released exactly
// once; a released or moved-from handle holds nothing. Images are read-only for readers.
//
// Concurrency. One lock (bmPadlock) guards the whole cache: the index of every file, the lists
// and counters. Disk reads run outside the lock: the loading thread marks the block object
// (robLoading), unlocks, reads, relocks and wakes the threads that found it loading, so two
// threads asking for the same block cause one read. Reference counts change with interlocked
// operations; a release needs no lock.
//
// Memory. Images stay cached until their file is removed. The tier and queue fields of the
// block objects and of the manager are kept for the memory limit and eviction policy.
//
// This is the chief header of the storage layer: it also brings in the files
// (nxsrFile.h), the block geometry and the block accessors of the engines.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/nxsrBlockGeometry.h"
#include "storage/nxsrFile.h"

namespace nx::storage {

enum TnxCacheBlockState : uint8_t { cbsStored = 0, cbsAllocated = 1, cbsMapped = 2 };
inline constexpr int kCacheTiers = 3;   // indexed by TnxCacheBlockState
inline constexpr int kCacheQueues = 2;  // 0 = recently used, 1 = frequently used
enum TnxWasBulkLoaded : uint8_t { wblNo, wblYes, wblYesTrigger };
enum TnxEvictResult : uint8_t { erNone, erThis, erMany };

// The memory of one image.
struct TnxCacheBlock {
  TnxBlockSizeAll cbSize = nxbs4k;
  TnxCacheBlockState cbState = cbsMapped;
  int64_t cbTempNum = -1;  // slot in temporary storage, -1 when none
  bool cbWriteProtected = false;
  std::unique_ptr<uint8_t[]> cbBlock;  // the image while mapped
};

// Base of every cached image; the tier, queue and counter fields serve the eviction policy.
class TnxBlockObject {
public:
  virtual ~TnxBlockObject() = default;
  TnxBlockObject(const TnxBlockObject&) = delete;
  TnxBlockObject& operator=(const TnxBlockObject&) = delete;

  TnxBufferManager* boBufferManager = nullptr;
  std::unique_ptr<TnxCacheBlock> boCacheBlock;  // none until loaded
  std::array<TnxBlockObject*, kCacheTiers> boBlockNext{};
  std::array<TnxBlockObject*, kCacheTiers> boBlockPrev{};
  uint8_t boBlockTracked = 0;  // set of tiers whose tracked list holds the object
  TnxCacheBlockState boBlockState = cbsStored;
  bool boBlockFreqUse = false;
  TnxWasBulkLoaded boWasBulkLoaded = wblNo;
  TnxBlockSizeAll boBlockSize = nxbs4k;
  std::array<uint32_t, kCacheTiers> boBlockCacheHit{};
  std::array<uint32_t, kCacheTiers> boBlockCacheEvict{};

protected:
  TnxBlockObject() = default;
};

// The committed image of one file block.
class TnxReadOnlyBlock : public TnxBlockObject {
public:
  TnxReadOnlyBlock() = default;

  // Image pointer while loaded (mapped), else null.
  uint8_t* Image() const { return boCacheBlock ? boCacheBlock->cbBlock.get() : nullptr; }
  // Drops one reference (interlocked); the release half of every fetch.
  void Release() { robRefCount.fetch_sub(1, std::memory_order_acq_rel); }

  TnxBaseFile* robFile = nullptr;
  TnxReadOnlyBlock* robFileNext = nullptr;
  TnxReadOnlyBlock* robFilePrev = nullptr;
  TnxBlockNumber robBlockNum = 0;
  TnxLSN robLastLSN = 0;
  std::atomic<int32_t> robRefCount{0};
  bool robNew = false;
  bool robUnwritten = false;
  bool robLoading = false;  // a thread reads the image, cache unlocked (wait on bmLoaded)
  bool robWaiting = false;  // another thread waits for that read
  TnxReadOnlyBlock* robInUseNext = nullptr;
  TnxReadOnlyBlock* robInUsePrev = nullptr;
  std::vector<uint8_t> robEncryptionCookie;
};

// One level of a file's block index: 256 entries of the next level (containers, or block
// objects at the last level).
struct TnxBlockContainer {
  TnxBlockContainer* bcNext = nullptr;  // the file's container list
  TnxBlockContainer* bcPrev = nullptr;
  std::array<void*, 256> bcBlocks{};
  uint16_t bcCount = 0;  // entries in use
};

// A fetched block: the image of one block, borrowed from the cache until released. Not
// copyable; moving transfers the obligation to release.
class FetchedBlock {
public:
  FetchedBlock() = default;
  // Takes over one reference of aBlock (used by the buffer manager).
  explicit FetchedBlock(TnxReadOnlyBlock* aBlock) : block_(aBlock) {}
  ~FetchedBlock() { Release(); }
  FetchedBlock(const FetchedBlock&) = delete;
  FetchedBlock& operator=(const FetchedBlock&) = delete;
  FetchedBlock(FetchedBlock&& aOther) noexcept : block_(aOther.block_) { aOther.block_ = nullptr; }
  FetchedBlock& operator=(FetchedBlock&& aOther) noexcept {
    if (this != &aOther) {
      Release();
      block_ = aOther.block_;
      aOther.block_ = nullptr;
    }
    return *this;
  }

  // The image (the file's physical block size); null when empty.
  const uint8_t* Data() const { return block_ ? block_->Image() : nullptr; }
  TnxBlockNumber BlockNumber() const { return block_ ? block_->robBlockNum : 0; }
  // Size of the image in bytes (0 when empty).
  uint32_t Size() const { return block_ ? nxBlockSizeBytes[block_->boBlockSize] : 0; }
  explicit operator bool() const { return block_ != nullptr; }

  // Returns the block to the cache; afterwards the handle is empty. Releasing an empty handle
  // does nothing.
  void Release() {
    if (block_) {
      block_->Release();
      block_ = nullptr;
    }
  }

private:
  TnxReadOnlyBlock* block_ = nullptr;
};

// Fetched blocks released together: clearing the list (or destroying it) releases them all.
using TnxReleaseList = std::vector<FetchedBlock>;

class TnxBufferManager {
public:
  // aTempDir: folder for temporary storage (not used by the read path).
  explicit TnxBufferManager(std::string aTempDir = {});
  // Every file must have been removed; blocks still cached are freed.
  ~TnxBufferManager();
  TnxBufferManager(const TnxBufferManager&) = delete;
  TnxBufferManager& operator=(const TnxBufferManager&) = delete;

  // Registers an open file: on its first registration reads and checks block 0 through the
  // file's header reader (TnxBaseFile::ReadHeader) and caches it; for a file already
  // registered with an encryption engine, checks aPasswords again. On success (0) aBlock holds
  // block 0 fetched and bmCurrentLSN has risen to its LSN. aIsReadOnly reports passwords that
  // allow reading only. Header problems are returned as the code; I/O failures raise.
  TnxResult AddFile(TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords, FetchedBlock& aBlock,
                    bool& aIsReadOnly);

  // Drops every cached block of aFile without writing and frees its index. Raises 0x3C8E
  // ("Object is currently in use") and changes nothing while a block of the file is fetched
  // or being loaded. A file that is not registered is left alone.
  void RemoveFile(TnxBaseFile& aFile);

  // Fetches block aBlockNumber of a registered file: from the cache, or read from disk (once,
  // however many threads ask). Read failures raise and leave nothing cached. The block number
  // is not checked against the file's used blocks (see TnxBlockAccess::ValidBlock).
  FetchedBlock GetBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber);

  // Cache memory limit in megabytes.
  int32_t MaxRAM() const { return bmMaxRAM; }
  void SetMaxRAM(int32_t aMegabytes);

  void Lock() { bmPadlock.lock(); }
  void Unlock() { bmPadlock.unlock(); }

  TnxLSN GetCurrentLSN();
  // Raises bmCurrentLSN to aLSN if higher.
  void SetNextLSN(TnxLSN aLSN);

  // Statistics.
  int64_t BlocksRead() const { return bmBlocksRead.load(); }
  void CountBlockRead() { bmBlocksRead.fetch_add(1); }
  // Block objects that exist (the in-use list), for diagnostics.
  size_t CachedBlockCount();

private:
  TnxReadOnlyBlock* FindBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) const;
  TnxReadOnlyBlock* CreateBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber);
  void UnlinkAndFree(TnxReadOnlyBlock* aBlock);
  void CacheBlockNeeded(TnxReadOnlyBlock* aBlock, std::unique_lock<std::mutex>& aLock);
  // The block object of aBlockNumber, created and loaded when needed, with one more reference.
  TnxReadOnlyBlock* Block(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber, std::unique_lock<std::mutex>& aLock);

  std::mutex bmPadlock;
  std::condition_variable bmLoaded;  // signalled whenever a load ends
  int32_t bmMaxRAM = 10;
  std::string bmTempDir;
  TnxReadOnlyBlock* bmInUseListHead = nullptr;
  TnxReadOnlyBlock* bmInUseListTail = nullptr;
  size_t bmInUseCount = 0;

  // Memory limit and eviction state.
  TnxCacheBlockState bmCacheIsColdCheckState = cbsMapped;
  bool bmCacheIsCold = true;
  uint32_t bmChunkEmergency = 0;
  uint32_t bmPhysicalEmergency = 0;
  struct QueueLists {
    TnxBlockObject* usedHead = nullptr;
    TnxBlockObject* usedTail = nullptr;
    TnxBlockObject* trackedHead = nullptr;
    TnxBlockObject* trackedTail = nullptr;
  };
  struct QueueCounts {
    uint64_t trackedPages = 0;
    uint64_t usedPages = 0;
  };
  std::array<std::array<QueueLists, kCacheQueues>, kCacheTiers> bmBlockList{};
  std::array<std::array<QueueCounts, kCacheQueues>, kCacheTiers> bmBlockListCount{};
  // [tier][queue][bulk-loaded?]
  std::array<std::array<std::array<int64_t, 2>, kCacheQueues>, kCacheTiers> bmBlockCacheHit{};
  std::array<std::array<std::array<int64_t, 2>, kCacheQueues>, kCacheTiers> bmBlockCacheEvict{};
  int64_t bmBulkBlockLoad = 0;
  std::array<uint32_t, kCacheTiers> bmLastCheckFailed{};
  std::array<std::array<uint64_t, kCacheQueues>, kCacheTiers> bmMaxPages{};
  bool bmUseAllocated = false;

  TnxLSN bmCurrentLSN = 0;
  std::atomic<int64_t> bmBlocksRead{0};
  std::atomic<int64_t> bmBlocksWritten{0};
};

}  // namespace nx::storage

#include "storage/nxsrBlockAccess.h"
