// TnxStaticRecordEngine ("nx1xDefault", "Static"): records in fixed-size slots of a chain of
// data blocks, with an in-use bitmap per block (layout in nxrcStaticRecordLayout.h).
//
// Errors (EnxStaticRecordEngineException):
//   15409 "Block number is either < 0, or >= number of blocks in file [%s, block %d]"
//   15412 "Number is not a valid Ostrabase record reference number [%s, ref %d]"  slot 0 or > R
//   15413 "Block just read from file is not a valid data block [%s, block %d]"  wrong signature or
//         number, or a chain that runs in a circle
//   8708  "Record has been deleted, cannot read/delete/update it [%s, ref %d]"
//   15495 "Maximum record size has been exceeded"  not one slot fits in a block
//   12289 on operations that need the write path
// Version 2 files also check the owner of every data block (the record descriptor's ID; 0x2302
// from the header format). A failed read changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/records/nxrcRecordEngine.h"
#include "engine/records/nxrcStaticRecordLayout.h"

namespace nx::records {

class TnxStaticRecordEngine : public TnxBaseRecordEngine {
public:
  // Opens the engine of an existing table: computes the slot geometry for the data file's
  // usable block size and aRecordLength, and locates the 20-byte header section aSectionName in
  // the header block of aHeaderFile (0x2208 when missing, 0x2301 for another size). aFileIsV1:
  // the dictionary's header signature is "NX!1" (blocks carry no owner). Both accessors must
  // outlive the engine.
  TnxStaticRecordEngine(int32_t aID, int32_t aTableVersion, nx::storage::TnxBlockAccess& aDataFile,
                        nx::storage::TnxBlockAccess& aHeaderFile, const std::string& aSectionName,
                        uint16_t aRecordLength, bool aFileIsV1);

  void GetRecordCount(TnxRecordTransaction* aTrans, uint32_t& aCount) override;
  void ReadRecord(TnxRecordTransaction* aTrans, uint8_t* aData, TnxRefNr aRefNr) override;
  TnxRecordIteratorResult ReadRecordForIterate(TnxRecordTransaction* aTrans, uint8_t* aData,
                                               const TnxRecordFilter* aFilter, void* aCookie,
                                               TnxRecordIterator aIterator, TnxRefNr aRefNr) override;
  TnxResult RecNoGet(TnxRecordTransaction* aTrans, const TnxRecordFilter* aFilter, bool aBackward, uint32_t& aRecNo,
                     TnxRefNr aRefNr) override;
  TnxResult RecNoSet(TnxRecordTransaction* aTrans, uint32_t aRecNo, bool aBackward, const TnxRecordFilter* aFilter,
                     TnxRefNr& aRefNr) override;
  // 0 on an "NX!1" file, else the engine's ID.
  int32_t GetRecoverID() const override { return reFileIsV1 ? 0 : bseID; }
  void RecoverIterate(const uint8_t* aBlock, nx::storage::TnxBlockNumber aBlockNumber, void* aCookie,
                      TnxRecordIterator aIterator) override;
  // Walks every record in physical order, handing aReplacer a copy in the scratch buffer. The
  // block cache holds committed images only, so changes made by aReplacer are not stored.
  TnxResult ReplaceAllRecords(TnxRecordTransaction* aTrans, void* aCookie, TnxRecordReplacer aReplacer) override;

  const static_layout::TnxStaticGeometry& Geometry() const { return geometry_; }
  uint16_t HeaderSection() const { return reHeaderSection; }

  // The header section as stored.
  struct Section {
    uint32_t RecordCount = 0;
    uint32_t FirstBlock = 0;
    uint32_t LastBlock = 0;
    uint32_t FreeCount = 0;
    uint32_t FirstFreeBlock = 0;
  };
  Section ReadSection() const;

private:
  // Fetches data block aBlock after checking its number (15409); the block access then checks the
  // stored number and, in version 2 files, the owner (8962); last the engine checks the signature
  // and stored number itself (15413).
  nx::storage::FetchedBlock FetchDataBlock(nx::storage::TnxBlockNumber aBlock) const;
  // Checks a reference before its block is fetched: block within the file (15409), slot (15412).
  void CheckSlot(TnxRefNr aRefNr) const;
  // The data block holding the record aRefNr after CheckSlot and FetchDataBlock; raises 8708
  // when the slot is not in use.
  nx::storage::FetchedBlock FetchRecordBlock(TnxRefNr aRefNr) const;
  [[noreturn]] void Raise(nx::errors::TnxResult aCode, const char* aFormat, long long aValue) const;

  const uint8_t* Slot(const uint8_t* aBlock, uint32_t aSlot) const {
    return aBlock + geometry_.FirstRecordOffset + (aSlot - 1) * uint32_t{geometry_.RecordLength};
  }
  // The first used slot >= aFrom (the last used slot <= aFrom), 0 when none.
  uint32_t NextUsed(const uint8_t* aBlock, uint32_t aFrom) const;
  uint32_t PrevUsed(const uint8_t* aBlock, uint32_t aFrom) const;
  static bool InUse(const uint8_t* aBlock, uint32_t aSlot) {
    return (aBlock[static_layout::kInUseArray + (aSlot - 1) / 8] >> ((aSlot - 1) % 8)) & 1;
  }
  // Records of one block that count for positions (all used, or the matching ones).
  uint32_t CountInBlock(const uint8_t* aBlock, const TnxRecordFilter* aFilter) const;

  // Walks the chain forwards (backwards) from the first (last) block, calling aVisit(block,
  // number) for each until it returns false. Guards against circular chains.
  template <class TVisit>
  void WalkChain(TnxRecordTransaction* aTrans, bool aBackward, TVisit&& aVisit) const;
  // Shared body of ReadNextRecord and ReadPrevRecord.
  void ReadNeighbour(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, uint8_t* aData,
                     TnxRefNr aFromRefNr) override;
  void Scan(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, const TnxRecordFilter* aFilter,
            void* aCookie, TnxRecordIterator aIterator, uint8_t* aData) override;

  nx::storage::TnxBlockAccess* headerFile_;
  uint16_t reHeaderSection = 0;
  bool reDeleteBlocks = false;
  uint16_t reRecsPerBlock = 0;
  uint16_t reInUseArraySize = 0;
  uint16_t reRecordLength = 0;
  uint16_t reFirstRecordOffset = 0;
  bool reFileIsV1 = false;
  static_layout::TnxStaticGeometry geometry_;
};

}  // namespace nx::records
