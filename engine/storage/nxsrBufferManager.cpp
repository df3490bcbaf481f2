/*
 * Keeps file blocks in memory, finds them by number, loads them on a miss and drops old
 * unreferenced ones when page targets are passed or memory is short. GetBlock and AddFile both go
 * through Block, which searches the file's index, waits for a load in progress or starts one, and
 * takes a reference. On the way UpdateBlockList puts the block at the young end of a queue, while
 * HandleTier evicts from the old end. One mutex guards the lists, counts and index, and is given
 * up around file reads. AddFile has to succeed before GetBlock accepts a file.
 */
#include "engine/storage/nxsrBufferManager.h"

#include <algorithm>
#include <utility>

#include "platform/tick_count.h"

namespace nx::storage {

using nx::errors::EnxFileHeaderAccessException;
using nx::errors::EnxServerException;
using nx::errors::nxFormat;

namespace {

void FreeContainers(TnxBaseFile& aFile) {
  // Containers of all three levels hang on one list per file, so the index goes without a walk
  // down the tree. The blocks it points to are not freed here.
  TnxBlockContainer* container = aFile.fiBlockContainerList;
  while (container) {
    TnxBlockContainer* next = container->bcNext;
    delete container;
    container = next;
  }
  aFile.fiBlockContainerList = nullptr;
  aFile.fiBlocks.fill(nullptr);
}

TnxBlockContainer* NewContainer(TnxBaseFile& aFile) {
  auto* container = new TnxBlockContainer;
  container->bcNext = aFile.fiBlockContainerList;
  if (container->bcNext) container->bcNext->bcPrev = container;
  aFile.fiBlockContainerList = container;
  return container;
}

void DeleteContainer(TnxBaseFile& aFile, TnxBlockContainer* aContainer) {
  if (aContainer->bcPrev)
    aContainer->bcPrev->bcNext = aContainer->bcNext;
  else
    aFile.fiBlockContainerList = aContainer->bcNext;
  if (aContainer->bcNext) aContainer->bcNext->bcPrev = aContainer->bcPrev;
  delete aContainer;
}

// The three index positions below the root for block aBlockNumber.
struct IndexPath {
  // One byte of the block number picks the slot at each level: block 0x01020304 gives root 1,
  // level1 2, level2 3 and level3 4.
  unsigned root, level1, level2, level3;
  explicit IndexPath(TnxBlockNumber n)
      : root(n >> 24), level1((n >> 16) & 255), level2((n >> 8) & 255), level3(n & 255) {}
};

void IndexInsert(TnxBaseFile& aFile, TnxReadOnlyBlock* aBlock) {
  const IndexPath path(aBlock->robBlockNum);
  TnxBlockContainer*& first = aFile.fiBlocks[path.root];
  if (!first) first = NewContainer(aFile);
  // The slots are void pointers, seen here as container pointers by reference, so that assigning
  // to second or third also fills the parent's slot.
  auto*& second = reinterpret_cast<TnxBlockContainer*&>(first->bcBlocks[path.level1]);
  if (!second) {
    second = NewContainer(aFile);
    ++first->bcCount;
  }
  auto*& third = reinterpret_cast<TnxBlockContainer*&>(second->bcBlocks[path.level2]);
  if (!third) {
    third = NewContainer(aFile);
    ++second->bcCount;
  }
  void*& slot = third->bcBlocks[path.level3];
  // bcCount is the number of filled slots, on which IndexRemove relies to find empty containers;
  // replacing an occupied slot must not raise it.
  if (!slot) ++third->bcCount;
  slot = aBlock;
}

void IndexRemove(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  const IndexPath path(aBlockNumber);
  TnxBlockContainer* first = aFile.fiBlocks[path.root];
  if (!first) return;
  auto* second = static_cast<TnxBlockContainer*>(first->bcBlocks[path.level1]);
  if (!second) return;
  auto* third = static_cast<TnxBlockContainer*>(second->bcBlocks[path.level2]);
  if (!third || !third->bcBlocks[path.level3]) return;
  third->bcBlocks[path.level3] = nullptr;
  // A container that still has entries ends the climb. Removing 0x00010203 while 0x00010204 is
  // indexed lowers the third container's count from 2 to 1 and stops; if it were the file's sole
  // indexed block, all three containers would go.
  if (--third->bcCount > 0) return;
  DeleteContainer(aFile, third);
  second->bcBlocks[path.level2] = nullptr;
  if (--second->bcCount > 0) return;
  DeleteContainer(aFile, second);
  first->bcBlocks[path.level1] = nullptr;
  if (--first->bcCount > 0) return;
  DeleteContainer(aFile, first);
  aFile.fiBlocks[path.root] = nullptr;
}

constexpr uint8_t TierBit(TnxCacheBlockState aTier) { return static_cast<uint8_t>(1u << aTier); }

// Stops at 0xFFFFFFFF instead of wrapping to 0, which would make a much used block look new;
// UpdateBlockList also tests for that top value.
uint32_t SaturatingIncrement(uint32_t aValue) { return aValue == 0xFFFFFFFF ? aValue : aValue + 1; }

// The tiers that hold images and lists: every state above cbsStored.
constexpr TnxCacheBlockState kTiers[] = {cbsMapped, cbsAllocated};

}  // namespace

TnxCacheLimit nxComputeCacheLimit(int32_t aMegabytes, int64_t aPhysicalMegabytes, int64_t aAddressSpaceMegabytes) {
  // A physical size of 0 sets no bound. With 1000 MB requested and 512 MB physical the limit
  // becomes 512 * 8 / 10 = 409, provided kMaxMappedMegabytes is not lower.
  int64_t limit = std::min<int64_t>(aMegabytes, kMaxMappedMegabytes);
  if (aPhysicalMegabytes > 0) limit = std::min(limit, aPhysicalMegabytes * 8 / 10);
  const int64_t mappedShare =
      std::clamp(aAddressSpaceMegabytes - kAddressSpaceReserveMegabytes, kMinMappedMegabytes, kMaxMappedMegabytes);
  const int64_t mapped = std::max<int64_t>(0, std::min(limit, mappedShare));
  TnxCacheLimit result;
  result.maxRAM = static_cast<int32_t>(limit);
  // Each of the two queues gets half: together they hold the mapped share.
  result.mappedQueuePages = static_cast<uint64_t>(mapped) * kPagesPerMegabyte / 2;
  return result;
}

// --- accounting ------------------------------------------------------------------------------

void TnxBlockObject::UpdateBlockList(bool aCountIt) {
  // boBlockState and boBlockFreqUse say where the object is linked now, CurrentTier where it
  // belongs. The two fields are overwritten last, because unlinking and the page counts need the
  // old position.
  TnxBufferManager& bm = *boBufferManager;
  const TnxCacheBlockState tier = CurrentTier();
  const TnxCacheBlockState oldTier = boBlockState;
  const bool oldFreq = boBlockFreqUse;
  const bool inOldList = oldTier != cbsStored;
  // Read before this call counts its own hit, so a block moves to queue 1 on the next update after
  // its count has reached kFrequentHits.
  const uint32_t hits = boBlockCacheHit[tier];
  const bool freq = hits >= kFrequentHits;
  const int queue = freq ? 1 : 0;
  const uint32_t weight = nxBlockSizeWeight[boBlockSize];

  // An object already youngest in the right queue is left alone and no hit is counted, so fetching
  // one block repeatedly, with no other joining that queue in between, does not raise its count.
  if (tier != cbsStored && inOldList && oldTier == tier && oldFreq == freq &&
      bm.bmBlockList[tier][queue].usedTail == this)
    return;
  if (inOldList) bm.UnlinkUsed(this);
  // Used and tracked lists of a tier share one pair of links, so the object must leave the tracked
  // list before AppendUsed reuses them.
  if (tier != cbsStored && (boBlockTracked & TierBit(tier))) bm.StopTracking(this, tier);
  if (oldTier != tier || oldFreq != freq) {
    if (inOldList) bm.bmBlockListCount[oldTier][oldFreq ? 1 : 0].usedPages -= weight;
    if (tier != cbsStored) bm.bmBlockListCount[tier][queue].usedPages += weight;
  }

  if (aCountIt) {
    const int bulk = boWasBulkLoaded != wblNo ? 1 : 0;
    if (tier > oldTier) {
      // A promotion: the targets of the new tier drift towards the queue that gained.
      auto& targets = bm.bmMaxPages[tier];
      // What one target loses the other gains, so the tier's total, which TierOverLimit compares,
      // stays the same while the split between the queues shifts.
      if (hits == 0xFFFFFFFF) {
        const uint64_t moved = targets[0] / kTargetDriftDivisor;
        targets[0] -= moved;
        targets[1] += moved;
      } else {
        const uint64_t moved = targets[1] / kTargetDriftDivisor;
        targets[1] -= moved;
        targets[0] += moved;
      }
    } else if (tier < oldTier) {
      boBlockCacheEvict[oldTier] = SaturatingIncrement(boBlockCacheEvict[oldTier]);
      if (boWasBulkLoaded != wblYesTrigger) ++bm.bmBlockCacheEvict[oldTier][oldFreq ? 1 : 0][bulk];
      boWasBulkLoaded = wblNo;
    }
    if (tier == cbsMapped) {
      // A load from cbsStored comes through here too: the object's count goes under cbsStored, the
      // manager's under cbsMapped, so CacheHits includes such loads.
      boBlockCacheHit[oldTier] = SaturatingIncrement(boBlockCacheHit[oldTier]);
      if (boWasBulkLoaded != wblYesTrigger) ++bm.bmBlockCacheHit[tier][queue][bulk];
      boWasBulkLoaded = wblNo;
    }
    if (tier < oldTier && boBlockCacheHit[oldTier] >= 1)
      bm.StartTracking(this, oldTier, boBlockCacheHit[oldTier] == 0xFFFFFFFF ? 1 : 0);
  }

  if (tier != cbsStored) bm.AppendUsed(this, tier, queue);
  boBlockState = tier;
  boBlockFreqUse = freq;
}

void TnxBufferManager::UnlinkUsed(TnxBlockObject* aObject) {
  // Finds the list from the recorded state and queue, so it must run before those fields change. A
  // missing neighbour means the object was head or tail. Page counts are left to the caller.
  const TnxCacheBlockState tier = aObject->boBlockState;
  QueueLists& lists = bmBlockList[tier][aObject->boBlockFreqUse ? 1 : 0];
  TnxBlockObject* prev = aObject->boBlockPrev[tier];
  TnxBlockObject* next = aObject->boBlockNext[tier];
  (prev ? prev->boBlockNext[tier] : lists.usedHead) = next;
  (next ? next->boBlockPrev[tier] : lists.usedTail) = prev;
  aObject->boBlockPrev[tier] = aObject->boBlockNext[tier] = nullptr;
}

void TnxBufferManager::AppendUsed(TnxBlockObject* aObject, TnxCacheBlockState aTier, int aQueue) {
  QueueLists& lists = bmBlockList[aTier][aQueue];
  aObject->boBlockNext[aTier] = nullptr;
  aObject->boBlockPrev[aTier] = lists.usedTail;
  (lists.usedTail ? lists.usedTail->boBlockNext[aTier] : lists.usedHead) = aObject;
  lists.usedTail = aObject;
}

// A tracked object sits in the tracked list of a tier it left, so its link pair of that tier is
// free; the queue is found by looking which tracked list holds it.
void TnxBufferManager::StartTracking(TnxBlockObject* aObject, TnxCacheBlockState aTier, int aQueue) {
  QueueLists& lists = bmBlockList[aTier][aQueue];
  aObject->boBlockNext[aTier] = nullptr;
  aObject->boBlockPrev[aTier] = lists.trackedTail;
  (lists.trackedTail ? lists.trackedTail->boBlockNext[aTier] : lists.trackedHead) = aObject;
  lists.trackedTail = aObject;
  bmBlockListCount[aTier][aQueue].trackedPages += nxBlockSizeWeight[aObject->boBlockSize];
  aObject->boBlockTracked |= TierBit(aTier);
}

void TnxBufferManager::StopTracking(TnxBlockObject* aObject, TnxCacheBlockState aTier) {
  // Only the frequent queue is searched; an object not found there is taken to be in queue 0, so
  // the caller must have checked the tracking bit first.
  int queue = 0;
  for (TnxBlockObject* at = bmBlockList[aTier][1].trackedHead; at; at = at->boBlockNext[aTier])
    if (at == aObject) {
      queue = 1;
      break;
    }
  QueueLists& lists = bmBlockList[aTier][queue];
  TnxBlockObject* prev = aObject->boBlockPrev[aTier];
  TnxBlockObject* next = aObject->boBlockNext[aTier];
  (prev ? prev->boBlockNext[aTier] : lists.trackedHead) = next;
  (next ? next->boBlockPrev[aTier] : lists.trackedTail) = prev;
  aObject->boBlockPrev[aTier] = aObject->boBlockNext[aTier] = nullptr;
  bmBlockListCount[aTier][queue].trackedPages -= nxBlockSizeWeight[aObject->boBlockSize];
  aObject->boBlockTracked &= static_cast<uint8_t>(~TierBit(aTier));
}

void TnxBufferManager::ForgetObject(TnxBlockObject* aObject) {
  // Takes the object out of the accounting without recording an eviction. A second call finds no
  // state, tracking bits or image and changes nothing, which matters after a failed load, where
  // CacheBlockNeeded and UnlinkAndFree both call it.
  if (aObject->boBlockState != cbsStored) {
    UnlinkUsed(aObject);
    bmBlockListCount[aObject->boBlockState][aObject->boBlockFreqUse ? 1 : 0].usedPages -=
        nxBlockSizeWeight[aObject->boBlockSize];
    aObject->boBlockState = cbsStored;
  }
  for (TnxCacheBlockState tier : kTiers)
    if (aObject->boBlockTracked & TierBit(tier)) StopTracking(aObject, tier);
  if (aObject->boCacheBlock && aObject->boCacheBlock->cbBlock) {
    bmImageBytes -= nxBlockSizeBytes[aObject->boCacheBlock->cbSize];
    bmImages.Release(aObject->boCacheBlock->cbBlock, aObject->boCacheBlock->cbSize);
  }
  aObject->boCacheBlock.reset();
}

void TnxBufferManager::DropImage(TnxBlockObject* aObject) {
  TnxCacheBlock& cache = *aObject->boCacheBlock;
  bmImageBytes -= nxBlockSizeBytes[cache.cbSize];
  bmImages.Release(cache.cbBlock, cache.cbSize);
  aObject->boCacheBlock.reset();
  aObject->UpdateBlockList(true);
}

// --- eviction ----------------------------------------------------------------------------------

TnxEvictResult TnxReadOnlyBlock::CheckedEvict(bool aForce) {
  // Runs under the manager's lock. A referenced, loading or awaited block stays, since other
  // threads still use its image or wait for it.
  if (robRefCount.load(std::memory_order_acquire) > 0 || robLoading || robWaiting) return erNone;
  // Block 0 stays with its file while the file is registered.
  if (robBlockNum == 0 || robUnwritten || !boCacheBlock) return erNone;
  if (robFile->fiAttributes & (1u << nxfaTemporary)) return erNone;  // no temporary storage here
  TnxBufferManager& bm = *boBufferManager;
  const TnxCacheBlockState tier = CurrentTier();
  const bool drop = tier == cbsAllocated || (tier == cbsMapped && !bm.bmUseAllocated) ||
                    (aForce && bm.bmPressure.physicalShort);
  if (!drop) return erNone;  // unmapping needs an allocated tier, which this system lacks
  // DropImage records the eviction, then UnlinkAndFree deletes this object; nothing may touch a
  // member after that.
  bm.DropImage(this);
  bm.UnlinkAndFree(this);
  return erThis;
}

uint32_t TnxBufferManager::Tick() const {
  // The 32-bit count wraps after about 49.7 days, but unsigned differences stay right: from
  // 0xFFFFFFF0 to 0x10 gives 32 ms.
  uint32_t tick;
  if (bmTicks)
    tick = bmTicks();
  else
    tick = static_cast<uint32_t>(nx::platform::TickCount64());
  return tick == 0 ? 1 : tick;  // 0 means "never" in the failure and emergency marks
}

nx::platform::MemoryPressure TnxBufferManager::Pressure(bool aFresh, uint32_t aNow) {
  if (aFresh || !bmPressureKnown || aNow - bmPressureTick >= kPressureProbeMs) {
    bmPressure = bmProbe ? bmProbe() : nx::platform::CurrentMemoryPressure();
    bmPressureTick = aNow;
    bmPressureKnown = true;
  }
  return bmPressure;
}

void TnxBufferManager::SetTickSource(std::function<uint32_t()> aTicks) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  bmTicks = std::move(aTicks);
  bmPressureKnown = false;
}

void TnxBufferManager::SetMemoryProbe(std::function<nx::platform::MemoryPressure()> aProbe) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  // The probe and the tick source are both run with bmPadlock held, so neither may call back into
  // the manager's locking methods.
  bmProbe = std::move(aProbe);
  bmPressureKnown = false;
}

bool TnxBufferManager::Emergency(TnxCacheBlockState aTier) const {
  return (aTier == cbsMapped && bmPressure.addressSpaceShort) || bmPressure.physicalShort;
}

bool TnxBufferManager::TierOverLimit(TnxCacheBlockState aTier, int& aChecks) {
  if (Emergency(aTier)) {
    // Every 64th check under an emergency gives free memory back and asks again.
    if (++aChecks % 64 == 0) {
      bmImages.Trim();
      nx::platform::ReleaseFreeMemory();
      Pressure(true, Tick());
    }
    if (Emergency(aTier)) return true;
  }
  const auto& counts = bmBlockListCount[aTier];
  const auto& targets = bmMaxPages[aTier];
  // The sums are compared, not the queues: with targets of 500 each, use of 700 and 200 pages is
  // within the limit.
  return counts[0].usedPages + counts[1].usedPages > targets[0] + targets[1];
}

void TnxBufferManager::HandleTier(TnxCacheBlockState aTier, bool aForce, uint32_t aPassStart) {
  uint32_t& failed = bmLastCheckFailed[aTier];
  // After a pass that could evict nothing, unforced passes pause, so that a cache full of
  // referenced blocks is not searched on every fetch.
  if (!aForce && failed != 0 && Tick() - failed <= kFailedPassPauseMs) return;
  int checks = 0;
  if (!TierOverLimit(aTier, checks)) {
    const uint32_t now = aPassStart;
    const auto& counts = bmBlockListCount[aTier];
    if (bmUseAllocated && !bmCacheIsCold && aTier == bmCacheIsColdCheckState && !Emergency(aTier) &&
        (bmChunkEmergency == 0 || now - bmChunkEmergency >= 5000) &&
        (bmPhysicalEmergency == 0 || now - bmPhysicalEmergency >= 5000) &&
        counts[0].usedPages + counts[1].usedPages < bmMaxPages[aTier][0] + bmMaxPages[aTier][1])
      bmCacheIsCold = true;
    return;
  }
  if (bmUseAllocated && aTier == bmCacheIsColdCheckState) bmCacheIsCold = false;
  for (;;) {
    failed = Tick();
    bool evicted = false;
    for (int queue = 0; queue < kCacheQueues; ++queue) {
      // With targets of 500 each and use of 700 and 400 one-page blocks, and no emergency, the
      // walk drops the oldest of queue 0 until it holds 600: the sum is then 1000 and the pass
      // ends, though queue 0 is still above its own target.
      TnxBlockObject* object = bmBlockList[aTier][queue].usedHead;
      while (object && (bmBlockListCount[aTier][queue].usedPages > bmMaxPages[aTier][queue] || Emergency(aTier))) {
        // Read before CheckedEvict, which can delete the object and its links.
        TnxBlockObject* next = object->boBlockNext[aTier];
        switch (object->CheckedEvict(aForce)) {  // may free object
          case erNone:
            break;
          case erThis:
            failed = 0;
            evicted = true;
            if (!aForce && Tick() - aPassStart > kPassBudgetMs) return;
            if (!TierOverLimit(aTier, checks)) return;
            break;
          case erMany:
            failed = 0;
            if (!aForce) return;
            // More than this object may have gone, next included, so the saved pointer cannot be
            // followed.
            next = nullptr;  // a forced pass goes on with the next queue
            break;
        }
        object = next;
      }
    }
    // A round that evicted something is repeated from the heads while the tier is still over its
    // limit; one without success ends the pass and leaves its failure mark set.
    if (!evicted || failed != 0 || !TierOverLimit(aTier, checks)) return;
  }
}

void TnxBufferManager::TrimTracked(TnxCacheBlockState aTier) {
  for (int queue = 0; queue < kCacheQueues; ++queue) {
    QueueLists& lists = bmBlockList[aTier][queue];
    // Tracked pages of one queue are bounded by the target of the other: with targets of 600 and
    // 400, queue 0 may remember 400 pages and queue 1 600. The oldest are forgotten first.
    while (lists.trackedHead && bmBlockListCount[aTier][queue].trackedPages > bmMaxPages[aTier][1 - queue]) {
      TnxBlockObject* object = lists.trackedHead;
      StopTracking(object, aTier);
      object->boBlockCacheHit[aTier] = 0;
    }
  }
}

void TnxBufferManager::RemoveExcessBlocksLocked(bool aForceMapped, bool aForceAllocated, uint32_t aPassStart) {
  // The caller holds the lock. A forced call takes a fresh reading, since acting on an outdated
  // shortage would throw away images needlessly.
  const nx::platform::MemoryPressure pressure = Pressure(aForceMapped || aForceAllocated, aPassStart);
  if (aForceMapped && pressure.addressSpaceShort) bmChunkEmergency = aPassStart;
  if (aForceAllocated && pressure.physicalShort) bmPhysicalEmergency = aPassStart;
  // Physical memory is sought in the allocated tier first; if the shortage lasts, the mapped tier
  // is forced as well, and if it is over, the allocated tier falls back to an ordinary pass.
  if (aForceAllocated && pressure.physicalShort) {
    HandleTier(cbsAllocated, true, aPassStart);
    if (Pressure(true, Tick()).physicalShort)
      aForceMapped = true;
    else
      aForceAllocated = false;
  }
  HandleTier(cbsMapped, aForceMapped, aPassStart);
  if (bmUseAllocated) HandleTier(cbsAllocated, aForceAllocated, aPassStart);
  for (TnxCacheBlockState tier : kTiers) TrimTracked(tier);
}

void TnxBufferManager::RemoveExcessBlocks() {
  // For callers that already hold bmPadlock; bmRemoveExcessBlocks takes the lock itself and must
  // not be called there.
  const uint32_t start = Tick();
  const nx::platform::MemoryPressure pressure = Pressure(false, start);
  RemoveExcessBlocksLocked(pressure.addressSpaceShort, pressure.physicalShort, start);
}

void TnxBufferManager::bmRemoveExcessBlocks(bool aForceMapped, bool aForceAllocated) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  RemoveExcessBlocksLocked(aForceMapped, aForceAllocated, Tick());
}

// --- the manager ------------------------------------------------------------------------------

TnxBufferManager::TnxBufferManager(std::string aTempDir) : bmTempDir(std::move(aTempDir)) {
  SetMaxRAM(10);
}

TnxBufferManager::~TnxBufferManager() {
  // Files still registered lose their cache bookkeeping here, so that they do not reach back.
  while (TnxReadOnlyBlock* block = bmInUseListHead) {
    // The first block met of a file detaches the whole file, and its later blocks find nothing
    // left to clear. No lock is taken and references are not checked, so the manager must be idle,
    // and the files must still exist.
    TnxBaseFile* file = block->robFile;
    if (file->fiRegistered || file->fiBlockListHead) {
      FreeContainers(*file);
      file->fiRegistered = false;
    }
    bmInUseListHead = block->robInUseNext;
    file->fiBlockListHead = file->fiBlockListTail = nullptr;
    file->fiBlockZero = nullptr;
    ForgetObject(block);
    delete block;
  }
}

void TnxBufferManager::SetMaxRAM(int32_t aMegabytes) {
  const auto physical = nx::platform::TotalPhysicalMemory();
  const TnxCacheLimit limit =
      nxComputeCacheLimit(aMegabytes, physical ? static_cast<int64_t>(*physical >> 20) : 0,
                          static_cast<int64_t>(nx::platform::TotalAddressSpace() >> 20));
  std::lock_guard<std::mutex> lock(bmPadlock);
  bmMaxRAM = limit.maxRAM;
  // Resets both queues to equal shares, undoing any drift. Nothing is evicted here; a lower limit
  // takes effect with the next pass.
  bmMaxPages[cbsMapped] = {limit.mappedQueuePages, limit.mappedQueuePages};
  bmMaxPages[cbsAllocated] = {0, 0};
  bmUseAllocated = false;
  bmCacheIsColdCheckState = cbsMapped;
}

uint64_t TnxBufferManager::CachedImageBytes() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return bmImageBytes;
}

uint64_t TnxBufferManager::PooledImageBytes() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return bmImages.FreeBytes();
}

TnxBufferManager::QueueState TnxBufferManager::Queue(TnxCacheBlockState aTier, int aQueue) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return {bmMaxPages[aTier][aQueue], bmBlockListCount[aTier][aQueue].usedPages,
          bmBlockListCount[aTier][aQueue].trackedPages};
}

std::vector<TnxBlockNumber> TnxBufferManager::UsedOrder(const TnxBaseFile& aFile, TnxCacheBlockState aTier,
                                                        int aQueue) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  std::vector<TnxBlockNumber> order;
  for (TnxBlockObject* at = bmBlockList[aTier][aQueue].usedHead; at; at = at->boBlockNext[aTier])
    if (auto* block = dynamic_cast<TnxReadOnlyBlock*>(at); block && block->robFile == &aFile)
      order.push_back(block->robBlockNum);
  return order;
}

uint32_t TnxBufferManager::LastCheckFailed(TnxCacheBlockState aTier) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return bmLastCheckFailed[aTier];
}

int64_t TnxBufferManager::EvictedImages() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  int64_t total = 0;
  for (const auto& tier : bmBlockCacheEvict)
    for (const auto& queue : tier) total += queue[0] + queue[1];
  return total;
}

int64_t TnxBufferManager::CacheHits() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  int64_t total = 0;
  for (const auto& tier : bmBlockCacheHit)
    for (const auto& queue : tier) total += queue[0] + queue[1];
  return total;
}

TnxLSN TnxBufferManager::GetCurrentLSN() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return bmCurrentLSN;
}

void TnxBufferManager::SetNextLSN(TnxLSN aLSN) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  bmCurrentLSN = std::max(bmCurrentLSN, aLSN);
}

size_t TnxBufferManager::CachedBlockCount() {
  std::lock_guard<std::mutex> lock(bmPadlock);
  return bmInUseCount;
}

TnxReadOnlyBlock* TnxBufferManager::FindBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) const {
  // Block 0 has its own pointer and is not in the index. A block that is still loading is returned
  // as well, so Block has to check for that.
  if (aBlockNumber == 0) return aFile.fiBlockZero;
  const IndexPath path(aBlockNumber);
  const TnxBlockContainer* first = aFile.fiBlocks[path.root];
  if (!first) return nullptr;
  const auto* second = static_cast<const TnxBlockContainer*>(first->bcBlocks[path.level1]);
  if (!second) return nullptr;
  const auto* third = static_cast<const TnxBlockContainer*>(second->bcBlocks[path.level2]);
  if (!third) return nullptr;
  return static_cast<TnxReadOnlyBlock*>(third->bcBlocks[path.level3]);
}

TnxReadOnlyBlock* TnxBufferManager::CreateBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  // The number must not be cached yet, because IndexInsert would replace the other block's slot.
  // The new object has no image and is in no queue until CacheBlockNeeded runs.
  auto* block = new TnxReadOnlyBlock;
  block->boBufferManager = this;
  block->boBlockSize = aFile.fiBlockSize;
  block->robFile = &aFile;
  block->robBlockNum = aBlockNumber;

  block->robInUsePrev = bmInUseListTail;
  if (bmInUseListTail)
    bmInUseListTail->robInUseNext = block;
  else
    bmInUseListHead = block;
  bmInUseListTail = block;
  ++bmInUseCount;

  block->robFilePrev = aFile.fiBlockListTail;
  if (aFile.fiBlockListTail)
    aFile.fiBlockListTail->robFileNext = block;
  else
    aFile.fiBlockListHead = block;
  aFile.fiBlockListTail = block;

  if (aBlockNumber == 0)
    aFile.fiBlockZero = block;
  else
    IndexInsert(aFile, block);
  return block;
}

void TnxBufferManager::UnlinkAndFree(TnxReadOnlyBlock* aBlock) {
  // The block leaves the queues, index, file list and in-use list before it is deleted; a link
  // left behind would dangle.
  ForgetObject(aBlock);
  TnxBaseFile& file = *aBlock->robFile;
  if (aBlock->robBlockNum == 0)
    file.fiBlockZero = nullptr;
  else
    IndexRemove(file, aBlock->robBlockNum);

  if (aBlock->robFilePrev)
    aBlock->robFilePrev->robFileNext = aBlock->robFileNext;
  else
    file.fiBlockListHead = aBlock->robFileNext;
  if (aBlock->robFileNext)
    aBlock->robFileNext->robFilePrev = aBlock->robFilePrev;
  else
    file.fiBlockListTail = aBlock->robFilePrev;

  if (aBlock->robInUsePrev)
    aBlock->robInUsePrev->robInUseNext = aBlock->robInUseNext;
  else
    bmInUseListHead = aBlock->robInUseNext;
  if (aBlock->robInUseNext)
    aBlock->robInUseNext->robInUsePrev = aBlock->robInUsePrev;
  else
    bmInUseListTail = aBlock->robInUsePrev;
  --bmInUseCount;
  delete aBlock;
}

void TnxBufferManager::CacheBlockNeeded(TnxReadOnlyBlock* aBlock, std::unique_lock<std::mutex>& aLock) {
  // The lock is held on entry and again on return, also when the read throws.
  TnxBaseFile& file = *aBlock->robFile;
  auto cache = std::make_unique<TnxCacheBlock>();
  cache->cbSize = file.fiBlockSize;
  cache->cbState = cbsMapped;
  cache->cbBlock = bmImages.Acquire(file.fiBlockSize);
  bmImageBytes += file.BlockBytes();
  aBlock->boCacheBlock = std::move(cache);
  aBlock->UpdateBlockList(true);
  // Set before the lock is given up: it keeps CheckedEvict away and makes Block wait instead of
  // handing out a half-read image.
  aBlock->robLoading = true;

  aLock.unlock();
  try {
    file.ReadBlock(*aBlock);
  } catch (...) {
    aLock.lock();
    aBlock->robLoading = false;
    aBlock->robWaiting = false;
    // The image goes back but the block stays linked; Block and AddFile unlink it in their own
    // handlers. The lock is still held then, so woken threads look it up after it is gone.
    ForgetObject(aBlock);
    bmLoaded.notify_all();
    throw;
  }
  aLock.lock();
  aBlock->robLoading = false;
  if (aBlock->robWaiting) {
    aBlock->robWaiting = false;
    bmLoaded.notify_all();
  }
  aBlock->robLastLSN = BlockLSN(aBlock->Image());
}

TnxReadOnlyBlock* TnxBufferManager::Block(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber,
                                          std::unique_lock<std::mutex>& aLock) {
  TnxReadOnlyBlock* block = nullptr;
  // The lookup is repeated after each wait, since a failed load deletes the block and a wakeup can
  // be spurious.
  for (;;) {
    block = FindBlock(aFile, aBlockNumber);
    if (!block || !block->robLoading) break;
    block->robWaiting = true;
    bmLoaded.wait(aLock);
  }
  if (!block) {
    // Room is made before the new block exists. The lock is held throughout, so no other thread
    // can add the same number between lookup and creation.
    RemoveExcessBlocks();
    block = CreateBlock(aFile, aBlockNumber);
  } else if (block->Image()) {
    block->UpdateBlockList(true);
  }
  if (!block->Image()) {
    try {
      CacheBlockNeeded(block, aLock);
    } catch (...) {
      // Nobody holds a reference to an image that never loaded; threads waiting for it look
      // the block up again and find nothing.
      UnlinkAndFree(block);
      throw;
    }
  }
  // Taken before the lock is released; otherwise an eviction pass could free the block while the
  // caller gets its pointer.
  block->robRefCount.fetch_add(1, std::memory_order_acq_rel);
  return block;
}

FetchedBlock TnxBufferManager::GetBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  std::unique_lock<std::mutex> lock(bmPadlock);
  if (!aFile.fiRegistered)
    throw EnxServerException(0x2706, nxFormat("File is not registered with the buffer manager [%s]",
                                              aFile.fiName.c_str()));
  FetchedBlock fetched(Block(aFile, aBlockNumber, lock));
  RemoveExcessBlocks();
  return fetched;
}

TnxResult TnxBufferManager::AddFile(TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords,
                                    FetchedBlock& aBlock, bool& aIsReadOnly) {
  aIsReadOnly = false;
  aBlock.Release();
  std::unique_lock<std::mutex> lock(bmPadlock);
  TnxResult result = 0;
  // With block 0 cached the header is not read again, and only the passwords are tested. The code
  // 0x2A0B is turned into success with read-only access; TnxBlowfishRC4EncryptionEngine returns
  // either 0 or 0x271F.
  if (aFile.fiBlockZero) {
    if (aFile.fiEncryptionEngine) {
      result = aFile.fiEncryptionEngine->AuthenticatePassword(aPasswords);
      if (result == 0x2A0B) {
        aIsReadOnly = true;
        result = 0;
      }
    }
  } else {
    // The header is read directly from the file, without the cache lock.
    lock.unlock();
    result = aFile.ReadHeader(aPasswords, aIsReadOnly);
    lock.lock();
    // Must precede CreateBlock and CacheBlockNeeded, which size the image by fiBlockSize.
    if (result == 0 && !IsFileBlockSize(aFile.fiBlockSize))
      throw EnxFileHeaderAccessException(
          0x2708, nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt",
                           aFile.fiName.c_str()));
    // Tested again because another thread may have loaded the header block while the lock was
    // released.
    if (result == 0 && !aFile.fiBlockZero) {
      RemoveExcessBlocks();
      TnxReadOnlyBlock* block = CreateBlock(aFile, 0);
      try {
        CacheBlockNeeded(block, lock);
      } catch (...) {
        UnlinkAndFree(block);
        throw;
      }
    }
  }
  if (result != 0) return result;
  aFile.fiRegistered = true;
  TnxReadOnlyBlock* block = Block(aFile, 0, lock);
  bmCurrentLSN = std::max(bmCurrentLSN, BlockLSN(block->Image()));
  aBlock = FetchedBlock(block);
  RemoveExcessBlocks();
  return 0;
}

void TnxBufferManager::RemoveFile(TnxBaseFile& aFile) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  // Every block is checked before the first is touched, so a refused removal leaves the file's
  // cache as it was.
  for (TnxReadOnlyBlock* block = aFile.fiBlockListHead; block; block = block->robFileNext)
    if (block->robRefCount.load(std::memory_order_acquire) > 0 || block->robLoading)
      throw EnxServerException(0x3C8E, nxFormat("Object is currently in use [%s, block %u]",
                                                aFile.fiName.c_str(), block->robBlockNum));
  while (TnxReadOnlyBlock* block = aFile.fiBlockListHead) {
    // The index is not updated block by block, as FreeContainers discards it whole below.
    aFile.fiBlockListHead = block->robFileNext;
    ForgetObject(block);
    if (block->robInUsePrev)
      block->robInUsePrev->robInUseNext = block->robInUseNext;
    else
      bmInUseListHead = block->robInUseNext;
    if (block->robInUseNext)
      block->robInUseNext->robInUsePrev = block->robInUsePrev;
    else
      bmInUseListTail = block->robInUsePrev;
    --bmInUseCount;
    delete block;
  }
  aFile.fiBlockListTail = nullptr;
  aFile.fiBlockZero = nullptr;
  FreeContainers(aFile);
  aFile.fiRegistered = false;
}

}  // namespace nx::storage
