/*
 * Reads records stored as segments of a heap, whose blocks form a chain that can be walked both
 * ways. The first byte of a segment holds flags saying whether the record is raw, compressed, or
 * reached through a forwarder to another segment. Single reads go through ReadInto, while scans
 * and position lookups go through WalkChain and NextPrimary; whenever record bytes are needed,
 * DecodeSegment produces them. Since records have to be decoded before use, many methods share the
 * single scratch buffer reRecordBuffer, whose content lasts only until the next decode into it.
 */
#include "engine/records/nxrcVariableRecordEngine.h"

#include <cstring>

#include "engine/records/nxrcCompressionEngines.h"
#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::records {

using namespace variable_layout;
using nx::errors::EnxVariableRecordEngineException;
using nx::errors::nxFormat;
using nx::storage::FetchedBlock;
using nx::storage::LoadU32;
using nx::storage::LoadU64;
using nx::storage::TnxBlockAccess;
using nx::storage::TnxBlockNumber;

namespace {
constexpr nx::errors::TnxResult kDamagedSegment = 0x2302;  // 8962
// Eight forwarders in a row are followed and a ninth raises, so forwarders that point at each
// other cannot loop forever.
constexpr uint32_t kMaxForwardHops = 8;
}  // namespace

// The heap root lies in the same header section as the record count and chain ends, so the heap
// engine finds its root through this handler. The const_cast is there because the section is
// looked up through a non-const reference.
nx::storage::TnxBlockNumber TnxVariableRecordHeapHeaderHandler::GetRoot(
    const nx::storage::TnxBaseFileHeaderAccess& aHeader) const {
  auto& view = const_cast<nx::storage::TnxBaseFileHeaderAccess&>(aHeader);
  return LoadU32(aHeader.Header() + view.RegisterHeaderSection(section_, kSectionSize) + kSecHeapRoot);
}

// The engine owns the heap and compression engines but only points to the two block accessors,
// which must outlive it. The scratch buffer holds exactly one decoded record.
TnxVariableRecordEngine::TnxVariableRecordEngine(int32_t aID, int32_t aTableVersion, TnxBlockAccess& aDataFile,
                                                 TnxBlockAccess& aHeaderFile, const std::string& aSectionName,
                                                 uint16_t aRecordLength,
                                                 std::unique_ptr<nx::storage::TnxBaseHeapEngine> aHeap,
                                                 std::unique_ptr<TnxBaseRecordCompressionEngine> aCompression)
    : TnxBaseRecordEngine(aID, aTableVersion, aDataFile, aRecordLength), headerFile_(&aHeaderFile),
      reHeapEngine(std::move(aHeap)), reCompressionEngine(std::move(aCompression)), reRecordBuffer(aRecordLength) {
  if (aRecordLength < kMinPayload) reRawPaddingSize = static_cast<uint16_t>(kMinPayload - aRecordLength);
  auto view = nx::storage::HeaderAccess(aHeaderFile);
  reHeaderSection = view->RegisterHeaderSection(aSectionName, kSectionSize);
}

// The descriptors are checked before any engine is built, so a wrong descriptor type, a missing
// heap descriptor or a bad length raises with nothing half made.
std::unique_ptr<TnxVariableRecordEngine> TnxVariableRecordEngine::Create(
    const nx::structure::TnxBaseRecordDescriptor& aDescriptor, const nx::structure::TnxFieldsDescriptor& aFields,
    TnxBlockAccess& aDataFile, TnxBlockAccess& aHeaderFile) {
  const auto* heapRecord = dynamic_cast<const nx::structure::TnxHeapRecordDescriptor*>(&aDescriptor);
  if (!heapRecord)
    throw EnxVariableRecordEngineException(record_codes::kDescriptorInvalid, "TnxHeapRecordDescriptor is required");
  if (!heapRecord->hrdHeapDescriptor)
    throw EnxVariableRecordEngineException(record_codes::kDescriptorInvalid, "A HeapDescriptor is required");
  const int32_t length = aFields.GetRecordLength();
  // Record lengths from 1 to 65535 pass. This makes the narrowing cast to uint16_t further down
  // lossless.
  if (length <= 0 || length > 0xFFFF)
    throw EnxVariableRecordEngineException(record_codes::kRecordTooLarge, "Maximum record size has been exceeded");
  const int32_t version = aDataFile.File().fiEngineVersion;
  // The handler is given the same section name as the record engine below, so both read one header
  // section.
  auto heap = nx::storage::TnxBaseHeapEngine::CreateEngine(
      heapRecord->hrdHeapDescriptor.get(), aDataFile,
      std::make_unique<TnxVariableRecordHeapHeaderHandler>(aDescriptor.brdHeaderSection));
  const auto* compression = heapRecord->hrdRecordCompressionDescriptor.get();
  // The compression descriptor may be null. The conditional only avoids reading a name through a
  // null pointer; a compression engine is requested either way.
  auto compressor = CreateRecordCompressionEngine(
      compression, compression ? compression->brcdRecordCompressionEngine : std::string(), aFields, version);
  return std::make_unique<TnxVariableRecordEngine>(aDescriptor.ID(), version, aDataFile, aHeaderFile,
                                                   aDescriptor.brdHeaderSection, static_cast<uint16_t>(length),
                                                   std::move(heap), std::move(compressor));
}

void TnxVariableRecordEngine::Raise(nx::errors::TnxResult aCode, const char* aFormat, long long aValue) const {
  throw EnxVariableRecordEngineException(aCode, nxFormat(aFormat, breDataFile->File().fiName.c_str(), aValue));
}

// The values are copied out while the header view is held, so the result stays usable after the
// view is gone.
TnxVariableRecordEngine::Section TnxVariableRecordEngine::ReadSection() const {
  auto view = nx::storage::HeaderAccess(*headerFile_);
  const uint8_t* at = view->Header() + reHeaderSection;
  return Section{LoadU32(at + kSecRecordCount), LoadU32(at + kSecFirstBlock), LoadU32(at + kSecLastBlock)};
}

// Turns a stored segment into a full record in aTarget, which needs room for breRecordLength
// bytes. The forwarder flag is tested first because such a segment holds a reference and no record
// data. Errors raised here name the reference asked for, not the forwarder's target.
void TnxVariableRecordEngine::DecodeSegment(const uint8_t* aSegment, uint16_t aSize, TnxRefNr aRefNr,
                                            uint8_t* aTarget) {
  // Keeps the block of a forwarded segment held while aSegment points into it. The block of the
  // first segment is held by the caller.
  FetchedBlock hop;
  for (uint32_t hops = 0;; ++hops) {
    // GetSegment updates aSize on each hop, so this test also covers segments reached through a
    // forwarder, before their flag byte is read.
    if (aSize < 1) Raise(kDamagedSegment, "Record segment is damaged [%s, ref %lld]", aRefNr);
    const uint8_t flags = aSegment[0];
    if (flags & kFlagForwarder) {
      if (aSize < kForwarderSize || hops >= kMaxForwardHops)
        Raise(kDamagedSegment, "Record segment is damaged [%s, ref %lld]", aRefNr);
      const auto target = static_cast<TnxRefNr>(LoadU64(aSegment + 1));
      FetchedBlock next;
      // The new block is fetched into a separate variable and moved into hop afterwards, so the
      // previous block is given up only once the next segment has been found.
      aSegment = reHeapEngine->GetSegment(target, aSize, next);
      hop = std::move(next);
      continue;
    }
    const uint8_t* payload = aSegment + 1;
    size_t length = aSize - 1u;
    if (flags & kFlagRaw) {
      // A raw segment may be longer than the record, and the rest is ignored. With 10-byte records
      // and a segment size of 16, the payload is 15 bytes, of which 10 are copied.
      if (length < breRecordLength) Raise(kDamagedSegment, "Record segment is damaged [%s, ref %lld]", aRefNr);
      std::memcpy(aTarget, payload, breRecordLength);
      return;
    }
    if (flags & kFlagPadded) {
      // The last payload byte tells how many bytes to cut, itself included. A segment size of 21
      // leaves a payload of 20; if its last byte is 4, then 16 bytes go to the decompressor.
      const uint8_t padding = length ? payload[length - 1] : 0;
      // A padding larger than the payload has to be caught before the subtraction, because the
      // unsigned length would wrap to a huge value.
      if (padding == 0 || padding > length) Raise(kDamagedSegment, "Record segment is damaged [%s, ref %lld]", aRefNr);
      length -= padding;
    }
    reCompressionEngine->DecompressRecord(payload, length, aTarget, {breDataFile->File().fiName, aRefNr});
    return;
  }
}

// Unless aMovedAllowed is set, a segment flagged as moved is refused: such a record is to be
// addressed by its primary reference. The flag is tested before DecodeSegment follows a forwarder,
// so a moved segment at the far end of one is still read.
void TnxVariableRecordEngine::ReadInto(TnxRefNr aRefNr, uint8_t* aTarget, bool aMovedAllowed) {
  FetchedBlock block;
  uint16_t size = 0;
  const uint8_t* segment = reHeapEngine->GetSegment(aRefNr, size, block);
  // A segment of size 0 has no flag byte to look at. It skips this test and is raised as damaged
  // by DecodeSegment.
  if (!aMovedAllowed && size >= 1 && (segment[0] & kFlagMoved))
    Raise(record_codes::kInvalidRefNr, "Number is not a valid Ostrabase record reference number [%s, ref %lld]",
          aRefNr);
  DecodeSegment(segment, size, aRefNr, aTarget);
}

// aSegment is a cursor that moves with each call: 0 starts before the first segment, UINT32_MAX
// behind the last. A null result means the block has no more primary segments in that direction.
const uint8_t* TnxVariableRecordEngine::NextPrimary(const uint8_t* aBlock, bool aBackward, uint32_t& aSegment,
                                                    uint16_t& aSize) const {
  const auto& blockHeap = reHeapEngine->BlockHeapEngine();
  for (;;) {
    const uint8_t* segment = aBackward ? blockHeap.GetPrevSegment(aBlock, aSegment, aSize)
                                       : blockHeap.GetNextSegment(aBlock, aSegment, aSize);
    if (!segment) return nullptr;
    // Moved segments are skipped because the forwarder at the primary place already leads to them.
    // Returning both would show one record twice, under two references.
    if (aSize >= 1 && (segment[0] & kFlagMoved)) continue;
    return segment;
  }
}

// Visits the chain until aVisit returns false or a link is 0. The block stays held during the
// visit, so segments in it can be decoded there, and its link is read afterwards.
template <class TVisit>
void TnxVariableRecordEngine::WalkChain(TnxRecordTransaction* aTrans, bool aBackward, TVisit&& aVisit) {
  const Section section = ReadSection();
  TnxBlockNumber current = aBackward ? section.LastBlock : section.FirstBlock;
  const uint32_t limit = breDataFile->File().ReadableBlockCount();
  uint32_t visited = 0;
  while (current != 0) {
    // More visits than the file has blocks can only mean that the links form a loop.
    if (++visited > limit)
      Raise(kDamagedSegment, "Record heap chain runs in a circle [%s, block %lld]", current);
    Check(aTrans);
    FetchedBlock block = reHeapEngine->ReadBlockHeap(current);
    if (!aVisit(block.Data(), current)) return;
    current = LoadU32(block.Data() + (aBackward ? kPrevBlock : kNextBlock));
  }
}

// Taken from the header section alone, without visiting a block.
void TnxVariableRecordEngine::GetRecordCount(TnxRecordTransaction*, uint32_t& aCount) {
  aCount = ReadSection().RecordCount;
}

void TnxVariableRecordEngine::ReadRecord(TnxRecordTransaction*, uint8_t* aData, TnxRefNr aRefNr) {
  // With a null aData the record is still decoded, into the scratch buffer, so a bad reference or
  // damaged segment raises just the same.
  ReadInto(aRefNr, aData ? aData : reRecordBuffer.data(), false);
}

// The segment number of aFromRefNr serves directly as the cursor, with no step of one added,
// because NextPrimary looks beyond the position it is given.
void TnxVariableRecordEngine::ReadNeighbour(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr,
                                            uint8_t* aData, TnxRefNr aFromRefNr) {
  aRefNr = 0;
  TnxBlockNumber current;
  uint32_t segmentNr;
  if (aFromRefNr != 0) {
    current = RefNrBlock(aFromRefNr);
    segmentNr = RefNrSlot(aFromRefNr);
  } else {
    const Section section = ReadSection();
    current = aBackward ? section.LastBlock : section.FirstBlock;
    // UINT32_MAX puts a backward search behind the last segment, whatever number that has, so the
    // block's segment count need not be known.
    segmentNr = aBackward ? UINT32_MAX : 0;
  }
  const uint32_t limit = breDataFile->File().ReadableBlockCount();
  uint32_t visited = 0;
  while (current != 0) {
    if (++visited > limit + 1)
      Raise(kDamagedSegment, "Record heap chain runs in a circle [%s, block %lld]", current);
    if (visited > 1) Check(aTrans);
    FetchedBlock block = reHeapEngine->ReadBlockHeap(current);
    uint16_t size = 0;
    const uint8_t* segment = NextPrimary(block.Data(), aBackward, segmentNr, size);
    if (segment) {
      const TnxRefNr ref = MakeRefNr(current, segmentNr);
      // Decoding comes before aRefNr is set, so a damaged segment raises while aRefNr is still 0.
      DecodeSegment(segment, size, ref, aData ? aData : reRecordBuffer.data());
      aRefNr = ref;
      return;
    }
    current = LoadU32(block.Data() + (aBackward ? kPrevBlock : kNextBlock));
    segmentNr = aBackward ? UINT32_MAX : 0;
  }
}

// Each record is decoded before the filter sees it, so a filter saves iterator calls but no
// decoding. The iterator is given the target buffer, which the next record overwrites.
void TnxVariableRecordEngine::Scan(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr,
                                   const TnxRecordFilter* aFilter, void* aCookie, TnxRecordIterator aIterator,
                                   uint8_t* aData) {
  aRefNr = 0;
  uint32_t counter = 0;
  uint8_t* target = aData ? aData : reRecordBuffer.data();
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    uint32_t segmentNr = aBackward ? UINT32_MAX : 0;
    uint16_t size = 0;
    while (const uint8_t* segment = NextPrimary(aBlock, aBackward, segmentNr, size)) {
      CountSlot(aTrans, counter);
      const TnxRefNr ref = MakeRefNr(aNumber, segmentNr);
      DecodeSegment(segment, size, ref, target);
      // The loop condition has already moved the cursor to this segment and will move it on, so
      // continue cannot repeat a record.
      if (aFilter && !aFilter->Matches(target)) continue;
      if (aIterator(aCookie, ref, target) == rirStop) {
        aRefNr = ref;
        return false;
      }
    }
    return true;
  });
}

// The buffer is filled even when the filter then rejects the record, so aData may change although
// the iterator was not called.
TnxRecordIteratorResult TnxVariableRecordEngine::ReadRecordForIterate(TnxRecordTransaction*, uint8_t* aData,
                                                                      const TnxRecordFilter* aFilter, void* aCookie,
                                                                      TnxRecordIterator aIterator, TnxRefNr aRefNr) {
  uint8_t* target = aData ? aData : reRecordBuffer.data();
  ReadInto(aRefNr, target, false);
  if (aFilter && !aFilter->Matches(target)) return rirContinue;
  return aIterator(aCookie, aRefNr, target);
}

// Finds the 1-based position in the walk's direction. With 5 records in the first block and the
// target second in the next, aRecNo is 7. The reference is not checked beforehand; a wrong one
// shows only in how the walk ends.
TnxResult TnxVariableRecordEngine::RecNoGet(TnxRecordTransaction* aTrans, const TnxRecordFilter* aFilter,
                                            bool aBackward, uint32_t& aRecNo, TnxRefNr aRefNr) {
  aRecNo = 0;
  const TnxBlockNumber target = RefNrBlock(aRefNr);
  const uint32_t targetSegment = RefNrSlot(aRefNr);
  uint32_t position = 0;
  // This result stands if the walk never meets the target block, that is, if the block is not in
  // the chain.
  TnxResult result = record_codes::kEndOfTable;
  uint32_t counter = 0;
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    uint32_t segmentNr = aBackward ? UINT32_MAX : 0;
    uint16_t size = 0;
    while (const uint8_t* segment = NextPrimary(aBlock, aBackward, segmentNr, size)) {
      CountSlot(aTrans, counter);
      const bool isTarget = aNumber == target && segmentNr == targetSegment;
      bool counts = true;
      // Without a filter only the segments are counted and nothing is decoded, so a damaged record
      // does not disturb the count.
      if (aFilter) {
        DecodeSegment(segment, size, MakeRefNr(aNumber, segmentNr), reRecordBuffer.data());
        counts = aFilter->Matches(reRecordBuffer.data());
      }
      if (isTarget) {
        // A target that fails the filter has no position among the matches. It yields
        // kNoCurrentRecord, and aRecNo keeps its 0.
        result = counts ? 0 : record_codes::kNoCurrentRecord;
        position += counts ? 1 : 0;
        return false;
      }
      if (counts) ++position;
    }
    // A reference to a moved segment ends here too, because NextPrimary never returns one.
    if (aNumber == target) {
      result = record_codes::kNoCurrentRecord;  // the block holds no such record
      return false;
    }
    return true;
  });
  if (result == 0) aRecNo = position;
  return result;
}

// Inverse of RecNoGet: for aRecNo 7 and 5 records in the first block, remaining drops to 2 and the
// second record of the next block is taken. Segments are stepped one by one, with or without a
// filter. If the chain ends first, aRefNr stays 0 and the result is kEndOfTable.
TnxResult TnxVariableRecordEngine::RecNoSet(TnxRecordTransaction* aTrans, uint32_t aRecNo, bool aBackward,
                                            const TnxRecordFilter* aFilter, TnxRefNr& aRefNr) {
  aRefNr = 0;
  if (aRecNo == 0) return record_codes::kEndOfTable;
  uint32_t remaining = aRecNo;
  uint32_t counter = 0;
  WalkChain(aTrans, aBackward, [&](const uint8_t* aBlock, TnxBlockNumber aNumber) {
    uint32_t segmentNr = aBackward ? UINT32_MAX : 0;
    uint16_t size = 0;
    while (const uint8_t* segment = NextPrimary(aBlock, aBackward, segmentNr, size)) {
      CountSlot(aTrans, counter);
      if (aFilter) {
        DecodeSegment(segment, size, MakeRefNr(aNumber, segmentNr), reRecordBuffer.data());
        // Records that do not match leave remaining untouched, so aRecNo counts matches only.
        if (!aFilter->Matches(reRecordBuffer.data())) continue;
      }
      if (--remaining == 0) {
        aRefNr = MakeRefNr(aNumber, segmentNr);
        return false;
      }
    }
    return true;
  });
  return aRefNr != 0 ? 0 : record_codes::kEndOfTable;
}

// Needs no chain or header section for the given block, and silently leaves out a block of another
// kind or with a wrong number.
void TnxVariableRecordEngine::RecoverIterate(const uint8_t* aBlock, TnxBlockNumber aBlockNumber, void* aCookie,
                                             TnxRecordIterator aIterator) {
  if (!nx::storage::HasSignature(aBlock, nx::storage::heap_block::kDataSignature) ||
      nx::storage::BlockThisBlock(aBlock) != aBlockNumber)
    return;
  uint32_t segmentNr = 0;
  uint16_t size = 0;
  while (const uint8_t* segment = NextPrimary(aBlock, false, segmentNr, size)) {
    const TnxRefNr ref = MakeRefNr(aBlockNumber, segmentNr);
    // A forwarder makes this fetch further blocks through the heap engine. A damaged segment
    // raises out of the method, so the segments after it in this block are not reported.
    DecodeSegment(segment, size, ref, reRecordBuffer.data());
    if (aIterator(aCookie, ref, reRecordBuffer.data()) == rirStop) return;
  }
}

// Throws before reading anything, so the replacer is never called. A caller that handles both
// engines must be ready for this exception.
TnxResult TnxVariableRecordEngine::ReplaceAllRecords(TnxRecordTransaction*, void*, TnxRecordReplacer) {
  throw EnxVariableRecordEngineException(record_codes::kNotSupported,
                                         "ReplaceAllRecords is not supported by TnxVariableRecordEngine");
}

}  // namespace nx::records
