// Record engines: keep the records of a table in the blocks of one of its files and hand whole
// record buffers back by record reference number, in physical order forwards and backwards and
// by physical record number.
//
// Record reference number (TnxRefNr): the high 32 bits are the block holding the record, the low
// 32 bits its slot (static engine, from 1) or heap segment (variable engine). 0 means no record;
// messages print it as one signed 64-bit decimal number.
//
// Family: "nx1xDefault" and "Static" build TnxStaticRecordEngine, "Variable" builds
// TnxVariableRecordEngine (RecordEngines(), CreateRecordEngine).
//
// Every operation runs under a TnxRecordTransaction (may be null): the cooperative check of the
// calling operation, which long scans call at every block change and whenever their slot counter
// is 2 modulo 1000, and which raises 15461 when the operation was cancelled or ran out of time.
// Blocks fetched by an operation are released before it returns (also when it raises). Records
// are read into caller buffers without allocation. One engine serves one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::structure {
class TnxBaseRecordDescriptor;
class TnxDataDictionary;
}  // namespace nx::structure

namespace nx::records {

using nx::errors::TnxResult;
using TnxRefNr = int64_t;

inline TnxRefNr MakeRefNr(uint32_t aBlock, uint32_t aSlot) {
  return static_cast<TnxRefNr>((static_cast<uint64_t>(aBlock) << 32) | aSlot);
}
inline uint32_t RefNrBlock(TnxRefNr aRefNr) { return static_cast<uint32_t>(static_cast<uint64_t>(aRefNr) >> 32); }
inline uint32_t RefNrSlot(TnxRefNr aRefNr) { return static_cast<uint32_t>(static_cast<uint64_t>(aRefNr)); }

// Result codes of the record engines.
namespace record_codes {
inline constexpr TnxResult kEndOfTable = 0x2202;        // 8706 "At end of table."
inline constexpr TnxResult kDeleted = 0x2204;           // 8708
inline constexpr TnxResult kNoCurrentRecord = 0x2205;   // 8709 "No current record."
inline constexpr TnxResult kCorruptHeader = 0x2301;     // 8961 "Corrupt table/index header."
inline constexpr TnxResult kDescriptorInvalid = 0x2714; // 10004
inline constexpr TnxResult kNotSupported = 0x3001;      // 12289
inline constexpr TnxResult kBlockOutOfFile = 0x3C31;    // 15409
inline constexpr TnxResult kInvalidRefNr = 0x3C34;      // 15412
inline constexpr TnxResult kInvalidDataBlock = 0x3C35;  // 15413
inline constexpr TnxResult kCancelled = 0x3C65;         // 15461 "Processing cancelled"
inline constexpr TnxResult kRecordTooLarge = 0x3C87;    // 15495 "Maximum record size has been exceeded"
}  // namespace record_codes

enum TnxRecordIteratorResult : int32_t { rirContinue = 0, rirStop = 1 };

// Called for every record of a scan. aRecord points to breRecordLength bytes, valid only during
// the call (the caller's buffer when one was given, else the block image or a scratch buffer).
using TnxRecordIterator = TnxRecordIteratorResult (*)(void* aCookie, TnxRefNr aRefNr, const uint8_t* aRecord);

// Called for every record by ReplaceAllRecords with a writable copy of the record; a non-zero
// result ends the walk with that code.
using TnxRecordReplacer = TnxResult (*)(void* aCookie, TnxRefNr aRefNr, uint8_t* aRecord);

// The active filter of a cursor: whether a whole record buffer belongs to the cursor's view.
class TnxRecordFilter {
public:
  virtual ~TnxRecordFilter() = default;
  virtual bool Matches(const uint8_t* aRecord) const = 0;
};

// The operation a record engine call runs under; its cooperative check raises 15461
// ("Processing cancelled") when the operation is to stop.
class TnxRecordTransaction {
public:
  virtual ~TnxRecordTransaction() = default;
  virtual void CooperativeCheck() = 0;
};

class TnxBaseRecordEngine : public nx::storage::TnxBaseSubEngine {
public:
  ~TnxBaseRecordEngine() override = default;

  // Bytes of a record buffer (the fields descriptor's record length).
  uint16_t RecordLength() const { return breRecordLength; }
  nx::storage::TnxBlockAccess& DataFile() const { return *breDataFile; }

  // The record count kept in the header section.
  virtual void GetRecordCount(TnxRecordTransaction* aTrans, uint32_t& aCount) = 0;

  // Copies the record aRefNr into aData (RecordLength bytes), or only checks that it can be read
  // when aData is null. Raises the engine's reference errors (see the engines).
  virtual void ReadRecord(TnxRecordTransaction* aTrans, uint8_t* aData, TnxRefNr aRefNr) = 0;

  // The next (previous) record in physical order after (before) aFromRefNr, or the first (last)
  // record for aFromRefNr 0. aRefNr := its reference, or 0 at the end (beginning); aData (may be
  // null) receives the record.
  void ReadNextRecord(TnxRecordTransaction* aTrans, TnxRefNr& aRefNr, uint8_t* aData, TnxRefNr aFromRefNr) {
    ReadNeighbour(aTrans, false, aRefNr, aData, aFromRefNr);
  }
  void ReadPrevRecord(TnxRecordTransaction* aTrans, TnxRefNr& aRefNr, uint8_t* aData, TnxRefNr aFromRefNr) {
    ReadNeighbour(aTrans, true, aRefNr, aData, aFromRefNr);
  }

  // Calls aIterator for every record in physical (reverse) order that aFilter (may be null)
  // matches. rirStop ends the scan with aRefNr the stopping record; a completed scan leaves
  // aRefNr 0. aData, when given, receives each record before the iterator sees it.
  void Iterate(TnxRecordTransaction* aTrans, TnxRefNr& aRefNr, const TnxRecordFilter* aFilter, void* aCookie,
               TnxRecordIterator aIterator, uint8_t* aData) {
    Scan(aTrans, false, aRefNr, aFilter, aCookie, aIterator, aData);
  }
  void IterateBackward(TnxRecordTransaction* aTrans, TnxRefNr& aRefNr, const TnxRecordFilter* aFilter, void* aCookie,
                       TnxRecordIterator aIterator, uint8_t* aData) {
    Scan(aTrans, true, aRefNr, aFilter, aCookie, aIterator, aData);
  }

  // The same for the one record aRefNr: the iterator's result, rirContinue (0) when the filter
  // rejects it.
  virtual TnxRecordIteratorResult ReadRecordForIterate(TnxRecordTransaction* aTrans, uint8_t* aData,
                                                       const TnxRecordFilter* aFilter, void* aCookie,
                                                       TnxRecordIterator aIterator, TnxRefNr aRefNr) = 0;

  // Physical positions, 1-based, counted from the last record when aBackward. With a filter
  // only matching records are counted, in every block, so a position and its reverse lookup
  // agree. RecNoGet: 0, 8709 (slot not in use, or the record does not match) or 8706 (the
  // record's block is not in the chain). RecNoSet: 0, or 8706 with aRefNr 0 when the position
  // lies beyond the last record.
  virtual TnxResult RecNoGet(TnxRecordTransaction* aTrans, const TnxRecordFilter* aFilter, bool aBackward,
                             uint32_t& aRecNo, TnxRefNr aRefNr) = 0;
  virtual TnxResult RecNoSet(TnxRecordTransaction* aTrans, uint32_t aRecNo, bool aBackward,
                             const TnxRecordFilter* aFilter, TnxRefNr& aRefNr) = 0;

  // The block owner that journal recovery looks for.
  virtual int32_t GetRecoverID() const = 0;
  // Calls aIterator for every record held by the raw image aBlock of block aBlockNumber, without
  // following chains. A block of another kind or carrying another number is ignored.
  virtual void RecoverIterate(const uint8_t* aBlock, nx::storage::TnxBlockNumber aBlockNumber, void* aCookie,
                              TnxRecordIterator aIterator) = 0;
  // Calls aReplacer on every record; a non-zero result ends the walk and is returned.
  virtual TnxResult ReplaceAllRecords(TnxRecordTransaction* aTrans, void* aCookie, TnxRecordReplacer aReplacer) = 0;
  // Drops per-transaction state.
  virtual void Rollback() {}

protected:
  // aDataFile: the accessor of the record descriptor's file; must outlive the engine.
  TnxBaseRecordEngine(int32_t aID, int32_t aTableVersion, nx::storage::TnxBlockAccess& aDataFile,
                      uint16_t aRecordLength)
      : TnxBaseSubEngine(aID, aTableVersion), breDataFile(&aDataFile), breRecordLength(aRecordLength),
        TempRecBuf(aRecordLength) {}

  // What each engine implements behind ReadNextRecord/ReadPrevRecord and Iterate/IterateBackward:
  // the walk in physical order, or in reverse physical order when aBackward, with the contracts
  // stated there.
  virtual void ReadNeighbour(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, uint8_t* aData,
                             TnxRefNr aFromRefNr) = 0;
  virtual void Scan(TnxRecordTransaction* aTrans, bool aBackward, TnxRefNr& aRefNr, const TnxRecordFilter* aFilter,
                    void* aCookie, TnxRecordIterator aIterator, uint8_t* aData) = 0;

  // Calls the cooperative check when there is a transaction.
  static void Check(TnxRecordTransaction* aTrans) {
    if (aTrans) aTrans->CooperativeCheck();
  }
  // Counter of slots looked at by a scan: checks when it reaches 2 modulo 1000.
  static void CountSlot(TnxRecordTransaction* aTrans, uint32_t& aCounter) {
    if (++aCounter % 1000 == 2) Check(aTrans);
  }

  nx::storage::TnxBlockAccess* breDataFile;
  uint16_t breRecordLength;
  std::vector<uint8_t> TempRecBuf;
};

// The file accessors a table's engines are created with. The header section lives in the
// header block of aHeaderFile (the main file); the records in aDataFile.
using TnxRecordEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseRecordEngine, const nx::structure::TnxBaseRecordDescriptor&,
                                     const nx::structure::TnxDataDictionary&, nx::storage::TnxBlockAccess&,
                                     nx::storage::TnxBlockAccess&>;

// The family's registry with "nx1xDefault", "Static" and "Variable" registered on first use.
TnxRecordEngineRegistry& RecordEngines();

// The engine named by aDescriptor.brdRecordEngine for the table of aDictionary (which must stay
// alive and unchanged while the engine lives). Opens an existing table: the header section is
// located, not created. Raises 15503 for an unknown name and the engine's creation errors.
std::unique_ptr<TnxBaseRecordEngine> CreateRecordEngine(const nx::structure::TnxBaseRecordDescriptor& aDescriptor,
                                                        const nx::structure::TnxDataDictionary& aDictionary,
                                                        nx::storage::TnxBlockAccess& aDataFile,
                                                        nx::storage::TnxBlockAccess& aHeaderFile);

}  // namespace nx::records
