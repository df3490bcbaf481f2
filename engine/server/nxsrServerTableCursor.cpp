/*
 * Walks the records of a table for one client, by index or in record order, and reads, locks,
 * counts and batches them. Public calls mostly go through Call, which sets the deadline and takes
 * the session lock; the sbc methods do the work, expect that lock to be held and can therefore
 * call one another. The index path is the cursor's position, and ranges, key filter and record
 * filter narrow what a step may land on. Storage is touched under TnxContentLock. Switching the
 * index replaces path, key buffer and ranges together.
 */
#include "engine/server/nxsrServerTableCursor.h"

#include <cstring>
#include <mutex>

#include "engine/errors/nxllMessageText.h"
#include "engine/server/nxsrServerDatabase.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerSession.h"
#include "engine/server/nxsrSessionLock.h"

namespace nx::server {

using nx::indexes::TnxBaseIndexEngine;
using nx::indexes::TnxBaseIndexPath;

namespace {

constexpr TnxResult kAtBeginning = 0x2201;
constexpr TnxResult kAtEnd = 0x2202;
constexpr TnxResult kNoCurrentRecord = 0x2205;
constexpr TnxResult kInvalidParameter = 0x2702;
constexpr TnxResult kNoSuchIndex = 0x270D;
constexpr TnxResult kNotSupported = 0x3001;
constexpr TnxResult kNLSVersion = 0x2F08;
constexpr TnxResult kFilterTimedOut = 0x3C54;
// Used by a batch read whose caller passes 0xFFFFFFFF as cutoff.
constexpr uint32_t kDefaultBatchCutoff = 524288;
constexpr int64_t kTaskStartTimeout = 2000;
using nx::errors::kOrgMarker;

constexpr const char* kNLSIndexText =
    "Current NLS version differs from NLS version of stored keys. Table must be packed before index can be used";
constexpr const char* kNLSTableText =
    "Table contains one or more indices where NLS version of stored keys differs from current NLS version. Table "
    "must be packed to enable write access";

// The cursor's record filter as the record engine asks for it.
class RecordFilterAdapter final : public nx::records::TnxRecordFilter {
public:
  // Does not own the filter; an adapter lives only for one call into the record engine.
  explicit RecordFilterAdapter(TnxCursorRecordFilter* aFilter) : filter_(aFilter) {}
  bool Matches(const uint8_t* aRecord) const override { return filter_->MatchesBuffer(aRecord); }

private:
  TnxCursorRecordFilter* filter_;
};

}  // namespace

// Holds what every storage access of a cursor holds: the read side of the table's content
// portal (not for an exclusive cursor, which no other cursor can meet) and the table's engine
// lock.
class TnxContentLock {
public:
  // The portal is entered before the engine lock, and the reverse order of destruction gives the
  // engine lock back first. Scopes nest on one thread: a batch read holds one while each fetch
  // inside it takes another, which is why the engine lock has to be recursive.
  TnxContentLock(TnxServerBaseTable& aTable, TnxShareMode aShareMode)
      : portal_(aShareMode == smExclusive ? nullptr : &aTable.Root()->ContentPortal()),
        engines_(aTable.Root()->EngineLock()) {}

private:
  TnxPortalReadScope portal_;
  std::lock_guard<std::recursive_mutex> engines_;
};

// Opens the cursor on its default index, or in record order when that index cannot be used. A
// table whose files are open read-only makes the cursor read-only whatever mode was asked for.
TnxServerTableCursor::TnxServerTableCursor(TnxServerDatabase* aDatabase, TnxServerBaseTable* aTable,
                                           TnxShareMode aShareMode, TnxOpenMode aOpenMode, int64_t aTimeout,
                                           bool aBlobCache)
    : sdbDatabase(aDatabase),
      stcTable(aTable),
      stcShareMode(aShareMode),
      sbcOpenMode(aTable->Root()->OpenMode() == omReadOnly ? omReadOnly : aOpenMode),
      atoTimeout(aTimeout),
      stcBlobCache(aBlobCache),
      sbcRecordBuffer(aTable->RecordBufferSize(), 0),
      stcIndexPath(std::make_unique<TnxBaseIndexPath>(nullptr)) {
  // The first reason for being read-only wins, since the later checks are skipped once
  // sbcIsReadOnly is set. The stored code and text therefore belong to that first reason.
  if (sbcOpenMode == omReadOnly) {
    sbcIsReadOnly = true;
    sbcReadOnlyResult = 0x2A0B;
  }
  if (!sbcIsReadOnly && stcTable->NLSVersionChanged()) {
    sbcIsReadOnly = true;
    sbcReadOnlyResult = kNLSVersion;
    sbcReadOnlyResultMessage = kNLSTableText;
  }
  // Looks at sbcKeyFilter each time it is called, so changing the filter needs no new function. It
  // captures this, so the cursor must stay at its address.
  sbcKeyFilterFunction = [this](const uint8_t* aKey, nx::indexes::TnxRefNr aRefNr) {
    return sbcKeyFilter == nullptr || sbcKeyFilter->MatchesKey(aKey, static_cast<int64_t>(aRefNr));
  };
  // Picks the BLOB access once for the cursor's life: a null handler for tables without a BLOB
  // engine or BLOB fields, otherwise a caching or a pass-through one according to aBlobCache.
  if (!stcTable->BlobEngine() || !stcTable->HasBlobFields())
    stcBlobHandler = std::make_unique<TnxNullBlobHandler>();
  else if (stcBlobCache)
    stcBlobHandler = std::make_unique<TnxCachingBlobHandler>(stcTable->BlobEngine(), sdbDatabase->BlobLinkHandler(),
                                                             stcTable->BlobFields());
  else
    stcBlobHandler = std::make_unique<TnxPassthroughBlobHandler>(
        stcTable->BlobEngine(), sdbDatabase->BlobLinkHandler(), stcTable->BlobFields());

  // From here on a failure must detach the cursor by hand, because the destructor does not run for
  // an object whose constructor throws. Hence the try block starts right after this call.
  stcTable->CursorAttached(this);
  try {
    int32_t defaultIndex = -1;
    const auto& dictionary = Dictionary();
    const auto& descriptor = TableDescriptor();
    if (stcTable->IndicesEngine() && descriptor.tdIndicesDescriptor)
      defaultIndex = descriptor.tdIndicesDescriptor->midDefaultIndex;
    // A default index that cannot be used, for example because its keys were stored under another
    // NLS version, does not stop the open. The message of the failed try is cleared and the cursor
    // falls back to number -1, record order; only a failure of that is thrown.
    if (nxsrGuard([&] { return sbcSwitchToIndex({}, defaultIndex, false); }) != 0) {
      nxsrSetMessage(0, {});
      if (TnxResult r = nxsrGuard([&] { return sbcSwitchToIndex({}, -1, false); }))
        throw nx::errors::EnxServerEngineException(r);
    }
    if (!sbcIsReadOnly && dictionary.GetDictionaryVersion() < 2) {
      sbcIsReadOnly = true;
      sbcReadOnlyResult = kNLSVersion;
      sbcReadOnlyResultMessage = "Table format outdated. Table must be packed to enable write access";
    }
    stcIndexPath->SetToBof();
  } catch (...) {
    FreeKeys();
    stcTable->CursorDetached(this);
    throw;
  }
}

TnxServerTableCursor::~TnxServerTableCursor() {
  // A count running on its task thread uses the cursor until it ends.
  if (auto* running = dynamic_cast<TnxServerGetRecCountTaskInfo*>(sbcTaskInfo.get())) running->Join();
  // Locks, key buffer, path and BLOB handler go while the cursor is still attached, because they
  // reach into the table and its engines. After the last detach the table may be put on the
  // inactive list and freed.
  stcTable->RecordLocksClear(this);
  FreeKeys();
  stcIndexPath.reset();
  stcBlobHandler.reset();
  stcTable->CursorDetached(this);
  sdbDatabase->CursorClosing(this);
}

template <class F>
TnxResult TnxServerTableCursor::Call(F&& aBody) {
  // The body has a guard of its own so that an exception becomes a result while the session lock
  // is still held, and Finish sees that result. The outer guard covers the deadline and lock
  // scopes themselves.
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(sdbDatabase->Session()->Lock());
    if (lock.Result()) return lock.Result();
    const TnxResult result = nxsrGuard(aBody);
    return lock.Finish(result);
  });
}

TnxServerRootTable* TnxServerTableCursor::Table() const { return stcTable->Root(); }

std::string TnxServerTableCursor::FullName() const { return stcTable->FullName(); }

const nx::structure::TnxDataDictionary& TnxServerTableCursor::Dictionary() const {
  // Dereferenced unchecked: the dictionary is null before OpenFiles, so a cursor may only be made
  // on a table that has been opened.
  return *stcTable->Root()->Dictionary();
}

const nx::structure::TnxBaseTableDescriptor& TnxServerTableCursor::TableDescriptor() const {
  return *stcTable->TableDescriptor();
}

const nx::structure::TnxFieldsDescriptor& TnxServerTableCursor::FieldsDescriptor() const {
  return stcTable->FieldsDescriptor();
}

uint32_t TnxServerTableCursor::RecordLength() const {
  return static_cast<uint32_t>(FieldsDescriptor().GetRecordLength());
}

std::vector<uint8_t> TnxServerTableCursor::RecordBufferAlloc() const {
  // Sized by RecordBufferSize, the same size the cursor uses for its own buffer, and not by
  // RecordLength. InitRecord then runs over zeroed bytes.
  std::vector<uint8_t> buffer(stcTable->RecordBufferSize(), 0);
  FieldsDescriptor().InitRecord(buffer.data());
  return buffer;
}

void TnxServerTableCursor::RecordBufferClear(uint8_t* aBuffer) const {
  if (!aBuffer) return;
  // Writes RecordBufferSize bytes, so the caller's buffer must be at least that large, as one from
  // RecordBufferAlloc is.
  std::memset(aBuffer, 0, stcTable->RecordBufferSize());
  FieldsDescriptor().InitRecord(aBuffer);
}

// ---- positions --------------------------------------------------------------------------------

TnxResult TnxServerTableCursor::SetToBegin() {
  // Only the path moves; no record is read, so an empty table is noticed by the next fetch and not
  // here.
  return Call([&] {
    stcIndexPath->SetToBof();
    return TnxResult(0);
  });
}

TnxResult TnxServerTableCursor::SetToEnd() {
  return Call([&] {
    stcIndexPath->SetToEof();
    return TnxResult(0);
  });
}

TnxResult TnxServerTableCursor::RecordGetNext(TnxLockType aLockType, uint8_t* aData) {
  return Call([&] { return sbcRecordGetNext(aLockType, aData); });
}

TnxResult TnxServerTableCursor::RecordGetPrior(TnxLockType aLockType, uint8_t* aData) {
  return Call([&] { return sbcRecordGetPrior(aLockType, aData); });
}

TnxResult TnxServerTableCursor::RecordGet(TnxLockType aLockType, uint8_t* aData) {
  return Call([&] { return sbcRecordGet(aLockType, aData); });
}

// Throws when there is no record engine, so callers must run inside a guard that turns the
// exception into a result.
void TnxServerTableCursor::ReadRecordAt(int64_t aRefNr, uint8_t* aData) {
  nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
  if (!records) throw nx::errors::EnxServerEngineException(kNotSupported, "The table has no record engine");
  records->ReadRecord(nullptr, aData, aRefNr);
}

const nx::indexes::TnxKeyFilter* TnxServerTableCursor::KeyFilterFunction() const {
  // Null tells the index engine that there is no key filter, which spares a call for each key. The
  // pointer refers to a member and is valid as long as the cursor.
  return KeyFilterActive() ? &sbcKeyFilterFunction : nullptr;
}

// Moves one step and applies the key filter and the end of the range, but not the record filter;
// that is left to the loop in sbcRecordGetNext. Past the last entry the path is set to the end and
// kAtEnd returned.
TnxResult TnxServerTableCursor::StepForward(uint8_t* aData) {
  TnxBaseIndexPath& path = *stcIndexPath;
  if (stcIndexEngine) {
    if (!stcIndexEngine->NextKey(path, KeyFilterFunction())) {
      path.SetToEof();
      return kAtEnd;
    }
    if (stcRangeEnd.riValid) {
      // The range end is the left operand. With an end key of 50 and a current key of 60 the
      // result is negative, so the step has left the range; on 50 itself the result is 0 and only
      // an exclusive end stops there.
      const int c = stcIndexEngine->KeyEngine().CompareKey(stcRangeEnd.riKey.data(), path.Key.data(),
                                                           static_cast<int32_t>(stcRangeEnd.riFieldCount),
                                                           static_cast<int32_t>(stcRangeEnd.riPartitial));
      if (c < 0 || (c == 0 && stcRangeEnd.riExclusive)) {
        path.SetToEof();
        return kAtEnd;
      }
    }
    // Read only after the range check, so a record outside the range never reaches the caller's
    // buffer.
    if (aData) ReadRecordAt(static_cast<int64_t>(path.RefNr), aData);
    return 0;
  }
  nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
  if (!records) throw nx::errors::EnxServerEngineException(kNotSupported, "The table has no record engine");
  nx::records::TnxRefNr next = 0;
  records->ReadNextRecord(nullptr, next, aData, static_cast<nx::records::TnxRefNr>(path.RefNr));
  // Record number 0 means that no further record was found.
  if (next == 0) {
    path.SetToEof();
    return kAtEnd;
  }
  // Without an index no engine keeps the path up to date, so the step records its new position
  // here by hand.
  path.RefNr = static_cast<nx::indexes::TnxRefNr>(next);
  path.Position = nx::indexes::ippOnKey;
  path.Deleted = false;
  return 0;
}

// The mirror of StepForward: it checks the start of the range and ends at the beginning of the
// table or range with kAtBeginning.
TnxResult TnxServerTableCursor::StepBackward(uint8_t* aData) {
  TnxBaseIndexPath& path = *stcIndexPath;
  if (stcIndexEngine) {
    if (!stcIndexEngine->PrevKey(path, KeyFilterFunction())) {
      path.SetToBof();
      return kAtBeginning;
    }
    if (stcRangeStart.riValid) {
      const int c = stcIndexEngine->KeyEngine().CompareKey(stcRangeStart.riKey.data(), path.Key.data(),
                                                           static_cast<int32_t>(stcRangeStart.riFieldCount),
                                                           static_cast<int32_t>(stcRangeStart.riPartitial));
      // The signs are the reverse of the forward case: with a start key of 20 and a current key of
      // 10 the comparison is positive and the step has left the range.
      if (c > 0 || (c == 0 && stcRangeStart.riExclusive)) {
        path.SetToBof();
        return kAtBeginning;
      }
    }
    if (aData) ReadRecordAt(static_cast<int64_t>(path.RefNr), aData);
    return 0;
  }
  nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
  if (!records) throw nx::errors::EnxServerEngineException(kNotSupported, "The table has no record engine");
  nx::records::TnxRefNr prior = 0;
  records->ReadPrevRecord(nullptr, prior, aData, static_cast<nx::records::TnxRefNr>(path.RefNr));
  if (prior == 0) {
    path.SetToBof();
    return kAtBeginning;
  }
  path.RefNr = static_cast<nx::indexes::TnxRefNr>(prior);
  path.Position = nx::indexes::ippOnKey;
  path.Deleted = false;
  return 0;
}

// Sets the tick at which skipping rejected records must stop: now plus the filter timeout, but not
// later than the deadline of the call. At tick 1000 with a timeout of 500 and a call deadline of
// 1200 the limit is 1200, not 1500. A timeout of 0 means no limit. Each fetch starts it afresh,
// including every fetch of a batch.
void TnxServerTableCursor::FilterBeginTimeout() {
  sbcFilterUntil = 0;
  if (sbcFilterTimeout == 0) return;
  sbcFilterUntil = nxTickCount64() + sbcFilterTimeout;
  const uint64_t deadline = TnxDeadlineScope::Deadline();
  if (deadline != 0 && deadline < sbcFilterUntil) sbcFilterUntil = deadline;
}

TnxResult TnxServerTableCursor::FilterCheckTimeout() const {
  const uint64_t now = nxTickCount64();
  // Tested before the call deadline, so when both have passed the caller gets the filter's code. A
  // positive sbcFilterTimeoutLock, as during a count, suspends this limit but not the call
  // deadline below.
  if (sbcFilterTimeoutLock <= 0 && sbcFilterUntil != 0 && sbcFilterUntil < now) return kFilterTimedOut;
  const uint64_t deadline = TnxDeadlineScope::Deadline();
  if (deadline != 0 && now > deadline) return kCodeTimeout;
  return 0;
}

// Adds the collected reasons to the code's message, one per line, and empties the list. Without
// reasons the code goes back unchanged and no message is set.
TnxResult TnxServerTableCursor::LockRefused(TnxResult aCode, std::vector<std::string>& aReasons) {
  if (aReasons.empty()) return aCode;
  std::string detail = std::string(kOrgMarker) + "\r\r";
  for (size_t i = 0; i < aReasons.size(); ++i) detail += (i ? "\r\n" : "") + aReasons[i];
  aReasons.clear();
  return nxsrSetMessage(aCode, detail);
}

// Locks the record the path stands on. If that is refused and aMovePath is set, the path moves off
// the record, to the side it came from, so that the cursor does not rest on a record whose lock it
// did not get.
TnxResult TnxServerTableCursor::AskRecordLock(TnxLockType aLockType, bool aForward, bool aMovePath) {
  bool isNew = false;
  std::vector<std::string> reasons;
  TnxResult r = stcTable->RecordLockAcquire(this, sdbDatabase->Session(), static_cast<int64_t>(stcIndexPath->RefNr),
                                            aLockType, isNew, &reasons);
  if (r != 0) r = LockRefused(r, reasons);
  if (r != 0 && aMovePath) {
    stcIndexPath->Position = aForward ? nx::indexes::ippOnCrackBefore : nx::indexes::ippOnCrackAfter;
    stcIndexPath->Deleted = false;
  }
  return r;
}

// Fetches the next record that passes range, key filter and record filter, then locks it if asked.
// At the end of the table it returns at once, before taking any lock.
TnxResult TnxServerTableCursor::sbcRecordGetNext(TnxLockType aLockType, uint8_t* aData) {
  TnxBaseIndexPath& path = *stcIndexPath;
  if (path.IsEof()) return kAtEnd;
  TnxContentLock content(*stcTable, stcShareMode);

  if (stcIndexEngine && path.IsBof() && stcRangeStart.riValid) {
    // From the beginning, a range start is found by a search and not by stepping over all earlier
    // keys. An exclusive start looks for a greater key, an inclusive one for a greater or equal
    // key.
    const bool found = stcIndexEngine->FindKey(
        stcRangeStart.riKey.data(), static_cast<int32_t>(stcRangeStart.riFieldCount),
        static_cast<int32_t>(stcRangeStart.riPartitial), 0, path,
        stcRangeStart.riExclusive ? nx::indexes::skaGreater : nx::indexes::skaGreaterEqual, KeyFilterFunction());
    if (!found || path.IsEof()) {
      path.SetToEof();
      return kAtEnd;
    }
    // Placed just before the key found, so that the StepForward below lands on that key and it
    // passes the same end-of-range check, read and filter as any other.
    path.SetToCrackBefore();
  }

  uint8_t* data = aData;
  // The record filter needs the bytes of the record even when the caller wants none, so the
  // cursor's own buffer stands in.
  if (!data && (FilterActive() || stcRangeEnd.riValid)) data = sbcRecordBuffer.data();
  if (FilterActive()) FilterBeginTimeout();
  TnxResult result = 0;
  for (;;) {
    result = StepForward(data);
    if (result != 0 || !FilterActive() || sbcFilter->MatchesBuffer(data)) break;
    // Asked only after a rejected record, so a match is returned even if it was found late. On a
    // timeout the path stays on the rejected record, and a repeated call goes on from there.
    if ((result = FilterCheckTimeout()) != 0) break;
  }
  // The lock is asked for last, so records that the filter rejects are never locked.
  if (result == 0 && aLockType != nxltNoLock) result = AskRecordLock(aLockType, true, true);
  return result;
}

// The counterpart of sbcRecordGetNext: from the end it searches for the range end, steps back, and
// checks the range start on the way.
TnxResult TnxServerTableCursor::sbcRecordGetPrior(TnxLockType aLockType, uint8_t* aData) {
  TnxBaseIndexPath& path = *stcIndexPath;
  if (path.IsBof()) return kAtBeginning;
  TnxContentLock content(*stcTable, stcShareMode);

  if (stcIndexEngine && path.IsEof() && stcRangeEnd.riValid) {
    const bool found = stcIndexEngine->FindKey(
        stcRangeEnd.riKey.data(), static_cast<int32_t>(stcRangeEnd.riFieldCount),
        static_cast<int32_t>(stcRangeEnd.riPartitial), 0, path,
        stcRangeEnd.riExclusive ? nx::indexes::skaSmaller : nx::indexes::skaSmallerEqual, KeyFilterFunction());
    if (!found || path.IsBof()) {
      path.SetToBof();
      return kAtBeginning;
    }
    // Placed just after the key found, so that the StepBackward below lands on it.
    path.Position = nx::indexes::ippOnCrackAfter;
    path.Deleted = false;
  }

  uint8_t* data = aData;
  if (!data && (FilterActive() || stcRangeStart.riValid)) data = sbcRecordBuffer.data();
  if (FilterActive()) FilterBeginTimeout();
  TnxResult result = 0;
  for (;;) {
    result = StepBackward(data);
    if (result != 0 || !FilterActive() || sbcFilter->MatchesBuffer(data)) break;
    if ((result = FilterCheckTimeout()) != 0) break;
  }
  if (result == 0 && aLockType != nxltNoLock) result = AskRecordLock(aLockType, false, true);
  return result;
}

// Reads the current record again without moving. With no buffer and no record filter it reads no
// record and only checks that the position is still valid.
TnxResult TnxServerTableCursor::sbcRecordGet(TnxLockType aLockType, uint8_t* aData) {
  TnxBaseIndexPath& path = *stcIndexPath;
  bool newLock = false;
  if (aLockType != nxltNoLock) {
    // A lock needs a record number, so the path must be on a record first. The lock is taken
    // before the read, so that the bytes returned are those read under it.
    if (TnxResult r = path.CheckCurrentState()) return r;
    std::vector<std::string> reasons;
    if (TnxResult r = stcTable->RecordLockAcquire(this, sdbDatabase->Session(), static_cast<int64_t>(path.RefNr),
                                                  aLockType, newLock, &reasons))
      return LockRefused(r, reasons);
  }
  // Kept because the validation below works on the path, while the release at the end must name
  // the record that was locked.
  const int64_t lockedRef = static_cast<int64_t>(path.RefNr);
  TnxResult result = nxsrGuard([&]() -> TnxResult {
    TnxContentLock content(*stcTable, stcShareMode);
    if (stcIndexEngine) stcIndexEngine->ValidateIndexPath(path);
    if (TnxResult r = path.CheckCurrentState()) return r;
    // The current key has to satisfy the key filter too; a record outside it counts as no current
    // record.
    if (KeyFilterActive() && (!path.KeyValid || !sbcKeyFilter->MatchesKey(path.Key.data(), static_cast<int64_t>(path.RefNr))))
      return kNoCurrentRecord;
    uint8_t* data = aData;
    if (!data && FilterActive()) data = sbcRecordBuffer.data();
    if (data) {
      ReadRecordAt(static_cast<int64_t>(path.RefNr), data);
      if (FilterActive()) {
        ++sbcReadOrgOverride;
        const bool accepted = sbcFilter->MatchesBuffer(data);
        --sbcReadOrgOverride;
        if (!accepted) return kNoCurrentRecord;
      }
    }
    return TnxResult(0);
  });
  // Only a lock made by this call is given back. One the cursor already held on the record
  // survives a failed read.
  if (result != 0 && newLock) stcTable->RecordLockRelease(this, lockedRef);
  return result;
}

// ---- bookmarks and record numbers ---------------------------------------------------------

uint32_t TnxServerTableCursor::BookmarkSize() const { return static_cast<uint32_t>(stcIndexPath->BookmarkSize()); }

TnxResult TnxServerTableCursor::GetBookmark(uint8_t* aBookmark, uint32_t aSize) {
  return Call([&] {
    // Sizes travel on as signed 32-bit numbers, so a larger value is refused before the cast could
    // turn it negative.
    if (aSize > static_cast<uint32_t>(INT32_MAX)) return kInvalidParameter;
    return stcIndexPath->GetBookmark(aBookmark, static_cast<int32_t>(aSize));
  });
}

TnxResult TnxServerTableCursor::SetToBookmark(const uint8_t* aBookmark, uint32_t aSize) {
  return Call([&] {
    if (!aBookmark || aSize > static_cast<uint32_t>(INT32_MAX)) return kInvalidParameter;
    return stcIndexPath->SetToBookmark(aBookmark, static_cast<int32_t>(aSize));
  });
}

TnxResult TnxServerTableCursor::CompareBookmarks(const uint8_t* aBookmark1, const uint8_t* aBookmark2, uint32_t aSize,
                                                 int32_t& aCompResult) {
  return Call([&]() -> TnxResult {
    if (!aBookmark1 || !aBookmark2 || aSize > static_cast<uint32_t>(INT32_MAX)) return kInvalidParameter;
    const int32_t size = static_cast<int32_t>(aSize);
    // Both bookmarks are checked before the comparison, which takes no size and so could not
    // notice a short one.
    if (TnxResult r = stcIndexPath->CheckBookmark(aBookmark1, size)) return r;
    if (TnxResult r = stcIndexPath->CheckBookmark(aBookmark2, size)) return r;
    const int c = stcIndexPath->CompareBookmarks(aBookmark1, aBookmark2);
    // Reduced to -1, 0 or 1, so callers may test for exact values. On failure aCompResult is left
    // as it was.
    aCompResult = c < 0 ? -1 : c > 0 ? 1 : 0;
    return 0;
  });
}

TnxResult TnxServerTableCursor::BookmarkAsVariant(const uint8_t* aBookmark, uint32_t aSize,
                                                  std::vector<nx::structure::TnxVariant>& aVariant) {
  return Call([&]() -> TnxResult {
    if (!aBookmark || aSize > static_cast<uint32_t>(INT32_MAX)) return kInvalidParameter;
    if (TnxResult r = stcIndexPath->CheckBookmark(aBookmark, static_cast<int32_t>(aSize))) return r;
    aVariant = stcIndexPath->BookmarkAsVariant(aBookmark);
    return 0;
  });
}

TnxResult TnxServerTableCursor::RecNoGet(uint32_t& aRecNo, bool aFlipOrder) {
  // The number is worked out in a local variable and copied only on success, so a failed call
  // leaves 0.
  aRecNo = 0;
  uint32_t recNo = 0;
  const TnxResult r = Call([&] { return sbcRecNoGet(recNo, aFlipOrder); });
  if (r == 0) aRecNo = recNo;
  return r;
}

TnxResult TnxServerTableCursor::RecNoSet(uint32_t aRecNo, bool aFlipOrder) {
  return Call([&] { return sbcRecNoSet(aRecNo, aFlipOrder); });
}

// Gives the index position of the first key of the range, counted from the end where counting
// starts; 1 without a bound there. With keys 10, 20, 30, 40 and 50 and an inclusive start of 30
// the origin is 3; flipped, with an inclusive end of 40, it is 2. An empty range gives kAtEnd.
TnxResult TnxServerTableCursor::RangeOrigin(bool aFlipOrder, uint32_t& aOrigin) {
  aOrigin = 1;
  const TnxRangeInfo& end = aFlipOrder ? stcRangeEnd : stcRangeStart;
  if (!end.riValid) return 0;
  using nx::indexes::TnxSearchKeyAction;
  const TnxSearchKeyAction action = aFlipOrder ? (end.riExclusive ? nx::indexes::skaSmaller : nx::indexes::skaSmallerEqual)
                                               : (end.riExclusive ? nx::indexes::skaGreater : nx::indexes::skaGreaterEqual);
  // A separate path keeps the cursor where it is. The index engine is present here because a bound
  // can only be valid with an index: RangeSet refuses without one and InstallIndex clears both
  // ends.
  std::unique_ptr<TnxBaseIndexPath> first = stcIndexEngine->CreateIndexPath();
  if (!stcIndexEngine->FindKey(end.riKey.data(), static_cast<int32_t>(end.riFieldCount),
                               static_cast<int32_t>(end.riPartitial), 0, *first, action, KeyFilterFunction()) ||
      !first->IsOnKey() || BeyondRange(*first, aFlipOrder))
    return kAtEnd;
  return stcIndexEngine->RecNoGet(*first, aOrigin, aFlipOrder, KeyFilterFunction());
}

// Tells whether a key lies past the far end of the range, seen in the direction of counting; the
// near end is RangeOrigin's concern. A path without a valid key is not treated as beyond.
bool TnxServerTableCursor::BeyondRange(const TnxBaseIndexPath& aPath, bool aFlipOrder) const {
  const TnxRangeInfo& end = aFlipOrder ? stcRangeStart : stcRangeEnd;
  if (!end.riValid || !aPath.KeyValid) return false;
  const int c = stcIndexEngine->KeyEngine().CompareKey(end.riKey.data(), aPath.Key.data(),
                                                       static_cast<int32_t>(end.riFieldCount),
                                                       static_cast<int32_t>(end.riPartitial));
  return aFlipOrder ? (c > 0 || (c == 0 && end.riExclusive)) : (c < 0 || (c == 0 && end.riExclusive));
}

// Number of the current record within the range and key filter, starting at 1. In record order the
// engine also applies the record filter while it counts.
TnxResult TnxServerTableCursor::sbcRecNoGet(uint32_t& aRecNo, bool aFlipOrder) {
  TnxContentLock content(*stcTable, stcShareMode);
  TnxBaseIndexPath& path = *stcIndexPath;
  if (stcIndexEngine) {
    // The index engine is given only the key filter, so its numbers would include records that the
    // record filter hides. The call is refused, and sbcCountByIteration relies on this to fall
    // back to counting one by one.
    if (FilterActive()) return nxsrSetMessage(kNotSupported, "Record numbers of an index do not honour a record filter");
    uint32_t position = 0;
    if (TnxResult r = stcIndexEngine->RecNoGet(path, position, aFlipOrder, KeyFilterFunction())) return r;
    uint32_t origin = 1;
    if (TnxResult r = RangeOrigin(aFlipOrder, origin)) return r == kAtEnd ? kNoCurrentRecord : r;
    // A position before the origin or past the far end lies outside the range. With origin 3,
    // position 4 becomes record number 2.
    if (position < origin || BeyondRange(path, aFlipOrder)) return kNoCurrentRecord;
    aRecNo = position - origin + 1;
    return 0;
  }
  if (TnxResult r = path.CheckCurrentState()) return r;
  nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
  if (!records) return kNotSupported;
  std::unique_ptr<RecordFilterAdapter> filter;
  if (FilterActive()) filter = std::make_unique<RecordFilterAdapter>(sbcFilter);
  return records->RecNoGet(nullptr, filter.get(), aFlipOrder, aRecNo, static_cast<nx::records::TnxRefNr>(path.RefNr));
}

TnxResult TnxServerTableCursor::sbcRecNoSet(uint32_t aRecNo, bool aFlipOrder) {
  TnxContentLock content(*stcTable, stcShareMode);
  TnxBaseIndexPath& path = *stcIndexPath;
  // A number outside the records leaves the path at the end in the direction of counting, which is
  // the beginning when flipped. The code is kAtEnd in both cases.
  auto beyond = [&] {
    if (aFlipOrder) path.SetToBof();
    else path.SetToEof();
    return kAtEnd;
  };
  if (aRecNo == 0) return beyond();
  if (stcIndexEngine) {
    if (FilterActive()) return nxsrSetMessage(kNotSupported, "Record numbers of an index do not honour a record filter");
    uint32_t origin = 1;
    if (TnxResult r = RangeOrigin(aFlipOrder, origin)) return r == kAtEnd ? beyond() : r;
    // The reverse of the sum in sbcRecNoGet: origin 3 and number 2 give position 4. It is done in
    // 64 bits because a large number plus the origin could wrap around to a small, valid-looking
    // position.
    const uint64_t target = uint64_t(origin) + aRecNo - 1;
    if (target > UINT32_MAX) return beyond();
    // Searched in a path of its own, so an error other than running past the end leaves the
    // cursor's position alone.
    std::unique_ptr<TnxBaseIndexPath> found = stcIndexEngine->CreateIndexPath();
    const TnxResult r = stcIndexEngine->RecNoSet(static_cast<uint32_t>(target), aFlipOrder, KeyFilterFunction(), *found);
    if (r == kAtEnd || (r == 0 && BeyondRange(*found, aFlipOrder))) return beyond();
    if (r != 0) return r;
    *stcIndexPath = *found;
    return 0;
  }
  nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
  if (!records) return kNotSupported;
  std::unique_ptr<RecordFilterAdapter> filter;
  if (FilterActive()) filter = std::make_unique<RecordFilterAdapter>(sbcFilter);
  nx::records::TnxRefNr refNr = 0;
  const TnxResult r = records->RecNoSet(nullptr, aRecNo, aFlipOrder, filter.get(), refNr);
  if (r == kAtEnd || (r == 0 && refNr == 0)) return beyond();
  if (r != 0) return r;
  // Clears the old position first; the number found and the on-key state are then set on top.
  path.SetToBof();
  path.RefNr = static_cast<nx::indexes::TnxRefNr>(refNr);
  path.Position = nx::indexes::ippOnKey;
  path.Deleted = false;
  return 0;
}

// ---- indexes ------------------------------------------------------------------------------

TnxResult TnxServerTableCursor::SwitchToIndex(const std::string& aIndexName, int32_t aIndexID, bool aPosnOnRec) {
  return Call([&] { return sbcSwitchToIndex(aIndexName, aIndexID, aPosnOnRec); });
}

TnxResult TnxServerTableCursor::GetIndexID(int32_t& aIndexID) {
  return Call([&] {
    aIndexID = stcIndexEngine ? stcIndexEngine->IndexNumber() : -1;
    return TnxResult(0);
  });
}

// Selects an index by name, or by number when the name is empty; -1 stands for record order.
// Index, path and key filter are replaced only at the end, so a failure on the way leaves the
// cursor on its old index.
TnxResult TnxServerTableCursor::sbcSwitchToIndex(const std::string& aIndexName, int32_t aIndexID, bool aPosnOnRec) {
  nx::indexes::TnxBaseIndicesEngine* indices = stcTable->IndicesEngine();
  int32_t number = aIndexID;
  if (indices) {
    if (!aIndexName.empty()) {
      number = TableDescriptor().tdIndicesDescriptor->GetIndexFromName(aIndexName);
      if (number < 0) return kNoSuchIndex;
    }
    if (number < -1 || number >= indices->GetIndexCount()) return kNoSuchIndex;
  } else {
    // A table without indexes accepts 0 as well as -1, and both mean record order.
    if (!aIndexName.empty() || (number != -1 && number != 0)) return kNoSuchIndex;
    number = -1;
  }
  TnxBaseIndexEngine* index = number >= 0 ? &indices->biseGetIndex(number) : nullptr;
  // Checked before anything changes: the stored keys were sorted under other rules, so searches in
  // them could miss.
  if (index && index->KeyEngine().NLSVersionChanged()) return nxsrSetMessage(kNLSVersion, kNLSIndexText);

  if (aPosnOnRec) {
    // The record is read through the old index and its filters, because its bytes are needed to
    // build the key for the new one.
    const TnxResult r = nxsrGuard([&] { return sbcRecordGet(nxltNoLock, sbcRecordBuffer.data()); });
    // Codes from 0x2800 to 0x28FF and a timeout reach the caller as they are; any other failure is
    // reported as having no current record.
    if (r != 0) return (r >= 0x2800 && r <= 0x28FF) || r == kCodeTimeout ? r : kNoCurrentRecord;
  }

  std::unique_ptr<TnxBaseIndexPath> path = index ? index->CreateIndexPath() : std::make_unique<TnxBaseIndexPath>(nullptr);
  if (aPosnOnRec) {
    path->SetToRecord(sbcRecordBuffer.data(), stcIndexPath->RefNr);
    if (index) {
      TnxContentLock content(*stcTable, stcShareMode);
      index->ValidateIndexPath(*path);
      // If the record has no valid place in the new index, the switch ends here with the old index
      // still installed.
      if (TnxResult r = path->CheckCurrentState()) return r;
    }
  } else {
    path->SetToBof();
  }
  // A key filter judges the keys of the index it was set for, so it cannot be kept for another
  // one.
  sbcKeyFilter = nullptr;
  InstallIndex(index, std::move(path));
  return 0;
}

// Must run while stcIndexEngine is still the engine that gave out the key buffer. It also empties
// both range keys; calling it twice does no harm, as the buffer pointer is null by then.
void TnxServerTableCursor::FreeKeys() {
  if (stcKeyBuffer && stcIndexEngine) {
    // The key engine's pool owns the buffer; hand it back.
    const_cast<nx::indexes::TnxBaseKeyEngine&>(stcIndexEngine->KeyEngine()).FreeKey(stcKeyBuffer);
  }
  stcKeyBuffer = nullptr;
  stcRangeStart = TnxRangeInfo{};
  stcRangeEnd = TnxRangeInfo{};
}

// Takes ownership of the path. The old key buffer goes back before the engine pointer changes, and
// the range keys are then sized for the new index, both ends open.
void TnxServerTableCursor::InstallIndex(TnxBaseIndexEngine* aIndex, std::unique_ptr<TnxBaseIndexPath> aPath) {
  FreeKeys();
  stcIndexEngine = aIndex;
  stcIndexPath = std::move(aPath);
  if (stcIndexEngine) {
    auto& keys = const_cast<nx::indexes::TnxBaseKeyEngine&>(stcIndexEngine->KeyEngine());
    stcKeyBuffer = keys.AllocKey();
    stcRangeStart.riKey.assign(keys.KeyLength(), 0);
    stcRangeEnd.riKey.assign(keys.KeyLength(), 0);
  }
  stcRangeStart.riValid = stcRangeEnd.riValid = false;
}

TnxResult TnxServerTableCursor::RangeSet(const uint8_t* aStartKey, uint32_t aStartFieldCount, bool aStartExclusive,
                                         const uint8_t* aEndKey, uint32_t aEndFieldCount, bool aEndExclusive) {
  return Call([&]() -> TnxResult {
    if (!stcIndexEngine) return kNoSuchIndex;
    // Both keys must be full keys of this length, even if only their first fields take part in the
    // comparison, because the whole length is copied.
    const size_t length = stcIndexEngine->KeyEngine().KeyLength();
    auto set = [&](TnxRangeInfo& aEnd, const uint8_t* aKey, uint32_t aFieldCount, bool aExclusive) {
      // A null key leaves that end of the range open. The old key bytes stay but are not looked at
      // while riValid is false.
      aEnd.riValid = aKey != nullptr;
      if (aKey) aEnd.riKey.assign(aKey, aKey + length);
      aEnd.riFieldCount = aFieldCount;
      aEnd.riPartitial = 0;
      aEnd.riExclusive = aExclusive;
    };
    set(stcRangeStart, aStartKey, aStartFieldCount, aStartExclusive);
    set(stcRangeEnd, aEndKey, aEndFieldCount, aEndExclusive);
    // The old position may lie outside the new range, so the cursor starts over; the next forward
    // fetch searches for the range start.
    stcIndexPath->SetToBof();
    return 0;
  });
}

TnxResult TnxServerTableCursor::RangeReset() {
  return Call([&] {
    stcRangeStart.riValid = stcRangeEnd.riValid = false;
    stcIndexPath->SetToBof();
    return TnxResult(0);
  });
}

TnxResult TnxServerTableCursor::FilterSetTimeout(uint32_t aTimeout) {
  return nxsrGuard([&]() -> TnxResult {
    TnxSessionLockScope lock(sdbDatabase->Session()->Lock());
    if (lock.Result()) return lock.Result();
    // Takes effect with the next fetch, which works out its limit anew; 0 switches the limit off.
    sbcFilterTimeout = aTimeout;
    return lock.Finish(0);
  });
}

// ---- counts -------------------------------------------------------------------------------

TnxResult TnxServerTableCursor::GetRecordCount(uint32_t& aRecCount, bool aEstimate) {
  return GetRecordCountEx(rcoClientFilteredKeyCount, aRecCount, aEstimate);
}

TnxResult TnxServerTableCursor::GetRecordCountEx(TnxRecordCountOption aOption, uint32_t& aRecCount, bool aEstimate) {
  aRecCount = 0;
  uint32_t count = 0;
  const TnxResult r = Call([&] { return sbcGetRecordCountEx(aOption, count, aEstimate); });
  if (r == 0) aRecCount = count;
  return r;
}

// Chooses the cheapest way to count that is exact enough. The options are compared by their order,
// so the order of the enumeration matters here and in CountNeedsIteration.
TnxResult TnxServerTableCursor::sbcGetRecordCountEx(TnxRecordCountOption aOption, uint32_t& aRecCount,
                                                    bool aEstimate) {
  TnxContentLock content(*stcTable, stcShareMode);
  const bool filterActive = FilterActive() || KeyFilterActive();
  if (aOption == rcoTotalRecordCount || !stcIndexEngine) {
    // Without an index, or for the total, only the options above rcoRangedKeyCount honour the
    // filters. An estimate is not offered on this branch, so aEstimate has no influence.
    if (aOption > rcoRangedKeyCount && filterActive) return sbcCountByIteration(aOption, aRecCount);
    nx::records::TnxBaseRecordEngine* records = stcTable->RecordEngine();
    if (!records) return kNotSupported;
    records->GetRecordCount(nullptr, aRecCount);
    return 0;
  }
  if (aOption >= rcoRangedKeyCount && (stcRangeStart.riValid || stcRangeEnd.riValid || filterActive)) {
    if (!aEstimate) return sbcCountByIteration(aOption, aRecCount);
    auto rangeEnd = [](const TnxRangeInfo& aEnd) {
      return nx::indexes::TnxKeyRangeEnd{aEnd.riKey.data(), static_cast<int32_t>(aEnd.riFieldCount),
                                         static_cast<int32_t>(aEnd.riPartitial), aEnd.riExclusive};
    };
    const nx::indexes::TnxKeyRangeEnd start = rangeEnd(stcRangeStart);
    const nx::indexes::TnxKeyRangeEnd end = rangeEnd(stcRangeEnd);
    // An estimate looks at the two range ends only; active filters are left out, so it can be
    // higher than the number of records the cursor would return.
    stcIndexEngine->EstimateRecordCount(stcRangeStart.riValid ? &start : nullptr, stcRangeEnd.riValid ? &end : nullptr,
                                        aRecCount);
    return 0;
  }
  stcIndexEngine->GetKeyCount(aRecCount);
  return 0;
}

// Must follow the same branches as sbcGetRecordCountEx. If the two drift apart, a long walk could
// run on the caller's thread or a quick count start a thread for nothing.
bool TnxServerTableCursor::CountNeedsIteration(TnxRecordCountOption aOption, bool aEstimate) const {
  const bool filterActive = FilterActive() || KeyFilterActive();
  if (aOption == rcoTotalRecordCount || !stcIndexEngine) return aOption > rcoRangedKeyCount && filterActive;
  return aOption >= rcoRangedKeyCount && (stcRangeStart.riValid || stcRangeEnd.riValid || filterActive) && !aEstimate;
}

TnxResult TnxServerTableCursor::GetRecordCountAsync(std::shared_ptr<TnxServerTaskInfo>& aTask, bool aEstimate) {
  return GetRecordCountExAsync(rcoClientFilteredKeyCount, aTask, aEstimate);
}

// Quick counts are done at once and handed back in an already finished task, so the caller treats
// both cases alike. Only a count that has to walk the records gets a thread.
TnxResult TnxServerTableCursor::GetRecordCountExAsync(TnxRecordCountOption aOption,
                                                      std::shared_ptr<TnxServerTaskInfo>& aTask, bool aEstimate) {
  aTask.reset();
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    {
      TnxSessionLockScope lock(sdbDatabase->Session()->Lock());
      if (lock.Result()) return lock.Result();
      if (!CountNeedsIteration(aOption, aEstimate)) {
        uint32_t count = 0;
        const TnxResult r = nxsrGuard([&] { return sbcGetRecordCountEx(aOption, count, aEstimate); });
        aTask = std::make_shared<TnxServerDoNothingTaskInfo>(r, r == 0 ? count : 0);
        return lock.Finish(r);
      }
    }
    // The walk runs on the task's thread, which takes the session lock the caller has just
    // given back; a finished earlier task's thread is joined first.
    if (auto* earlier = dynamic_cast<TnxServerGetRecCountTaskInfo*>(sbcTaskInfo.get())) earlier->Join();
    const int64_t timeout = atoTimeout;
    auto task = std::make_shared<TnxServerGetRecCountTaskInfo>(
        [this, aOption, timeout](const std::function<void()>& aStarted, uint32_t& aCount) -> TnxResult {
          TnxDeadlineScope taskDeadline(timeout);
          TnxSessionLockScope lock(sdbDatabase->Session()->Lock());
          // Called once the lock scope is there and before its result is looked at, so a refused
          // lock also ends the caller's wait. After a normal start the count holds the session
          // lock, and the client's next calls queue behind it.
          aStarted();
          if (lock.Result()) return lock.Result();
          // Passing false loses nothing: with an index a walk is chosen only when no estimate was
          // wanted, and without one the flag is not used.
          return lock.Finish(nxsrGuard([&] { return sbcGetRecordCountEx(aOption, aCount, false); }));
        });
    task->WaitForStart(kTaskStartTimeout);
    // Kept so that the destructor and the next asynchronous count can join the thread, which uses
    // this cursor.
    sbcTaskInfo = task;
    aTask = std::move(task);
    return TnxResult(0);
  });
}

// Counts by going to the last matching record and asking for its record number; if the last of
// three records is number 3, the count is 3. Where no such number is to be had, it steps through
// all records from the beginning.
TnxResult TnxServerTableCursor::sbcCountByIteration(TnxRecordCountOption aOption, uint32_t& aRecCount) {
  // Path, filters and the filter deadline lock are restored however the count ends.
  struct Restore {
    TnxServerTableCursor& cursor;
    TnxBaseIndexPath saved;
    TnxCursorRecordFilter* filter;
    TnxCursorKeyFilter* keyFilter;
    ~Restore() {
      *cursor.stcIndexPath = saved;
      cursor.sbcFilter = filter;
      cursor.sbcKeyFilter = keyFilter;
      --cursor.sbcFilterTimeoutLock;
    }
  } restore{*this, *stcIndexPath, sbcFilter, sbcKeyFilter};
  // Options up to rcoRangedKeyCount count without filters, so both are taken out for the duration;
  // the range stays in force.
  if (aOption <= rcoRangedKeyCount) {
    sbcFilter = nullptr;
    sbcKeyFilter = nullptr;
  }
  // A count may pass over long stretches of rejected records, so the filter's own limit is
  // suspended and the call deadline remains. The destructor of restore takes this back, so nothing
  // may leave the function between the two.
  ++sbcFilterTimeoutLock;

  aRecCount = 0;
  stcIndexPath->SetToEof();
  TnxResult r = sbcRecordGetPrior(nxltNoLock, nullptr);
  // Not a single record matches, so the count stays 0.
  if (r == kAtBeginning) return 0;
  if (r != 0) return r;
  uint32_t recNo = 0;
  if (nxsrGuard([&] { return sbcRecNoGet(recNo, false); }) == 0) {
    aRecCount = recNo;
    return 0;
  }
  // The failed attempt is expected, for instance with a record filter on an index, so its message
  // must not linger after a successful count.
  nxsrSetMessage(0, {});
  stcIndexPath->SetToBof();
  uint32_t count = 0;
  while ((r = sbcRecordGetNext(nxltNoLock, nullptr)) == 0) ++count;
  // The walk has to end with kAtEnd. Any other code is a real failure, and the partial count is
  // dropped.
  if (r != kAtEnd) return r;
  aRecCount = count;
  return 0;
}

// ---- BLOBs ---------------------------------------------------------------------------------

TnxResult TnxServerTableCursor::BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) {
  aLength = 0;
  return Call([&] { return sbcBlobGetLength(aFieldNo, aBlobNr, aLength, aReadOrg); });
}

// Split from the public call because the batch read needs it with the session lock already held. A
// raised sbcReadOrgOverride has the same effect as aReadOrg.
TnxResult TnxServerTableCursor::sbcBlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) {
  TnxContentLock content(*stcTable, stcShareMode);
  return stcBlobHandler->BlobGetLength(aFieldNo, aBlobNr, aLength, aReadOrg || sbcReadOrgOverride > 0);
}

TnxResult TnxServerTableCursor::BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                         std::vector<uint8_t>& aStream, bool aReadOrg) {
  return Call([&] {
    TnxContentLock content(*stcTable, stcShareMode);
    return stcBlobHandler->BlobRead(aFieldNo, aBlobNr, aOffset, aLen, aStream, aReadOrg || sbcReadOrgOverride > 0);
  });
}

// ---- batch read ----------------------------------------------------------------------------

TnxResult TnxServerTableCursor::RecordGetBatch(uint32_t aCutoffSize, TnxRecordGetBatchExOptions aOptions,
                                               std::vector<uint8_t>& aStream, int32_t aMaxRecords, bool aForward) {
  return Call([&] { return sbcRecordGetBatch(aCutoffSize, aOptions, aStream, aMaxRecords, aForward); });
}

// Fills the stream with 8 bytes of header, the last result and the record count, followed by the
// entries. An entry is a 4-byte length, the record, its bookmark if wanted, and the BLOBs, each
// behind its own 4-byte length; the entry's length does not include its own 4 bytes.
TnxResult TnxServerTableCursor::sbcRecordGetBatch(uint32_t aCutoffSize, TnxRecordGetBatchExOptions aOptions,
                                                  std::vector<uint8_t>& aStream, int32_t aMaxRecords, bool aForward) {
  TnxContentLock content(*stcTable, stcShareMode);
  const size_t cutoff = aCutoffSize == 0xFFFFFFFFu ? kDefaultBatchCutoff : aCutoffSize;
  const bool withBookmarks = aOptions & nxBatchOption(gboBookmarks);
  const bool withBlobs = aOptions & nxBatchOption(gboBlobs);
  const auto& fields = FieldsDescriptor();
  const size_t recordLength = RecordLength();
  const std::vector<int32_t>& blobFields = stcTable->BlobFields();

  auto put32 = [&](size_t aAt, uint32_t aValue) { std::memcpy(aStream.data() + aAt, &aValue, 4); };
  aStream.clear();
  aStream.reserve(cutoff + 8);
  aStream.resize(8, 0);

  uint32_t count = 0;
  TnxResult last = 0;
  // The size is tested before an entry is added, so the last one may go past the cutoff. As the
  // header already takes 8 bytes, a cutoff of 8 or less returns no records. A record limit of 0 or
  // below means none.
  while (last == 0 && aStream.size() < cutoff && (aMaxRecords <= 0 || count < static_cast<uint32_t>(aMaxRecords))) {
    const size_t entry = aStream.size();
    const size_t bookmarkSize = withBookmarks ? BookmarkSize() : 0;
    aStream.resize(entry + 4 + recordLength + bookmarkSize, 0);
    // The record is fetched straight into the entry.
    last = nxsrGuard([&] {
      return aForward ? sbcRecordGetNext(nxltNoLock, aStream.data() + entry + 4)
                      : sbcRecordGetPrior(nxltNoLock, aStream.data() + entry + 4);
    });
    if (last != 0) {
      // Takes the unused entry away except for its length word, which is still zero and so marks
      // the end. A batch stopped by size or record limit has no such word.
      aStream.resize(entry + 4);
      break;
    }
    if (withBookmarks)
      stcIndexPath->GetBookmark(aStream.data() + entry + 4 + recordLength, static_cast<int32_t>(bookmarkSize));
    uint32_t entryLength = static_cast<uint32_t>(recordLength + bookmarkSize);
    if (withBlobs) {
      for (int32_t field : blobFields) {
        // Fetched anew for every field, because appending a BLOB can move the stream's memory and
        // leave older pointers dangling.
        uint8_t* record = aStream.data() + entry + 4;
        if (fields.IsRecordFieldNull(field, record)) continue;
        const int32_t offset = fields.FieldDescriptor(field)->Offset();
        int64_t blobNr = 0;
        std::memcpy(&blobNr, record + offset, sizeof blobNr);
        uint32_t length = 0;
        const TnxResult lengthResult = nxsrGuard([&] { return sbcBlobGetLength(field, blobNr, length, false); });
        // A BLOB that is empty or cannot be measured is delivered as a null field, and the batch
        // goes on.
        if (lengthResult != 0 || length == 0) {
          fields.SetRecordFieldNull(field, record, true);
          continue;
        }
        const size_t lengthWord = aStream.size();
        aStream.resize(lengthWord + 4);
        put32(lengthWord, length);
        const TnxResult readResult = nxsrGuard(
            [&] { return stcBlobHandler->BlobRead(field, blobNr, 0, length, aStream, sbcReadOrgOverride > 0); });
        record = aStream.data() + entry + 4;
        // The data must have been appended in full. Otherwise the stream is cut back to before the
        // length word and the field becomes null, so no half BLOB is left behind.
        if (readResult != 0 || aStream.size() != lengthWord + 4 + length) {
          aStream.resize(lengthWord);
          fields.SetRecordFieldNull(field, record, true);
          continue;
        }
        // The BLOB number in the record is replaced by the offset of the length word from the
        // start of the stream. For a first entry with a 100-byte record and no bookmark that is 8
        // + 4 + 100 = 112; a 20-byte BLOB makes the entry length 124, and the next entry starts at
        // 136.
        const int64_t streamOffset = static_cast<int64_t>(lengthWord);
        std::memcpy(record + offset, &streamOffset, sizeof streamOffset);
        entryLength += 4 + length;
      }
    }
    put32(entry, entryLength);
    ++count;
  }
  // Tells the reader why the batch stopped: 0 for the size or record limit, otherwise the code of
  // the last fetch. Three records before the end of the table give 0x2202 and 3.
  put32(0, last);
  put32(4, count);
  // Only a filter timeout without any record fails the call itself. Every other code is found in
  // the header, so the records already collected are not lost.
  if (last == kFilterTimedOut && count == 0) return kFilterTimedOut;
  return 0;
}

}  // namespace nx::server
