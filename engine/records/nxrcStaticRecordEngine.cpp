/*
 * Reads records kept in equal-sized slots of doubly linked data blocks, where a bitmap in the
 * block tells which slots are taken. The constructor fixes the slot geometry and the place of the
 * header section, and the other methods rely on both. Single reads go through CheckSlot,
 * FetchDataBlock and the bitmap test in that order, while scans and position lookups go through
 * WalkChain, which starts from the block numbers in the header section. Inside a block NextUsed
 * and PrevUsed step from one taken slot to another. Record pointers lead into a fetched block, so
 * they are used only while its FetchedBlock is held.
 */
#include "engine/records/nxrcStaticRecordEngine.h"

#include <cstring>

#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::records {

using namespace static_layout;
using nx::errors::EnxStaticRecordEngineException;
using nx::errors::nxFormat;
using nx::storage::FetchedBlock;
using nx::storage::LoadU16;
using nx::storage::LoadU32;
using nx::storage::TnxBlockAccess;
using nx::storage::TnxBlockNumber;

TnxStaticRecordEngine::TnxStaticRecordEngine(int32_t aID, int32_t aTableVersion, TnxBlockAccess& aDataFile,
                                             TnxBlockAccess& aHeaderFile, const std::string& aSectionName,
                                             uint16_t aRecordLength, bool aFileIsV1)
    : TnxBaseRecordEngine(aID, aTableVersion, aDataFile, aRecordLength), headerFile_(&aHeaderFile),
      reFileIsV1(aFileIsV1) {
  // For 4096 usable bytes and 100-byte records, 4064 * 8 / 801 gives 40 slots and a 5-byte bitmap.
  // The stride starts as 4059 / 40 = 101 and is trimmed to 100, so slot 1 begins at 4096 - 4000 =
  // 96.
  geometry_ = ComputeGeometry(aDataFile.File().fiBlockSizeBytes, aRecordLength);
  // Zero slots also results from a record length of 0. Stopping here keeps the slot range
  // 1..reRecsPerBlock from being empty in the other methods.
  if (geometry_.RecsPerBlock == 0)
    throw EnxStaticRecordEngineException(record_codes::kRecordTooLarge, "Maximum record size has been exceeded");
  reRecsPerBlock = geometry_.RecsPerBlock;
  reInUseArraySize = geometry_.InUseArraySize;
  reRecordLength = geometry_.RecordLength;
  reFirstRecordOffset = geometry_.FirstRecordOffset;
  auto view = nx::storage::HeaderAccess(aHeaderFile);
  reHeaderSection = view->RegisterHeaderSection(aSectionName, kSectionSize);
}

void TnxStaticRecordEngine::Raise(nx::errors::TnxResult aCode, const char* aFormat, long long aValue) const {
  throw EnxStaticRecordEngineException(aCode, nxFormat(aFormat, breDataFile->File().fiName.c_str(), aValue));
}

// The section is loaded from the header block on each call and nothing is cached, so two calls may
// give different values. Callers that need a consistent count and chain start should use one
// returned Section.
TnxStaticRecordEngine::Section TnxStaticRecordEngine::ReadSection() const {
  auto view = nx::storage::HeaderAccess(*headerFile_);
  const uint8_t* at = view->Header() + reHeaderSection;
  Section s;
  s.RecordCount = LoadU32(at + kSecRecordCount);
  s.FirstBlock = LoadU32(at + kSecFirstBlock);
  s.LastBlock = LoadU32(at + kSecLastBlock);
  s.FreeCount = LoadU32(at + kSecFreeCount);
  s.FirstFreeBlock = LoadU32(at + kSecFirstFreeBlock);
  return s;
}

// The block is returned still held, so pointers into its data stay usable for as long as the
// caller keeps the result.
FetchedBlock TnxStaticRecordEngine::FetchDataBlock(TnxBlockNumber aBlock) const {
  if (!breDataFile->ValidBlock(aBlock))
    Raise(record_codes::kBlockOutOfFile,
          "Block number is either < 0, or >= number of blocks in file [%s, block %lld]", aBlock);
  // The block access checks first (a wrong block number or owner: 0x2302); a block whose stored
  // number is 0 passes it when no owner is checked, and the engine's own check answers for it.
  FetchedBlock block = breDataFile->GetBlock(aBlock, reFileIsV1 ? 0 : bseID);
  const uint8_t* data = block.Data();
  // Both tests matter when following links: the signature rejects a block of another kind, and the
  // stored number rejects an image that belongs elsewhere in the file.
  if (!nx::storage::HasSignature(data, kDataSignature) || nx::storage::BlockThisBlock(data) != aBlock) {
    block.Release();
    Raise(record_codes::kInvalidDataBlock, "Block just read from file is not a valid data block [%s, block %lld]",
          aBlock);
  }
  return block;
}

// With 40 slots per block, slots 1 to 40 pass and 0 or 41 raise. This must come before InUse or
// Slot, since both subtract 1 from the slot without checking it.
void TnxStaticRecordEngine::CheckSlot(TnxRefNr aRefNr) const {
  if (!breDataFile->ValidBlock(RefNrBlock(aRefNr)))
    Raise(record_codes::kBlockOutOfFile,
          "Block number is either < 0, or >= number of blocks in file [%s, block %lld]", RefNrBlock(aRefNr));
  const uint32_t slot = RefNrSlot(aRefNr);
  if (slot < 1 || slot > reRecsPerBlock)
    Raise(record_codes::kInvalidRefNr, "Number is not a valid Ostrabase record reference number [%s, ref %lld]",
          aRefNr);
}

// Bit index is slot - 1, and shifting drops the slots below aFrom. With a first bitmap byte of
// 0x14 (slots 3 and 5) and aFrom 4, index is 3, 0x14 >> 3 is 2, one trailing zero moves index to
// 4, and slot 5 is returned.
uint32_t TnxStaticRecordEngine::NextUsed(const uint8_t* aBlock, uint32_t aFrom) const {
  const uint8_t* bitmap = aBlock + kInUseArray;
  uint32_t index = aFrom - 1;
  while (index < reRecsPerBlock) {
    const uint32_t byte = bitmap[index >> 3] >> (index & 7);
    if (byte) {
      index += static_cast<uint32_t>(__builtin_ctz(byte));
      // The last bitmap byte can have bits beyond the final slot. One set there must not be
      // reported as a record, so it yields 0.
      return index < reRecsPerBlock ? index + 1 : 0;
    }
    // Moves to the first bit of the next byte, for example from index 3 to 8.
    index = (index | 7) + 1;
  }
  return 0;
}

// Mirror of NextUsed: the shift pushes the slots above aFrom out of the byte. With 0x14 and aFrom
// 4, index is 3 and the shift 4, leaving 0x40; its one leading zero within the byte moves index to
// 2, so slot 3 is returned.
uint32_t TnxStaticRecordEngine::PrevUsed(const uint8_t* aBlock, uint32_t aFrom) const {
  const uint8_t* bitmap = aBlock + kInUseArray;
  // The index is signed so that it can drop below 0 and end the loop. An aFrom of 0 therefore
  // finds nothing.
  int64_t index = static_cast<int64_t>(aFrom) - 1;
  while (index >= 0) {
    const uint32_t shift = 7 - static_cast<uint32_t>(index & 7);
    // The cast back to 8 bits discards what was shifted past bit 7. The subtraction of 24 below
    // depends on it, as __builtin_clz counts over 32 bits.
    const uint32_t byte = static_cast<uint8_t>(bitmap[index >> 3] << shift);
    if (byte) return static_cast<uint32_t>(index - (__builtin_clz(byte) - 24)) + 1;
    index = (index & ~int64_t{7}) - 1;
  }
  return 0;
}

// Without a filter the stored used-slot count is the answer and the bitmap is not read. A filter
// forces a test of each used slot.
uint32_t TnxStaticRecordEngine::CountInBlock(const uint8_t* aBlock, const TnxRecordFilter* aFilter) const {
  if (LoadU16(aBlock + kUsedSlots) == 0) return 0;
  if (!aFilter) return LoadU16(aBlock + kUsedSlots);
  uint32_t count = 0;
  for (uint32_t s = NextUsed(aBlock, 1); s != 0 && s <= reRecsPerBlock; s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0)
    if (aFilter->Matches(Slot(aBlock, s))) ++count;
  return count;
}

// The next link is read only after aVisit returns, while the block is still held. An empty table
// has 0 as its first and last block, so aVisit is never called.
template <class TVisit>
void TnxStaticRecordEngine::WalkChain(TnxRecordTransaction* aTrans, bool aBackward, TVisit&& aVisit) const {
  const Section section = ReadSection();
  TnxBlockNumber current = aBackward ? section.LastBlock : section.FirstBlock;
  const uint32_t limit = breDataFile->File().ReadableBlockCount();
  uint32_t visited = 0;
  while (current != 0) {
    // A chain without a loop cannot have more blocks than the file. With 10 readable blocks, the
    // eleventh visit raises instead of looping forever.
    if (++visited > limit)
      Raise(record_codes::kInvalidDataBlock, "Block just read from file is not a valid data block [%s, block %lld]",
            current);
    Check(aTrans);
    FetchedBlock block = FetchDataBlock(current);
    if (!aVisit(block.Data(), current)) return;
    current = LoadU32(block.Data() + (aBackward ? kPrevBlock : kNextBlock));
  }
}

void TnxStaticRecordEngine::GetRecordCount(TnxRecordTransaction*, uint32_t& aCount) {
  aCount = ReadSection().RecordCount;
}

FetchedBlock TnxStaticRecordEngine::FetchRecordBlock(TnxRefNr aRefNr) const {
  CheckSlot(aRefNr);
  FetchedBlock block = FetchDataBlock(RefNrBlock(aRefNr));
  // The bitmap decides, not the slot's content, because a free slot still has bytes in it,
  // beginning with the number of the next free slot.
  if (!InUse(block.Data(), RefNrSlot(aRefNr)))
    Raise(record_codes::kDeleted, "Record has been deleted, cannot read/delete/update it [%s, ref %lld]", aRefNr);
  return block;
}

void TnxStaticRecordEngine::ReadRecord(TnxRecordTransaction*, uint8_t* aData, TnxRefNr aRefNr) {
  FetchedBlock block = FetchRecordBlock(aRefNr);
  // With a null aData the checks still run, so the call then only verifies the reference. The copy
  // takes the record length, not the slot stride, which may be larger.
  if (aData) std::memcpy(aData, Slot(block.Data(), RefNrSlot(aRefNr)), breRecordLength);
}

// The starting slot has to be in range but need not be in use, so stepping can go on from a record
// that has been deleted. aFromRefNr is passed by value, so clearing aRefNr first does no harm when
// the caller uses one variable for both.
void TnxStaticRecordEngine::ReadNeighbour(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr,
                                          uint8_t* aData, TnxRefNr aFromRefNr) {
  aRefNr = 0;
  TnxBlockNumber current;
  uint32_t slot;
  if (aFromRefNr != 0) {
    current = RefNrBlock(aFromRefNr);
    CheckSlot(aFromRefNr);
    // This may give 0 or reRecsPerBlock + 1. The range test in the loop then passes over the
    // block: with 40 slots, going forward from slot 40 gives 41, and the search resumes at slot 1
    // of the next block.
    slot = aBackward ? RefNrSlot(aFromRefNr) - 1 : RefNrSlot(aFromRefNr) + 1;
  } else {
    const Section section = ReadSection();
    current = aBackward ? section.LastBlock : section.FirstBlock;
    slot = aBackward ? reRecsPerBlock : 1;
  }
  const uint32_t limit = breDataFile->File().ReadableBlockCount();
  uint32_t visited = 0;
  while (current != 0) {
    if (++visited > limit + 1)
      Raise(record_codes::kInvalidDataBlock, "Block just read from file is not a valid data block [%s, block %lld]",
            current);
    // The first block is read without this call, so a step that stays within one block never makes
    // it.
    if (visited > 1) Check(aTrans);
    FetchedBlock block = FetchDataBlock(current);
    const uint8_t* data = block.Data();
    if (LoadU16(data + kUsedSlots) != 0 && slot >= 1 && slot <= reRecsPerBlock) {
      const uint32_t found = aBackward ? PrevUsed(data, slot) : NextUsed(data, slot);
      if (found != 0) {
        if (aData) std::memcpy(aData, Slot(data, found), breRecordLength);
        // Set only once a record has been found and copied. If the chain ends first, aRefNr stays
        // 0, which tells the caller there is no further record.
        aRefNr = MakeRefNr(current, found);
        return;
      }
    }
    current = LoadU32(data + (aBackward ? kPrevBlock : kNextBlock));
    slot = aBackward ? reRecsPerBlock : 1;
  }
}

// The filter runs on the record inside the block, so only matching records are copied to aData.
// With a null aData the iterator gets a pointer into the block, which it must not keep after
// returning.
void TnxStaticRecordEngine::Scan(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr,
                                 const TnxRecordFilter* aFilter, void* aCookie, TnxRecordIterator aIterator,
                                 uint8_t* aData) {
  aRefNr = 0;
  uint32_t counter = 0;
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    if (LoadU16(aBlock + kUsedSlots) == 0) return true;
    uint32_t s = aBackward ? PrevUsed(aBlock, reRecsPerBlock) : NextUsed(aBlock, 1);
    while (s != 0) {
      CountSlot(aTrans, counter);
      // The following slot is looked up before the current record is handed out, so that its
      // memory can be prefetched.
      const uint32_t current = s;
      if (aBackward)
        s = s > 1 ? PrevUsed(aBlock, s - 1) : 0;
      else
        s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0;
      if (s != 0) __builtin_prefetch(Slot(aBlock, s));  // the next record is read while this one is used
      const uint8_t* record = Slot(aBlock, current);
      if (!aFilter || aFilter->Matches(record)) {
        if (aData) {
          std::memcpy(aData, record, breRecordLength);
          record = aData;
        }
        const TnxRefNr ref = MakeRefNr(aNumber, current);
        if (aIterator(aCookie, ref, record) == rirStop) {
          // aRefNr reports where the iterator stopped. It stays 0 when the scan runs to the end.
          aRefNr = ref;
          return false;
        }
      }
    }
    return true;
  });
}

// A record that fails the filter yields rirContinue without a call to the iterator, so the caller
// cannot tell it from one the iterator accepted.
TnxRecordIteratorResult TnxStaticRecordEngine::ReadRecordForIterate(TnxRecordTransaction*, uint8_t* aData,
                                                                    const TnxRecordFilter* aFilter, void* aCookie,
                                                                    TnxRecordIterator aIterator, TnxRefNr aRefNr) {
  FetchedBlock block = FetchRecordBlock(aRefNr);
  const uint8_t* record = Slot(block.Data(), RefNrSlot(aRefNr));
  if (aFilter && !aFilter->Matches(record)) return rirContinue;
  if (aData) {
    std::memcpy(aData, record, breRecordLength);
    record = aData;
  }
  return aIterator(aCookie, aRefNr, record);
}

// Positions are 1-based and count in the direction of the walk. If 40 and 25 records lie in the
// blocks before the target and the record is its third used slot, aRecNo becomes 68.
TnxResult TnxStaticRecordEngine::RecNoGet(TnxRecordTransaction* aTrans, const TnxRecordFilter* aFilter,
                                          bool aBackward, uint32_t& aRecNo, TnxRefNr aRefNr) {
  aRecNo = 0;
  const TnxBlockNumber target = RefNrBlock(aRefNr);
  const uint32_t slot = RefNrSlot(aRefNr);
  {
    // Testing the target first means a bad, deleted or filtered-out reference is answered without
    // walking the chain. The braces let go of the block before the walk begins.
    CheckSlot(aRefNr);
    FetchedBlock block = FetchDataBlock(target);
    if (!InUse(block.Data(), slot)) return record_codes::kNoCurrentRecord;
    if (aFilter && !aFilter->Matches(Slot(block.Data(), slot))) return record_codes::kNoCurrentRecord;
  }
  uint32_t position = 0;
  bool found = false;
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    if (aNumber != target) {
      position += CountInBlock(aBlock, aFilter);
      return true;
    }
    uint32_t s = aBackward ? PrevUsed(aBlock, reRecsPerBlock) : NextUsed(aBlock, 1);
    while (s != 0) {
      if (!aFilter || aFilter->Matches(Slot(aBlock, s))) ++position;
      if (s == slot) break;
      if (aBackward)
        s = s > 1 ? PrevUsed(aBlock, s - 1) : 0;
      else
        s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0;
    }
    found = true;
    return false;
  });
  // The target can be a valid data block and still not be linked into the chain. It then has no
  // position.
  if (!found) return record_codes::kEndOfTable;
  aRecNo = position;
  return 0;
}

// Inverse of RecNoGet. For aRecNo 68 and blocks of 40, 25 and more records, remaining falls to 28
// and then 3, and the third used slot of the third block is the result.
TnxResult TnxStaticRecordEngine::RecNoSet(TnxRecordTransaction* aTrans, uint32_t aRecNo, bool aBackward,
                                          const TnxRecordFilter* aFilter, TnxRefNr& aRefNr) {
  aRefNr = 0;
  if (aRecNo == 0) return record_codes::kEndOfTable;
  uint32_t remaining = aRecNo;
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    const uint16_t used = LoadU16(aBlock + kUsedSlots);
    if (used == 0) return true;
    // The comparison is strict because a block with exactly as many records as remain holds the
    // wanted one as its last. With a filter the stored count says nothing about matches, so no
    // block with used slots can be skipped.
    if (!aFilter && used < remaining) {
      remaining -= used;
      return true;
    }
    uint32_t s = aBackward ? PrevUsed(aBlock, reRecsPerBlock) : NextUsed(aBlock, 1);
    while (s != 0) {
      if (!aFilter || aFilter->Matches(Slot(aBlock, s))) {
        if (--remaining == 0) {
          aRefNr = MakeRefNr(aNumber, s);
          return false;
        }
      }
      if (aBackward)
        s = s > 1 ? PrevUsed(aBlock, s - 1) : 0;
      else
        s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0;
    }
    return true;
  });
  return aRefNr != 0 ? 0 : record_codes::kEndOfTable;
}

// Works on a bare block image without the chain or header section. A block of another kind or with
// a wrong number is passed over silently, so a caller can offer blocks without sorting them first.
void TnxStaticRecordEngine::RecoverIterate(const uint8_t* aBlock, TnxBlockNumber aBlockNumber, void* aCookie,
                                           TnxRecordIterator aIterator) {
  if (!nx::storage::HasSignature(aBlock, kDataSignature) || nx::storage::BlockThisBlock(aBlock) != aBlockNumber)
    return;
  for (uint32_t s = NextUsed(aBlock, 1); s != 0; s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0)
    if (aIterator(aCookie, MakeRefNr(aBlockNumber, s), Slot(aBlock, s)) == rirStop) return;
}

// A nonzero result from aReplacer ends the walk and is returned as it is; 0 means that the whole
// chain was visited.
TnxResult TnxStaticRecordEngine::ReplaceAllRecords(TnxRecordTransaction* aTrans, void* aCookie,
                                                   TnxRecordReplacer aReplacer) {
  TnxResult result = 0;
  uint32_t counter = 0;
  WalkChain(aTrans, false, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    if (LoadU16(aBlock + kUsedSlots) == 0) return true;
    for (uint32_t s = NextUsed(aBlock, 1); s != 0; s = s < reRecsPerBlock ? NextUsed(aBlock, s + 1) : 0) {
      CountSlot(aTrans, counter);
      // The same buffer serves each record in turn, so aReplacer must not hold on to the pointer
      // between calls.
      std::memcpy(TempRecBuf.data(), Slot(aBlock, s), breRecordLength);
      result = aReplacer(aCookie, MakeRefNr(aNumber, s), TempRecBuf.data());
      if (result != 0) return false;
    }
    return true;
  });
  return result;
}

}  // namespace nx::records
