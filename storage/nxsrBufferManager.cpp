/*
 * Keeps one object per cached file block and hands out counted references to its image. GetBlock
 * and AddFile go through Block, which finds the object, waits while it is being read, or creates
 * and loads it. An object sits in three structures at once: the file's index (fiBlockZero for
 * block 0), the file's block list and the in-use list; outside the destructor they change under
 * bmPadlock. The lock is open during file reads and waits, so what was looked up before must be
 * checked again afterwards. GetBlock accepts a file only between AddFile and RemoveFile.
 */
#include "storage/nxsrBufferManager.h"

#include <algorithm>
#include <utility>

namespace nx::storage {

using nx::errors::EnxFileHeaderAccessException;
using nx::errors::EnxServerException;
using nx::errors::nxFormat;

namespace {

// Walks the flat container list instead of the tree, so it never follows a slot. The block objects
// and fiBlockZero are left to the caller, which may free the blocks before or after.
void FreeContainers(TnxBaseFile& aFile) {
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
  // The number is split into its four bytes, highest first: block 70000 is 0x00011170, giving root
  // 0, level1 1, level2 17 and level3 112.
  unsigned root, level1, level2, level3;
  explicit IndexPath(TnxBlockNumber n)
      : root(n >> 24), level1((n >> 16) & 255), level2((n >> 8) & 255), level3(n & 255) {}
};

void IndexInsert(TnxBaseFile& aFile, TnxReadOnlyBlock* aBlock) {
  const IndexPath path(aBlock->robBlockNum);
  TnxBlockContainer*& first = aFile.fiBlocks[path.root];
  if (!first) first = NewContainer(aFile);
  // The reference aliases the void* slot in the parent, so assigning a new container also links it
  // into the tree. bcCount must match the non-null slots, since IndexRemove frees a container when
  // its count reaches zero.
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
  if (!slot) ++third->bcCount;
  slot = aBlock;
}

// Clears the slot, then frees containers upwards until one still has entries. Each deletion goes
// with clearing the parent's slot, so no lookup can meet a freed container. A number that is not
// indexed returns before any count changes.
void IndexRemove(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  const IndexPath path(aBlockNumber);
  TnxBlockContainer* first = aFile.fiBlocks[path.root];
  if (!first) return;
  auto* second = static_cast<TnxBlockContainer*>(first->bcBlocks[path.level1]);
  if (!second) return;
  auto* third = static_cast<TnxBlockContainer*>(second->bcBlocks[path.level2]);
  if (!third || !third->bcBlocks[path.level3]) return;
  third->bcBlocks[path.level3] = nullptr;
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

}  // namespace

TnxBufferManager::TnxBufferManager(std::string aTempDir) : bmTempDir(std::move(aTempDir)) {}

TnxBufferManager::~TnxBufferManager() {
  // Files still registered lose their cache bookkeeping here, so that they do not reach back.
  while (TnxReadOnlyBlock* block = bmInUseListHead) {
    TnxBaseFile* file = block->robFile;
    // A file is detached at its first block in the in-use list; its later blocks find both fields
    // cleared and skip this. The file is dereferenced, so it must still exist.
    if (file->fiRegistered || file->fiBlockListHead) {
      FreeContainers(*file);
      file->fiRegistered = false;
    }
    bmInUseListHead = block->robInUseNext;
    file->fiBlockListHead = file->fiBlockListTail = nullptr;
    file->fiBlockZero = nullptr;
    delete block;
  }
}

void TnxBufferManager::SetMaxRAM(int32_t aMegabytes) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  bmMaxRAM = aMegabytes;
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

// Links the object into all three structures but gives it no image. The caller must keep the lock
// until CacheBlockNeeded has set robLoading, or another thread finding the object would start a
// second read.
TnxReadOnlyBlock* TnxBufferManager::CreateBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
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

// The caller holds the lock and must know that nobody references the block, since the count is not
// checked here.
void TnxBufferManager::UnlinkAndFree(TnxReadOnlyBlock* aBlock) {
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

// Entered with the lock held, and left with it held on return and on throw, though it is open
// during the read. The reference count may still be zero then, so robLoading is what keeps
// RemoveFile from freeing the block.
void TnxBufferManager::CacheBlockNeeded(TnxReadOnlyBlock* aBlock, std::unique_lock<std::mutex>& aLock) {
  TnxBaseFile& file = *aBlock->robFile;
  auto cache = std::make_unique<TnxCacheBlock>();
  cache->cbSize = file.fiBlockSize;
  cache->cbState = cbsMapped;
  cache->cbBlock = std::make_unique<uint8_t[]>(file.BlockBytes());
  // The buffer is attached before the read because ReadBlock receives only the block object.
  // Image() is therefore non-null during the load, and lookups must test robLoading before using
  // it.
  aBlock->boCacheBlock = std::move(cache);
  aBlock->boBlockState = cbsMapped;
  aBlock->robLoading = true;

  aLock.unlock();
  try {
    file.ReadBlock(*aBlock);
  } catch (...) {
    // Waiters are woken here but cannot run until the lock is released, by which time the caller
    // has unlinked and freed the block.
    aLock.lock();
    aBlock->robLoading = false;
    aBlock->robWaiting = false;
    aBlock->boCacheBlock.reset();
    aBlock->boBlockState = cbsStored;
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
  for (;;) {
    // The lookup repeats after each wake-up, since a failed load frees the object while this
    // thread sleeps and the old pointer would dangle.
    block = FindBlock(aFile, aBlockNumber);
    if (!block || !block->robLoading) break;
    block->robWaiting = true;
    bmLoaded.wait(aLock);
  }
  if (!block) block = CreateBlock(aFile, aBlockNumber);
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
  // Counting happens under the lock, so RemoveFile, which checks the counts under the same lock,
  // cannot miss a new reference.
  block->robRefCount.fetch_add(1, std::memory_order_acq_rel);
  return block;
}

FetchedBlock TnxBufferManager::GetBlock(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  std::unique_lock<std::mutex> lock(bmPadlock);
  if (!aFile.fiRegistered)
    throw EnxServerException(0x2706, nxFormat("File is not registered with the buffer manager [%s]",
                                              aFile.fiName.c_str()));
  return FetchedBlock(Block(aFile, aBlockNumber, lock));
}

TnxResult TnxBufferManager::AddFile(TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords,
                                    FetchedBlock& aBlock, bool& aIsReadOnly) {
  aIsReadOnly = false;
  aBlock.Release();
  std::unique_lock<std::mutex> lock(bmPadlock);
  TnxResult result = 0;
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
    // The size is checked before CreateBlock copies it and the image is allocated by it.
    if (result == 0 && !IsFileBlockSize(aFile.fiBlockSize))
      throw EnxFileHeaderAccessException(
          0x2708, nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt",
                           aFile.fiName.c_str()));
    // Another thread may have cached block 0 while the lock was open for the header read; testing
    // again avoids a second object for it.
    if (result == 0 && !aFile.fiBlockZero) {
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
  return 0;
}

void TnxBufferManager::RemoveFile(TnxBaseFile& aFile) {
  std::lock_guard<std::mutex> lock(bmPadlock);
  // All blocks are checked before the first is freed, so a refusal leaves the file intact. The
  // acquire load pairs with the decrement in Release, so a reader's last access to the image comes
  // before the delete.
  for (TnxReadOnlyBlock* block = aFile.fiBlockListHead; block; block = block->robFileNext)
    if (block->robRefCount.load(std::memory_order_acquire) > 0 || block->robLoading)
      throw EnxServerException(0x3C8E, nxFormat("Object is currently in use [%s, block %u]",
                                                aFile.fiName.c_str(), block->robBlockNum));
  // The index is dropped whole afterwards, so blocks are unlinked one by one only from the in-use
  // list, while the file's list is consumed from its head.
  while (TnxReadOnlyBlock* block = aFile.fiBlockListHead) {
    aFile.fiBlockListHead = block->robFileNext;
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
