// A table cursor: a client's reader of one open table. Made by TnxServerDatabase::CursorOpen,
// owned by its database (the client may delete it), attached to the folder's shared root table
// for its whole life.
//
// The cursor stands at a position in one index of the table, or in the record engine's storage
// order when it uses no index (index -1; a table without indices engine always reads so). It
// is made on the table's default index and positioned before the first record.
//
// Every public operation sets the calling thread's deadline from the cursor's timeout, takes
// the session lock (another thread is refused at once with 0x2107), enters the root table's
// content portal for reading around storage access, and returns a result code; no exception
// leaves the cursor (details wait in the thread's last-converted-exception slot). The cursor
// stays usable after any failure.
//
// Positions and answers of the record steps:
//   before the first record (SetToBegin, creation, index switch): Next = first record or
//     0x2202, Prior = 0x2201, Get = 0x2201;
//   on a record (after a fetch): Next / Prior = neighbour, Get = this record again;
//   on a crack (the current key vanished): Next / Prior = neighbour, Get = 0x2205 (0x2204 when
//     the record was deleted);
//   after the last record (SetToEnd, 0x2202 from Next): Next = 0x2202 without touching storage,
//     Prior = last record or 0x2201, Get = 0x2202.
// A record is copied into the caller's buffer exactly as the record engine delivers it (record
// length bytes); no memory is allocated per record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/indexes/nxsiIndexPath.h"
#include "engine/server/nxsrBlobHandler.h"
#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTaskInfo.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/structure/nxsdDataDictionary.h"

namespace nx::server {

class TnxServerDatabase;
class TnxServerBaseTable;
class TnxServerRootTable;

// A record filter the cursor consults (borrowed; set by operations outside the read path).
class TnxCursorRecordFilter {
public:
  virtual ~TnxCursorRecordFilter() = default;
  virtual bool IsActive() const = 0;
  // Whether the record buffer belongs to the cursor's view.
  virtual bool MatchesBuffer(const uint8_t* aRecord) = 0;
};

// A key filter the cursor passes to the index's key steps (borrowed).
class TnxCursorKeyFilter {
public:
  virtual ~TnxCursorKeyFilter() = default;
  virtual bool IsActive() const = 0;
  virtual bool MatchesKey(const uint8_t* aKey, int64_t aRefNr) = 0;
};

// One end of a range on the cursor's index.
struct TnxRangeInfo {
  std::vector<uint8_t> riKey;  // a key of the index's key engine
  uint32_t riFieldCount = 0;   // key fields compared (0 = all)
  uint32_t riPartitial = 0;    // partial length of the last compared field
  bool riExclusive = false;
  bool riValid = false;        // false: no bound on this side
};

class TnxServerTableCursor {
public:
  // Default timeout of a filtered step, milliseconds.
  static constexpr uint32_t kDefaultFilterTimeout = 500;

  // Attaches to aTable (call with the table's cursor lock held): record buffer, open mode
  // (aOpenMode when the table's files are open for writing, else omReadOnly; a read-only
  // cursor answers writes with ReadOnlyResult()), BLOB handler, the table's default index (no
  // index when it cannot be selected), positioned before the first record. Raises on failure.
  TnxServerTableCursor(TnxServerDatabase* aDatabase, TnxServerBaseTable* aTable, TnxShareMode aShareMode,
                       TnxOpenMode aOpenMode, int64_t aTimeout, bool aBlobCache);
  // Detaches from the table (which becomes inactive with its last cursor), releases its
  // record locks and leaves the database.
  ~TnxServerTableCursor();
  TnxServerTableCursor(const TnxServerTableCursor&) = delete;
  TnxServerTableCursor& operator=(const TnxServerTableCursor&) = delete;

  TnxServerDatabase* Database() const { return sdbDatabase; }
  // The root table of the cursor's table (the table itself unless it is a nested table).
  TnxServerRootTable* Table() const;
  // The table the cursor reads: a root table or a nested table.
  TnxServerBaseTable* BaseTable() const { return stcTable; }
  // The full name of that table ("Root" or "Root:Child...").
  std::string FullName() const;
  TnxShareMode ShareMode() const { return stcShareMode; }
  TnxOpenMode OpenMode() const { return sbcOpenMode; }
  bool IsReadOnly() const { return sbcIsReadOnly; }
  // The code a write attempt answers (0x2A0B, or 0x2F08 for an outdated table or one whose
  // stored keys were built under another NLS version) and its detail.
  TnxResult ReadOnlyResult() const { return sbcReadOnlyResult; }
  const std::string& ReadOnlyResultMessage() const { return sbcReadOnlyResultMessage; }
  int64_t Timeout() const { return atoTimeout; }
  bool BlobCache() const { return stcBlobCache; }
  // The cursor's own record buffer (record length + 4 bytes).
  const std::vector<uint8_t>& RecordBuffer() const { return sbcRecordBuffer; }

  // The root table's dictionary, the cursor's table descriptor (the dictionary itself, or a
  // nested table's descriptor inside it) and its fields (shared, read-only, valid while the
  // cursor lives).
  const nx::structure::TnxDataDictionary& Dictionary() const;
  const nx::structure::TnxBaseTableDescriptor& TableDescriptor() const;
  const nx::structure::TnxFieldsDescriptor& FieldsDescriptor() const;
  // Bytes of a record as the steps copy it (the fields descriptor's record length).
  uint32_t RecordLength() const;
  // The BLOB handler's class name ("TnxNullBlobHandler", ...).
  const char* BlobHandlerClassName() const { return stcBlobHandler->ClassName(); }

  // ---- record buffers (no lock, no deadline)
  // A buffer of record length + 4 bytes, initialised by the fields descriptor.
  std::vector<uint8_t> RecordBufferAlloc() const;
  void RecordBufferClear(uint8_t* aBuffer) const;

  // ---- positions
  TnxResult SetToBegin();
  TnxResult SetToEnd();
  // Copies the next / previous / current record into aData (RecordLength() bytes; null: only
  // move and check). aLockType other than nxltNoLock asks the table for a record lock
  // (0x2801 held by another session's cursor, 0x280E by another cursor of this session).
  TnxResult RecordGetNext(TnxLockType aLockType, uint8_t* aData);
  TnxResult RecordGetPrior(TnxLockType aLockType, uint8_t* aData);
  TnxResult RecordGet(TnxLockType aLockType, uint8_t* aData);

  // Bytes of a bookmark of the current index (24 + key length).
  uint32_t BookmarkSize() const;
  // Writes the bookmark of the current position; 0x2702 when aSize is below BookmarkSize().
  TnxResult GetBookmark(uint8_t* aBookmark, uint32_t aSize);
  // Returns to a bookmark of this index; 0x2725 when it does not belong to it.
  TnxResult SetToBookmark(const uint8_t* aBookmark, uint32_t aSize);
  // Orders two bookmarks of this index (aSize bytes each): aCompResult < 0 when the first
  // stands before the second, 0 at the same place, > 0 after; the beginning comes first and
  // the end last. 0x2725 when either does not belong to the index (aCompResult unchanged).
  TnxResult CompareBookmarks(const uint8_t* aBookmark1, const uint8_t* aBookmark2, uint32_t aSize,
                             int32_t& aCompResult);
  // The value a bookmark of this index stands for: the record reference (one 64-bit integer)
  // without an index, the key's field values with one; no values for a bookmark at either end.
  // 0x2725 when the bookmark does not belong to the index.
  TnxResult BookmarkAsVariant(const uint8_t* aBookmark, uint32_t aSize,
                              std::vector<nx::structure::TnxVariant>& aVariant);

  // Record numbers: the 1-based position of the current record in the cursor's order (index
  // order, or storage order without an index), counted from the last record with aFlipOrder,
  // counting only what the key filter and the range let through (and, without an index, the
  // record filter). Both engines keep positions, so the cursor supports them.
  bool RecNoSupported() const { return true; }
  // Answers 0; the position checks' codes when the cursor stands on no record (0x2201,
  // 0x2202, 0x2205, 0x2204); 0x3001 with an index while a record filter is active (the index
  // cannot count what a record filter rejects).
  TnxResult RecNoGet(uint32_t& aRecNo, bool aFlipOrder);
  // Stands the cursor on the record at position aRecNo (same counting as RecNoGet). A
  // position of 0 or beyond the last record answers 0x2202 and leaves the cursor after the
  // last record (before the first with aFlipOrder); 0x3001 as for RecNoGet.
  TnxResult RecNoSet(uint32_t aRecNo, bool aFlipOrder);

  // ---- indexes
  // Selects index aIndexName (ignoring case; empty: by aIndexID, -1 = no index). Unknown name
  // or number: 0x270D; keys built under another NLS version: 0x2F08. With aPosnOnRec the new
  // index stands on the current record (0x2205 when there is none); without, before the first
  // record. On failure index and position stay as they were.
  TnxResult SwitchToIndex(const std::string& aIndexName, int32_t aIndexID, bool aPosnOnRec);
  // The current index number, -1 without an index.
  TnxResult GetIndexID(int32_t& aIndexID);

  // ---- counts
  // The count with rcoClientFilteredKeyCount: the index's stored key count, or the record
  // engine's stored record count without an index; no record is visited unless a filter or a
  // range asks for it.
  TnxResult GetRecordCount(uint32_t& aRecCount, bool aEstimate = false);
  // rcoTotalRecordCount (or no index): the record engine's count, counted by iteration when
  // the option is above rcoRangedKeyCount and a filter is active. With an index: options from
  // rcoRangedKeyCount on with a range end set or a filter active count by iteration (filters
  // apply from rcoServerFilteredKeyCount on), or with aEstimate take the index's estimate of
  // the range's keys without visiting records; otherwise the index's stored key count.
  TnxResult GetRecordCountEx(TnxRecordCountOption aOption, uint32_t& aRecCount, bool aEstimate = false);
  // The same counts answered through a task (nxsrServerTaskInfo.h). A count that needs no
  // walk is made at once and handed back in a finished TnxServerDoNothingTaskInfo (the call
  // answers the count's code). A walk runs in a TnxServerGetRecCountTaskInfo on its own thread,
  // which holds the session lock while it counts (other threads' calls on the session answer
  // 0x2107 meanwhile); the call waits up to 2000 ms for it to start and answers 0. aTask is
  // shared with the cursor; freeing the cursor waits for a running count.
  TnxResult GetRecordCountAsync(std::shared_ptr<TnxServerTaskInfo>& aTask, bool aEstimate = false);
  TnxResult GetRecordCountExAsync(TnxRecordCountOption aOption, std::shared_ptr<TnxServerTaskInfo>& aTask,
                                  bool aEstimate = false);

  // ---- BLOBs (through the cursor's BLOB handler; a table without BLOB fields: 0x3001)
  TnxResult BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg = false);
  // Appends up to aLen bytes from aOffset to aStream.
  TnxResult BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::vector<uint8_t>& aStream,
                     bool aReadOrg = false);

  // ---- batch read: aStream := [result of the last fetch: 4][record count: 4] then per
  // record [entry length L: 4][L bytes: record, bookmark (gboBookmarks), BLOB data (gboBlobs)].
  // aCutoffSize 0xFFFFFFFF means 524288; aMaxRecords <= 0 means no limit.
  TnxResult RecordGetBatch(uint32_t aCutoffSize, TnxRecordGetBatchExOptions aOptions, std::vector<uint8_t>& aStream,
                           int32_t aMaxRecords, bool aForward);

  // ---- filters and ranges consulted by the steps (none on the read path)
  TnxResult FilterSetTimeout(uint32_t aTimeout);
  // Borrowed; null removes. The filter must outlive its attachment.
  void SetRecordFilter(TnxCursorRecordFilter* aFilter) { sbcFilter = aFilter; }
  void SetKeyFilter(TnxCursorKeyFilter* aFilter) { sbcKeyFilter = aFilter; }
  // Range ends on the current index (keys of KeyLength() bytes; null = no bound). 0x270D
  // without an index.
  TnxResult RangeSet(const uint8_t* aStartKey, uint32_t aStartFieldCount, bool aStartExclusive,
                     const uint8_t* aEndKey, uint32_t aEndFieldCount, bool aEndExclusive);
  TnxResult RangeReset();

  // The current path (for diagnostics and tests).
  const nx::indexes::TnxBaseIndexPath& IndexPath() const { return *stcIndexPath; }

private:
  template <class F>
  TnxResult Call(F&& aBody);

  // Implementations without session lock or deadline.
  TnxResult sbcRecordGetNext(TnxLockType aLockType, uint8_t* aData);
  TnxResult sbcRecordGetPrior(TnxLockType aLockType, uint8_t* aData);
  TnxResult sbcRecordGet(TnxLockType aLockType, uint8_t* aData);
  TnxResult sbcSwitchToIndex(const std::string& aIndexName, int32_t aIndexID, bool aPosnOnRec);
  TnxResult sbcGetRecordCountEx(TnxRecordCountOption aOption, uint32_t& aRecCount, bool aEstimate);
  TnxResult sbcCountByIteration(TnxRecordCountOption aOption, uint32_t& aRecCount);
  // Whether GetRecordCountEx with these arguments walks the records.
  bool CountNeedsIteration(TnxRecordCountOption aOption, bool aEstimate) const;
  TnxResult sbcBlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg);
  TnxResult sbcRecNoGet(uint32_t& aRecNo, bool aFlipOrder);
  TnxResult sbcRecNoSet(uint32_t aRecNo, bool aFlipOrder);
  // The index position of the first key of the range in the given direction (1 when that end
  // of the range is open); 0x2202 when the range holds no key.
  TnxResult RangeOrigin(bool aFlipOrder, uint32_t& aOrigin);
  // Whether the path's key lies beyond the range end of the given direction.
  bool BeyondRange(const nx::indexes::TnxBaseIndexPath& aPath, bool aFlipOrder) const;
  TnxResult sbcRecordGetBatch(uint32_t aCutoffSize, TnxRecordGetBatchExOptions aOptions,
                              std::vector<uint8_t>& aStream, int32_t aMaxRecords, bool aForward);

  // One step of the index (or storage order) with the range checks; 0, 0x2202 / 0x2201.
  TnxResult StepForward(uint8_t* aData);
  TnxResult StepBackward(uint8_t* aData);
  TnxResult AskRecordLock(TnxLockType aLockType, bool aForward, bool aMovePath);
  // aCode with the detail "<marker>", two carriage returns and the reasons' lines, when there
  // are reasons; empties them.
  static TnxResult LockRefused(TnxResult aCode, std::vector<std::string>& aReasons);
  bool FilterActive() const { return sbcFilter && sbcFilter->IsActive(); }
  bool KeyFilterActive() const { return sbcKeyFilter && sbcKeyFilter->IsActive(); }
  void FilterBeginTimeout();
  TnxResult FilterCheckTimeout() const;
  const nx::indexes::TnxKeyFilter* KeyFilterFunction() const;
  void ReadRecordAt(int64_t aRefNr, uint8_t* aData);
  // Installs aIndex with aPath (both may be none).
  void InstallIndex(nx::indexes::TnxBaseIndexEngine* aIndex, std::unique_ptr<nx::indexes::TnxBaseIndexPath> aPath);
  void FreeKeys();

  TnxServerDatabase* sdbDatabase;
  TnxServerBaseTable* stcTable;
  TnxShareMode stcShareMode;
  TnxOpenMode sbcOpenMode;
  bool sbcIsReadOnly = false;
  TnxResult sbcReadOnlyResult = 0;
  std::string sbcReadOnlyResultMessage;
  int64_t atoTimeout;
  bool stcBlobCache;
  std::vector<uint8_t> sbcRecordBuffer;

  nx::indexes::TnxBaseIndexEngine* stcIndexEngine = nullptr;
  std::unique_ptr<nx::indexes::TnxBaseIndexPath> stcIndexPath;
  uint8_t* stcKeyBuffer = nullptr;
  TnxRangeInfo stcRangeStart;
  TnxRangeInfo stcRangeEnd;
  std::unique_ptr<TnxBaseBlobHandler> stcBlobHandler;

  TnxCursorRecordFilter* sbcFilter = nullptr;
  TnxCursorKeyFilter* sbcKeyFilter = nullptr;
  nx::indexes::TnxKeyFilter sbcKeyFilterFunction;
  uint32_t sbcFilterTimeout = kDefaultFilterTimeout;
  uint64_t sbcFilterUntil = 0;
  int32_t sbcFilterTimeoutLock = 0;
  int32_t sbcReadOrgOverride = 0;
  // The last asynchronous count (shared with its caller).
  std::shared_ptr<TnxServerTaskInfo> sbcTaskInfo;
};

}  // namespace nx::server
