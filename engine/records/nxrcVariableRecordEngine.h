// TnxVariableRecordEngine ("Variable"): one heap segment per record, usually compressed by the
// table's record compression engine (layout in nxrcVariableRecordLayout.h). Heap blocks form a
// chain through their 24-byte user header; physical order is chain order, then segment order
// within a block. A record moved by an update keeps its reference: its primary segment becomes
// a forwarder and the moved body is skipped by scans, so the record appears once, at its primary
// position.
//
// Errors (EnxVariableRecordEngineException) besides the heap's segment errors (0x3C31, 0x3C38,
// 0x3C84, 0x3C85, 0x2302):
//   15412 "Number is not a valid Ostrabase record reference number [%s, ref %d]"  a moved body
//         asked for by its own reference
//   8962  "Record segment is damaged [%s, ref %d]"  a segment too short for its flags, a broken
//         padding count, a forwarder chain that does not end; damaged compressed data as the
//         compression engine reports it
//   10004 "TnxHeapRecordDescriptor is required" / "A HeapDescriptor is required"
//   12289 "ReplaceAllRecords is not supported by TnxVariableRecordEngine"
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/records/nxrcRecordCompression.h"
#include "engine/records/nxrcRecordEngine.h"
#include "engine/records/nxrcVariableRecordLayout.h"
#include "engine/storage/nxsrHeapEngine.h"

namespace nx::structure {
class TnxHeapRecordDescriptor;
}

namespace nx::records {

// The record heap's user: 24 bytes of every heap block (the chain links at 16 and 20) and the
// root at offset 12 of the record engine's header section.
class TnxVariableRecordHeapHeaderHandler : public nx::storage::TnxHeapHeaderHandler {
public:
  explicit TnxVariableRecordHeapHeaderHandler(std::string aSectionName) : section_(std::move(aSectionName)) {}
  uint16_t UserHeaderSize() const override { return variable_layout::kUserHeaderSize; }
  nx::storage::TnxBlockNumber GetRoot(const nx::storage::TnxBaseFileHeaderAccess& aHeader) const override;

private:
  std::string section_;
};

class TnxVariableRecordEngine : public TnxBaseRecordEngine {
public:
  // Opens the engine of an existing table. aHeap and aCompression are the engines built from the
  // record descriptor (a null compression engine stores raw). The 24-byte header section
  // aSectionName is located in the header block of aHeaderFile. Accessors must outlive it.
  TnxVariableRecordEngine(int32_t aID, int32_t aTableVersion, nx::storage::TnxBlockAccess& aDataFile,
                          nx::storage::TnxBlockAccess& aHeaderFile, const std::string& aSectionName,
                          uint16_t aRecordLength, std::unique_ptr<nx::storage::TnxBaseHeapEngine> aHeap,
                          std::unique_ptr<TnxBaseRecordCompressionEngine> aCompression);

  // Builds heap and compression engines from aDescriptor (10004 when it is not a heap record
  // descriptor with a heap descriptor) for the table of aFields.
  static std::unique_ptr<TnxVariableRecordEngine> Create(const nx::structure::TnxBaseRecordDescriptor& aDescriptor,
                                                         const nx::structure::TnxFieldsDescriptor& aFields,
                                                         nx::storage::TnxBlockAccess& aDataFile,
                                                         nx::storage::TnxBlockAccess& aHeaderFile);

  void GetRecordCount(TnxRecordTransaction* aTrans, uint32_t& aCount) override;
  void ReadRecord(TnxRecordTransaction* aTrans, uint8_t* aData, TnxRefNr aRefNr) override;
  TnxRecordIteratorResult ReadRecordForIterate(TnxRecordTransaction* aTrans, uint8_t* aData,
                                               const TnxRecordFilter* aFilter, void* aCookie,
                                               TnxRecordIterator aIterator, TnxRefNr aRefNr) override;
  TnxResult RecNoGet(TnxRecordTransaction* aTrans, const TnxRecordFilter* aFilter, bool aBackward, uint32_t& aRecNo,
                     TnxRefNr aRefNr) override;
  TnxResult RecNoSet(TnxRecordTransaction* aTrans, uint32_t aRecNo, bool aBackward, const TnxRecordFilter* aFilter,
                     TnxRefNr& aRefNr) override;
  // The heap engine's ID.
  int32_t GetRecoverID() const override { return reHeapEngine->ID(); }
  // Records of the primary segments of one raw heap block; a forwarder's record is read from
  // its moved body through the heap.
  void RecoverIterate(const uint8_t* aBlock, nx::storage::TnxBlockNumber aBlockNumber, void* aCookie,
                      TnxRecordIterator aIterator) override;
  // Raises 12289.
  TnxResult ReplaceAllRecords(TnxRecordTransaction* aTrans, void* aCookie, TnxRecordReplacer aReplacer) override;

  nx::storage::TnxBaseHeapEngine& HeapEngine() const { return *reHeapEngine; }
  TnxBaseRecordCompressionEngine& CompressionEngine() const { return *reCompressionEngine; }
  uint16_t HeaderSection() const { return reHeaderSection; }

  // The header section as stored.
  struct Section {
    uint32_t RecordCount = 0;
    uint32_t FirstBlock = 0;
    uint32_t LastBlock = 0;
  };
  Section ReadSection() const;
  // Decodes the record of the segment aSegment (aSize bytes, reference aRefNr) into aTarget,
  // following forwarders; raises 8962 (or the heap's and compression's errors) when it cannot.
  void DecodeSegment(const uint8_t* aSegment, uint16_t aSize, TnxRefNr aRefNr, uint8_t* aTarget);

private:
  [[noreturn]] void Raise(nx::errors::TnxResult aCode, const char* aFormat, long long aValue) const;
  // The body of one record: decodes it into aTarget (RecordLength bytes).
  void ReadInto(TnxRefNr aRefNr, uint8_t* aTarget, bool aMovedAllowed);

  // Walks the chain forwards (backwards), calling aVisit(block, number) until it returns false.
  template <class TVisit>
  void WalkChain(TnxRecordTransaction* aTrans, bool aBackward, TVisit&& aVisit);
  void ReadNeighbour(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, uint8_t* aData,
                     TnxRefNr aFromRefNr) override;
  void Scan(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, const TnxRecordFilter* aFilter,
            void* aCookie, TnxRecordIterator aIterator, uint8_t* aData) override;
  // The next (previous) primary segment of a heap block after (before) aSegment; null at the end.
  const uint8_t* NextPrimary(const uint8_t* aBlock, bool aBackward, uint32_t& aSegment, uint16_t& aSize) const;

  nx::storage::TnxBlockAccess* headerFile_;
  uint16_t reHeaderSection = 0;
  std::unique_ptr<nx::storage::TnxBaseHeapEngine> reHeapEngine;
  std::unique_ptr<TnxBaseRecordCompressionEngine> reCompressionEngine;
  std::vector<uint8_t> reRecordBuffer;  // a second record buffer for filters and scans
  uint16_t reRawPaddingSize = 0;
};

}  // namespace nx::records
