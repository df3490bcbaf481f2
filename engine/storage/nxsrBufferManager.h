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
// Memory. The cache is bounded by MaxRAM (megabytes), counted in 4 KB pages so that block
// sizes share one budget. Every image sits in the used list of its tier and queue, least
// recently used first; after every fetch and before every new block object an eviction pass
// (bmRemoveExcessBlocks) drops the least recently used unreferenced images until the tier is
// within its targets. A block that a caller holds, or that is being loaded or waited for, is
// never dropped; block 0 of a file (held apart from the index) is never dropped either.
// Eviction never writes to a file. Only the mapped tier exists on this system: every image is
// addressable, so the allocated tier, the bulk load and the cold-cache logic never engage.
// Memory emergencies (the process near its memory limits, nx::platform::MemoryPressure)
// force passes that drop every unreferenced image. Image memory comes from TnxImagePool:
// dropped images are reused by the next loads.
//
// This is the chief header of the storage layer: it also brings in the files
// (nxsrFile.h), the block geometry and the block accessors of the engines.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory_status.h"
#include "engine/storage/nxsrBlockGeometry.h"
#include "engine/storage/nxsrFile.h"
#include "engine/storage/nxsrImagePool.h"

namespace nx::storage {

enum TnxCacheBlockState : uint8_t { cbsStored = 0, cbsAllocated = 1, cbsMapped = 2 };
inline constexpr int kCacheTiers = 3;   // indexed by TnxCacheBlockState
inline constexpr int kCacheQueues = 2;  // 0 = recently used, 1 = frequently used
inline constexpr uint32_t kCachePageBytes = 4096;  // the unit of the cache budget
inline constexpr uint32_t kPagesPerMegabyte = 1048576 / kCachePageBytes;
// A hit counter this high (its top two values) puts an image into the frequently used queue.
inline constexpr uint32_t kFrequentHits = 0xFFFFFFFE;
// Eviction throttles: an unforced pass skips a tier whose last pass failed less than
// kFailedPassPauseMs ago, and stops evicting kPassBudgetMs after it started.
inline constexpr uint32_t kFailedPassPauseMs = 1000;
inline constexpr uint32_t kPassBudgetMs = 150;
// A target moves by 1/kTargetDriftDivisor of the donor target on every promotion.
inline constexpr uint64_t kTargetDriftDivisor = 500;
// Limits of MaxRAM without an allocated tier: at most kMaxMappedMegabytes, and at most 8/10 of
// physical memory; the mapped share m = address space - kAddressSpaceReserveMegabytes, clamped
// to kMinMappedMegabytes .. kMaxMappedMegabytes.
inline constexpr int64_t kMaxMappedMegabytes = 1536;
inline constexpr int64_t kMinMappedMegabytes = 16;
inline constexpr int64_t kAddressSpaceReserveMegabytes = 1024;
enum TnxWasBulkLoaded : uint8_t { wblNo, wblYes, wblYesTrigger };
enum TnxEvictResult : uint8_t { erNone, erThis, erMany };

// MaxRAM as resolved when there is no allocated tier: the limit in megabytes and the target of
// each of the two queues of the mapped tier in 4 KB pages (together they hold the limit).
struct TnxCacheLimit {
  int32_t maxRAM = 0;
  uint64_t mappedQueuePages = 0;
};
// Resolves aMegabytes: above kMaxMappedMegabytes it becomes kMaxMappedMegabytes, then at most
// aPhysicalMegabytes * 8 / 10 (not applied when the physical memory is unknown, <= 0); the
// mapped share is min(limit, clamp(aAddressSpaceMegabytes - 1024, 16, 1536)). A limit of 0 or
// less gives empty targets: only held blocks stay cached.
TnxCacheLimit nxComputeCacheLimit(int32_t aMegabytes, int64_t aPhysicalMegabytes, int64_t aAddressSpaceMegabytes);

// The memory of one image.
struct TnxCacheBlock {
  TnxBlockSizeAll cbSize = nxbs4k;
  TnxCacheBlockState cbState = cbsMapped;
  int64_t cbTempNum = -1;  // slot in temporary storage, -1 when none
  bool cbWriteProtected = false;
  uint8_t* cbBlock = nullptr;  // the image while mapped; owned by the manager's image pool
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

  // Tier of the image now: its cache block's state, cbsStored (no tier) without one.
  TnxCacheBlockState CurrentTier() const { return boCacheBlock ? boCacheBlock->cbState : cbsStored; }
  // Releases this object's memory for an eviction pass (aForce: the pass is forced). Called
  // under the cache lock; never waits and never writes to a file.
  virtual TnxEvictResult CheckedEvict(bool aForce) = 0;
  // Accounts the object after its image appeared, moved or disappeared, or (aCountIt) after a
  // fetch that found the image present: moves it to the tail of the used list of its tier and
  // queue, shifts the targets on a promotion and counts hits and evictions. Under the cache
  // lock.
  void UpdateBlockList(bool aCountIt);

protected:
  TnxBlockObject() = default;
};

// The committed image of one file block.
class TnxReadOnlyBlock : public TnxBlockObject {
public:
  TnxReadOnlyBlock() = default;

  // Image pointer while loaded (mapped), else null.
  uint8_t* Image() const { return boCacheBlock ? boCacheBlock->cbBlock : nullptr; }
  // Drops one reference (interlocked); the release half of every fetch.
  void Release() { robRefCount.fetch_sub(1, std::memory_order_acq_rel); }
  // Drops the image when nothing holds, loads or waits for it (erThis; the object is freed
  // too, so the caller must not touch it afterwards), else erNone.
  TnxEvictResult CheckedEvict(bool aForce) override;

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

  // Cache memory limit in megabytes, as resolved by SetMaxRAM (a new manager has 10).
  int32_t MaxRAM() const { return bmMaxRAM; }
  // Sets the limit from aMegabytes with the machine's physical memory and the process's
  // address space (nxComputeCacheLimit) and recomputes the targets of the mapped tier. Images
  // above the new limit are dropped by the next eviction pass.
  void SetMaxRAM(int32_t aMegabytes);

  // One eviction pass over both tiers (forced tiers ignore the failure mark and the time
  // budget, and under a memory emergency drop every image they can). Normally run by the
  // manager itself after every fetch and before every new block object.
  void bmRemoveExcessBlocks(bool aForceMapped, bool aForceAllocated);

  // Where the eviction policy gets its time (milliseconds, wrapping) and its memory emergency
  // signal; tests replace them. Defaults: the system's millisecond tick and nx::platform::CurrentMemoryPressure,
  // asked at most every kPressureProbeMs.
  void SetTickSource(std::function<uint32_t()> aTicks);
  void SetMemoryProbe(std::function<nx::platform::MemoryPressure()> aProbe);
  static constexpr uint32_t kPressureProbeMs = 100;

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
  // Bytes of the images held by block objects (not counting the free-image pool).
  uint64_t CachedImageBytes();
  // Bytes of free images kept for reuse.
  uint64_t PooledImageBytes();
  // Accounting of one tier and queue (queue 0 recently used, 1 frequently used), in 4 KB pages.
  struct QueueState {
    uint64_t targetPages = 0;
    uint64_t usedPages = 0;
    uint64_t trackedPages = 0;
  };
  QueueState Queue(TnxCacheBlockState aTier, int aQueue);
  // Block numbers of aFile's blocks in the used list of aTier and aQueue, least recent first.
  std::vector<TnxBlockNumber> UsedOrder(const TnxBaseFile& aFile, TnxCacheBlockState aTier, int aQueue);
  // The tick of the last pass over aTier that could not bring it within its limit (0 = none).
  uint32_t LastCheckFailed(TnxCacheBlockState aTier);
  // Eviction statistics (images moved down or dropped) and hit statistics (every fetch that
  // maps an image, first loads included).
  int64_t EvictedImages();
  int64_t CacheHits();

private:
  friend class TnxBlockObject;
  friend class TnxReadOnlyBlock;

  TnxReadOnlyBlock* FindBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) const;
  TnxReadOnlyBlock* CreateBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber);
  void UnlinkAndFree(TnxReadOnlyBlock* aBlock);
  void CacheBlockNeeded(TnxReadOnlyBlock* aBlock, std::unique_lock<std::mutex>& aLock);
  // The block object of aBlockNumber, created and loaded when needed, with one more reference.
  TnxReadOnlyBlock* Block(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber, std::unique_lock<std::mutex>& aLock);
  // Unlinks aObject from the used list of aTier (its boBlockState) / from a tracked list.
  void UnlinkUsed(TnxBlockObject* aObject);
  void AppendUsed(TnxBlockObject* aObject, TnxCacheBlockState aTier, int aQueue);
  void StartTracking(TnxBlockObject* aObject, TnxCacheBlockState aTier, int aQueue);
  void StopTracking(TnxBlockObject* aObject, TnxCacheBlockState aTier);
  // Takes aObject out of every cache list before it is freed.
  void ForgetObject(TnxBlockObject* aObject);
  // The eviction pass of one tier (lock held); aPassStart is the pass's first tick, which also
  // stands for "now" until the pass starts evicting (a pass that only checks takes no longer
  // than a clock tick, and the clock is read once for it).
  void HandleTier(TnxCacheBlockState aTier, bool aForce, uint32_t aPassStart);
  bool TierOverLimit(TnxCacheBlockState aTier, int& aChecks);
  bool Emergency(TnxCacheBlockState aTier) const;
  void TrimTracked(TnxCacheBlockState aTier);
  // Runs the pass with the forces of the current memory emergency (lock held).
  void RemoveExcessBlocks();
  void RemoveExcessBlocksLocked(bool aForceMapped, bool aForceAllocated, uint32_t aPassStart);
  uint32_t Tick() const;
  // The memory signal, asked again when aFresh or when the last answer is kPressureProbeMs old
  // at aNow.
  nx::platform::MemoryPressure Pressure(bool aFresh, uint32_t aNow);
  // Gives aObject's image back to the pool and accounts the object without it.
  void DropImage(TnxBlockObject* aObject);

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

  std::function<uint32_t()> bmTicks;
  std::function<nx::platform::MemoryPressure()> bmProbe;
  nx::platform::MemoryPressure bmPressure;
  uint32_t bmPressureTick = 0;
  bool bmPressureKnown = false;
  uint64_t bmImageBytes = 0;
  // Image memory; up to kKeepFreeImageBytes of free images stay for reuse.
  static constexpr uint64_t kKeepFreeImageBytes = uint64_t{8} << 20;
  TnxImagePool bmImages{kKeepFreeImageBytes};

  TnxLSN bmCurrentLSN = 0;
  std::atomic<int64_t> bmBlocksRead{0};
  std::atomic<int64_t> bmBlocksWritten{0};
};

}  // namespace nx::storage

#include "engine/storage/nxsrBlockAccess.h"
