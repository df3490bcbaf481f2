/*
 * Walks a table file block by block and hands out records one at a time, accepting a block's
 * records only after the block has passed its structural checks. The constructor settles the
 * limits of the walk and gathers the free blocks first, because later steps consult both. Next
 * drains a buffer of decoded records and has LoadNextBlock refill it; that reads one block into
 * the shared image buffer and passes it to the static or variable checker. Failures and chain
 * links are collected in sets on the way, and DamagedBlocks combines them, so its answer grows as
 * the walk proceeds.
 */
#include "engine/records/nxrcSalvageReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/records/nxrcVariableRecordEngine.h"
#include "engine/storage/nxsrFileHeaderLayout.h"
#include "engine/storage/nxsrHeapEngine.h"

namespace nx::records {

using nx::storage::LoadU16;
using nx::storage::LoadU32;
namespace fh = nx::storage::file_header;
namespace hb = nx::storage::heap_block;

TnxSalvageReader::TnxSalvageReader(TnxBaseRecordEngine& aEngine)
    : engine_(aEngine),
      static_(dynamic_cast<TnxStaticRecordEngine*>(&aEngine)),
      variable_(dynamic_cast<TnxVariableRecordEngine*>(&aEngine)),
      file_(aEngine.DataFile().File()),
      versionTwo_(file_.fiHeaderSignature == fh::kSignatureV2),
      image_(file_.BlockBytes()) {
  // The walk covers the blocks the file holds, a last partial one included; the chain may name
  // blocks up to the header's count, which a file cut short no longer holds.
  const int64_t size = file_.FileSize();
  // Rounds up so that a partial tail counts as a block: with 4096-byte blocks and a shift of 12,
  // 10000 bytes give (10000 + 4095) >> 12 = 3, so blocks 1 and 2 are walked.
  const int64_t held = (size + file_.BlockBytes() - 1) >> file_.BlockShift();
  blockCount_ = static_cast<uint32_t>(std::min<int64_t>(held, UINT32_MAX));
  linkLimit_ = std::max(blockCount_, file_.fiUsedBlocks);
  // A failure here leaves headerCount_ empty instead of ending construction; the count is only
  // reported and never limits the walk.
  try {
    uint32_t count = 0;
    engine_.GetRecordCount(nullptr, count);
    headerCount_ = count;
  } catch (const nx::errors::EnxBaseException&) {
  }
  // NoteLinks filters by linkLimit_, so this must come after the limit is set.
  try {
    if (static_) {
      const auto section = static_->ReadSection();
      NoteLinks(section.FirstBlock, section.LastBlock);
    } else if (variable_) {
      const auto section = variable_->ReadSection();
      NoteLinks(section.FirstBlock, section.LastBlock);
    }
  } catch (const nx::errors::EnxBaseException&) {
  }
  ReadFreeChain();
}

bool TnxSalvageReader::ReadImage(uint32_t aBlock) {
  // Block 0 is the file header and never a record block. Callers use image_ only after a true
  // result.
  if (aBlock == 0 || aBlock >= blockCount_) return false;
  try {
    cookie_.clear();
    // The cast comes before the shift because the offset can exceed 32 bits: block 2000000 with a
    // shift of 12 starts at byte 8192000000.
    file_.ReadDecryptFileExactAt(static_cast<int64_t>(aBlock) << file_.BlockShift(), file_.BlockBytes(),
                                 image_.data(), cookie_);
    return true;
  } catch (const nx::errors::EnxBaseException&) {
    return false;
  }
}

void TnxSalvageReader::ReadFreeChain() {
  std::vector<uint8_t> header(file_.BlockBytes());
  try {
    file_.ReadFileExactAt(0, file_.BlockBytes(), header.data());
  } catch (const nx::errors::EnxBaseException&) {
    // Without the header free_ stays empty, and every block is then judged by its content alone.
    return;
  }
  const uint32_t head = LoadU32(header.data() + fh::kFreeListHeadOffset);
  const uint32_t count = LoadU32(header.data() + fh::kFreeCountOffset);
  if (!versionTwo_) {
    // Version 1: a chain of "DEAD" blocks through offset 16.
    uint32_t block = head;
    for (uint32_t steps = 0; block != 0 && block != UINT32_MAX && steps < blockCount_; ++steps) {
      // A failed insert means the chain has returned to a block already seen: 5, 9, 5 stops at the
      // second 5.
      if (!free_.insert(block).second || !ReadImage(block)) break;
      if (!nx::storage::HasSignature(image_.data(), fh::kSignatureDeleted)) break;
      block = LoadU32(image_.data() + fh::kV1DeadNextOffset);
    }
    return;
  }
  // The stored count is capped so that the loop stays inside the header's cache.
  const uint32_t cached = std::min(count, fh::kFreeBlockCacheEntries);
  for (uint32_t i = 0; i < cached; ++i) {
    const uint32_t block = LoadU32(header.data() + fh::kFreeBlockCacheOffset + 4 * i);
    if (block != 0) free_.insert(block);
  }
  // The free block map blocks: each lists free blocks and is itself in use.
  const uint32_t capacityLimit = (file_.fiBlockSizeBytes - fh::kFreeMapEntriesOffset) / 4;
  std::set<uint32_t> maps;
  uint32_t map = head;
  while (map != 0 && map != UINT32_MAX && maps.size() < blockCount_) {
    if (!maps.insert(map).second || !ReadImage(map)) break;
    if (!nx::storage::HasSignature(image_.data(), fh::kSignatureFreeMap)) break;
    // The stored entry count is capped by what fits in the usable block, so a damaged count cannot
    // lead the loop past it.
    const uint32_t entries = std::min(LoadU32(image_.data() + fh::kFreeMapCountOffset), capacityLimit);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t block = LoadU32(image_.data() + fh::kFreeMapEntriesOffset + 4 * i);
      if (block != 0) free_.insert(block);
    }
    map = LoadU32(image_.data() + fh::kFreeMapNextOffset);
  }
}

// Zero marks the end of a chain and is dropped. Numbers from blockCount_ up to linkLimit_ are kept
// on purpose, since DamagedBlocks reports named blocks that the file no longer holds.
void TnxSalvageReader::NoteLinks(uint32_t aNext, uint32_t aPrev) {
  if (aNext != 0 && aNext < linkLimit_) named_.insert(aNext);
  if (aPrev != 0 && aPrev < linkLimit_) named_.insert(aPrev);
}

bool TnxSalvageReader::OwnerMatches() const {
  if (!versionTwo_) return true;
  // The owner sits in the four bytes right after the usable part of the block, so the image must
  // reach that far.
  if (file_.fiBlockSizeBytes + 4 > image_.size()) return false;
  return nx::storage::LoadI32(image_.data() + file_.fiBlockSizeBytes) == engine_.GetRecoverID();
}

// Nothing is added to the pending buffers or to named_ until the last check has passed, so a false
// result leaves no trace of the block.
bool TnxSalvageReader::TakeStatic(uint32_t aBlock) {
  using namespace static_layout;
  const TnxStaticGeometry& g = static_->Geometry();
  const uint8_t* block = image_.data();
  const uint32_t slots = g.RecsPerBlock;
  // The in-use bitmap, its used count and the bits past the last slot.
  uint32_t used = 0;
  // Here s counts from 0, while slot numbers count from 1. With 20 slots the bitmap has 3 bytes,
  // so 24 bits are examined and bits 20 to 23 must be clear.
  for (uint32_t s = 0; s < g.InUseArraySize * 8u; ++s) {
    const bool set = (block[kInUseArray + s / 8] >> (s % 8)) & 1;
    if (!set) continue;
    if (s >= slots) return false;
    ++used;
  }
  if (used != LoadU16(block + kUsedSlots)) return false;
  const auto inUse = [&](uint32_t aSlot) { return (block[kInUseArray + (aSlot - 1) / 8] >> ((aSlot - 1) % 8)) & 1; };
  const auto slotAt = [&](uint32_t aSlot) { return block + g.FirstRecordOffset + (aSlot - 1) * uint32_t{g.RecordLength}; };
  // The free-slot list: free slots only, each once.
  uint32_t freeSlot = LoadU16(block + kFirstFreeSlot);
  for (uint32_t steps = 0; freeSlot != 0; ++steps) {
    // The range test comes first because inUse and slotAt need a valid slot number. The step limit
    // ends circular lists: with 20 slots and 17 used, a fourth free slot is refused.
    if (freeSlot > slots || steps >= slots - used || inUse(freeSlot)) return false;
    freeSlot = LoadU32(slotAt(freeSlot));
  }
  const uint32_t next = LoadU32(block + kNextBlock);
  const uint32_t prev = LoadU32(block + kPrevBlock);
  // A zero link is valid, as it ends the chain. Comparing with linkLimit_ rather than blockCount_
  // keeps a sound block whose neighbour was lost when the file was cut short.
  if (next >= linkLimit_ || prev >= linkLimit_ || next == aBlock || prev == aBlock) return false;
  NoteLinks(next, prev);
  const uint16_t length = engine_.RecordLength();
  for (uint32_t s = 1; s <= slots; ++s) {
    if (!inUse(s)) continue;
    // Slots lie a stride apart, but only the record length is copied, since Next indexes pending_
    // by that length. For 1000-byte records in 4096 usable bytes ComputeGeometry gives 4 slots
    // with a stride of 1008, so 8 bytes per slot are left out.
    pending_.insert(pending_.end(), slotAt(s), slotAt(s) + length);
    pendingRefs_.push_back(MakeRefNr(aBlock, s));
  }
  return true;
}

bool TnxSalvageReader::TakeVariable(uint32_t aBlock) {
  auto& heap = variable_->HeapEngine();
  const auto* blockHeap = dynamic_cast<const nx::storage::TnxNonfragmentingBlockHeapEngine*>(&heap.BlockHeapEngine());
  if (!blockHeap) return false;
  const uint8_t* block = image_.data();
  const uint32_t usable = blockHeap->BlockSize();
  const uint32_t areaStart = blockHeap->SegmentAreaStart();
  // These bounds come before the subtractions below, which are unsigned and would wrap to huge
  // offsets in a block too small for its directory.
  if (usable > image_.size() || areaStart + hb::kFirstEntryFromEnd > usable) return false;
  const uint32_t entries = LoadU16(block + usable - hb::kEntryCountFromEnd);
  if (areaStart + hb::kFirstEntryFromEnd + 2 * entries > usable) return false;
  // The directory grows down from the block's end, two bytes per entry, so its lower edge is where
  // the segment area must stop.
  const uint32_t areaEnd = usable - hb::kFirstEntryFromEnd - 2 * entries;
  // Every live segment inside the segment area, none overlapping another.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (uint32_t i = 1; i <= entries; ++i) {
    const uint16_t entry = LoadU16(block + usable - 6 - 2 * i);
    if (entry & hb::kEntryFlags) continue;
    if (entry < areaStart || entry + hb::kSegmentLengthSize > areaEnd) return false;
    const uint32_t end = entry + hb::kSegmentLengthSize + LoadU16(block + entry);
    if (end > areaEnd) return false;
    spans.emplace_back(entry, end);
  }
  if (spans.size() != blockHeap->LiveSegments(block)) return false;
  // Once sorted by start, comparing neighbours is enough to find any overlap. Spans 100-150 and
  // 150-180 only touch and pass; 100-150 and 140-180 fail.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return false;
  const uint32_t next = LoadU32(block + variable_layout::kNextBlock);
  const uint32_t prev = LoadU32(block + variable_layout::kPrevBlock);
  if (next >= linkLimit_ || prev >= linkLimit_ || next == aBlock || prev == aBlock) return false;

  const uint16_t length = engine_.RecordLength();
  std::vector<uint8_t> record(length);
  std::vector<std::pair<TnxRefNr, TnxRefNr>> forwards;  // (home, body) of the block's forwarders
  const size_t firstPending = pending_.size();
  try {
    uint32_t segmentNr = 0;
    uint16_t size = 0;
    while (const uint8_t* segment = blockHeap->GetNextSegment(block, segmentNr, size)) {
      if (size >= 1 && (segment[0] & variable_layout::kFlagMoved)) continue;  // a body: at its home only
      const TnxRefNr ref = MakeRefNr(aBlock, segmentNr);
      if (size >= 1 && (segment[0] & variable_layout::kFlagForwarder)) {
        // The size is checked before the eight-byte reference after the flag byte is loaded.
        // Throwing takes the same rollback path as a segment that fails to decode.
        if (size < variable_layout::kForwarderSize) throw nx::errors::EnxBaseException(0x2302);
        forwards.emplace_back(ref, static_cast<TnxRefNr>(nx::storage::LoadU64(segment + 1)));
        continue;
      }
      variable_->DecodeSegment(segment, size, ref, record.data());
      pending_.insert(pending_.end(), record.begin(), record.end());
      pendingRefs_.push_back(ref);
    }
  } catch (const nx::errors::EnxBaseException&) {
    // One bad segment rejects the whole block, so records already decoded from it are withdrawn.
    // Both buffers must shrink together, because Next pairs them by index.
    pending_.resize(firstPending);
    pendingRefs_.resize(firstPending / length);
    return false;
  }
  NoteLinks(next, prev);
  // Forwarded records: their bodies live in other blocks, read through the heap; a body that
  // cannot be read loses that record only. The block image is not needed for them.
  for (const auto& [home, body] : forwards) {
    // The set outlives the block, so when two homes point to one body, the first one met gets it.
    // Inserting before the read also means that a body which fails is not tried again.
    if (!forwardedBodies_.insert(body).second) continue;
    try {
      nx::storage::FetchedBlock held;
      uint16_t size = 0;
      const uint8_t* segment = heap.GetSegment(body, size, held);
      // The target must be marked as a moved body and must not itself be a forwarder; otherwise
      // the home record is skipped.
      if (size < 1 || !(segment[0] & variable_layout::kFlagMoved) ||
          (segment[0] & variable_layout::kFlagForwarder))
        continue;
      variable_->DecodeSegment(segment, size, home, record.data());
    } catch (const nx::errors::EnxBaseException&) {
      continue;
    }
    pending_.insert(pending_.end(), record.begin(), record.end());
    pendingRefs_.push_back(home);
  }
  return true;
}

bool TnxSalvageReader::LoadNextBlock() {
  pending_.clear();
  pendingRefs_.clear();
  pendingAt_ = 0;
  if (!static_ && !variable_) return false;
  const auto signature = static_ ? static_layout::kDataSignature : hb::kDataSignature;
  while (nextBlock_ < blockCount_) {
    // The position advances before any check, so each block is examined once and the next call
    // resumes after it.
    const uint32_t block = nextBlock_++;
    // Tested before reading, because a freed block may still carry the record signature and old
    // contents.
    if (free_.count(block)) continue;
    if (!ReadImage(block)) {
      // With no signature to go by, the block counts as damaged only if the chain names it.
      failedOther_.insert(block);
      continue;
    }
    const bool recordLike = nx::storage::HasSignature(image_.data(), signature);
    if (!recordLike) {
      failedOther_.insert(block);
      continue;
    }
    // A copy of block 7 lying at position 12 still stores 7 and is refused, which keeps its
    // records from appearing under wrong references.
    if (nx::storage::BlockThisBlock(image_.data()) != block || !OwnerMatches()) {
      failedRecordLike_.insert(block);
      continue;
    }
    const bool sound = static_ ? TakeStatic(block) : TakeVariable(block);
    if (!sound) {
      failedRecordLike_.insert(block);
      continue;
    }
    // A sound block may hold no records of its own, such as one with only moved bodies; the walk
    // then goes on.
    if (!pendingRefs_.empty()) return true;
  }
  return false;
}

bool TnxSalvageReader::Next(uint8_t* aRecord, TnxRefNr& aRefNr) {
  // At the end aRecord is left untouched, and further calls return false again because the block
  // position stays at the limit.
  while (pendingAt_ >= pendingRefs_.size()) {
    if (!LoadNextBlock()) {
      aRefNr = 0;
      return false;
    }
  }
  const uint16_t length = engine_.RecordLength();
  std::memcpy(aRecord, pending_.data() + pendingAt_ * length, length);
  aRefNr = pendingRefs_[pendingAt_++];
  ++salvaged_;
  return true;
}

std::vector<uint32_t> TnxSalvageReader::DamagedBlocks() const {
  std::set<uint32_t> damaged = failedRecordLike_;
  // Names are matched here rather than during the walk, since a link may name a block that was
  // passed earlier. If the file holds 10 blocks and a sound block links to 12 within linkLimit_,
  // 12 is reported unless it is free.
  for (uint32_t block : named_)
    if (failedOther_.count(block) || (block >= blockCount_ && !free_.count(block))) damaged.insert(block);
  return {damaged.begin(), damaged.end()};
}

}  // namespace nx::records
