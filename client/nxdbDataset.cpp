#include "client/nxdbDataset.h"

#include <strings.h>

#include <cstring>

#include "client/nxdbDatabase.h"
#include "client/nxdbFieldMapping.h"

namespace nxdb {

namespace {
constexpr TnxResult kAtBeginning = 0x2201;   // 8705
constexpr TnxResult kAtEnd = 0x2202;         // 8706
constexpr TnxResult kNotApplicable = 0x2A04;
constexpr TnxResult kFilterTimedOut = 0x3C54;  // 15444
}  // namespace

TnxDataset::TnxDataset(std::string aName)
    : nx::server::TnxComponent(std::move(aName)), dsCursor(std::make_unique<TnxCursor>(*this)) {}

TnxDataset::~TnxDataset() {
  // Never cleared again, so the stop triggered by destroying dsCursor returns at once from
  // ShutdownFromCursor.
  dsInternalState |= disClosing;
  // The derived part is already destroyed here, so AfterClose resolves to this class's empty
  // version; a derived class that needs its hook must close in its own destructor.
  InternalClose();
  dsCursor.reset();
}

void TnxDataset::SetDatabase(TnxDatabase* aDatabase) {
  if (aDatabase == dsCursor->Database()) return;
  CheckInactive();
  dsCursor->SetDatabase(aDatabase);
}

int64_t TnxDataset::EffectiveTimeout() const {
  if (dsTimeout >= 0) return dsTimeout;
  if (TnxDatabase* database = Database()) return database->EffectiveTimeout();
  return kDefaultTimeout;
}

void TnxDataset::SetFlipOrder(bool aFlip) {
  if (aFlip == dsFlipOrder) return;
  CheckInactive();
  dsFlipOrder = aFlip;
}

void TnxDataset::SetFilterTimeout(uint32_t aTimeout) {
  dsFilterTimeout = aTimeout;
  // While closed the value is just kept, and Open hands it to the new cursor.
  if (dsAbstractCursor) Check(dsAbstractCursor->FilterSetTimeout(aTimeout));
}

void TnxDataset::SetActive(bool aActive) {
  if (aActive)
    Open();
  else
    Close();
}

void TnxDataset::Open() {
  if (dsActive) return;
  try {
    dsCursor->Open();
    nx::server::TnxServerTableCursor* cursor = nullptr;
    OpenCursor(cursor);
    dsAbstractCursor = cursor;
    Check(cursor->FilterSetTimeout(dsFilterTimeout));
    ds_Dictionary = &cursor->Dictionary();
    dsRecordLength = cursor->RecordLength();
    dsSettings = CurrentFieldTextSettings();
    dsFields = CreateFields(*ds_Dictionary, dsSettings, this, this);
    dsInternalState |= disIndexInvalid;
    SelectIndex();
    dsInternalState &= static_cast<uint8_t>(~disIndexInvalid);
    LayoutBuffers();
    dsActive = true;
    if (dsPositionOnOpen) First();
  } catch (...) {
    InternalClose();
    throw;
  }
}

void TnxDataset::Close() {
  InternalClose();
  // When the component started the stop, it must not be closed again from here. Otherwise
  // disClosing turns the scStop caused by dsCursor->Close() into a no-op, as the dataset is
  // already closed by then.
  if (!(dsInternalState & disShutdownFromCursor)) {
    dsInternalState |= disClosing;
    dsCursor->Close();
    dsInternalState &= static_cast<uint8_t>(~disClosing);
  }
}

void TnxDataset::ShutdownFromCursor() {
  if (dsInternalState & disClosing) return;
  // Covers a Close() made during the shutdown, for instance from an AfterClose override: it then
  // leaves the component alone.
  dsInternalState |= disShutdownFromCursor;
  InternalClose();
  dsInternalState &= static_cast<uint8_t>(~disShutdownFromCursor);
}

void TnxDataset::InternalClose() noexcept {
  // An Open that failed midway has a cursor but is not yet active, and AfterClose runs for it too.
  // A repeated close finds neither and skips the hook.
  const bool wasActive = dsActive || dsAbstractCursor != nullptr;
  dsActive = false;
  dsEof = true;
  dsBof = true;
  dsHasRecord = false;
  // The fields hold a raw pointer into dsCurrentBuffer, so they go before the buffers are cleared.
  dsFields.clear();
  delete dsAbstractCursor;  // leaves the engine database
  dsAbstractCursor = nullptr;
  ds_Dictionary = nullptr;
  dsSettings.reset();
  dsCurrentBuffer.clear();
  dsFetchBuffer.clear();
  dsRecordLength = dsOffsetBookmark = dsBookmarkSize = dsOffsetCalcFlds = dsOffsetRecInfos = 0;
  dsRecordBufferSize = 0;
  dsInternalState &= static_cast<uint8_t>(~disIndexInvalid);
  if (wasActive) AfterClose();
}

void TnxDataset::LayoutBuffers() {
  // With a 100-byte record and a 12-byte bookmark, the bookmark starts at 100, the record
  // information at 112, and a buffer takes 117 bytes.
  dsBookmarkSize = dsAbstractCursor->BookmarkSize();
  dsOffsetBookmark = dsRecordLength;
  dsOffsetCalcFlds = dsOffsetBookmark + dsBookmarkSize;
  dsOffsetRecInfos = dsOffsetCalcFlds;  // no calculated fields
  dsRecordBufferSize = dsOffsetRecInfos + kRecInfoSize;
  dsCurrentBuffer.assign(dsRecordBufferSize, 0);
  dsFetchBuffer.assign(dsRecordBufferSize, 0);
  dsHasRecord = false;
}

void TnxDataset::First() {
  if (!dsActive) Raise("Cannot perform this operation on a closed dataset");
  // With FlipOrder reading starts from the end and FetchNext steps backwards, so the last record
  // in index order comes first.
  Check(dsFlipOrder ? dsAbstractCursor->SetToEnd() : dsAbstractCursor->SetToBegin());
  dsBof = true;
  dsEof = false;
  if (FetchNext()) {
    dsCurrentBuffer.swap(dsFetchBuffer);
    dsHasRecord = true;
  } else {
    // Without records dsBof and dsEof are both true and the fields are bound to null.
    dsHasRecord = false;
    dsEof = true;
  }
  BindCurrent();
}

void TnxDataset::Next() {
  if (!dsActive) Raise("Cannot perform this operation on a closed dataset");
  if (dsEof) return;
  if (FetchNext()) {
    dsCurrentBuffer.swap(dsFetchBuffer);
    dsHasRecord = true;
    dsBof = false;
    // The swap moved the current record to other memory, so the fields need the new address.
    BindCurrent();
  } else {
    // FetchNext wrote to the scratch buffer alone, so the current buffer and the field bindings
    // still hold.
    dsEof = true;  // the last record stays current
  }
}

// A missing handler or a false answer ends the loop with the timeout code, which FetchNext raises
// and RecordRefetch returns to its caller.
template <class Fetch>
TnxResult TnxDataset::FetchWithFilterRetry(Fetch&& aFetch) {
  TnxResult result = aFetch();
  while (result == kFilterTimedOut && OnServerFilterTimeout && OnServerFilterTimeout(*this)) result = aFetch();
  return result;
}

bool TnxDataset::FetchNext() {
  uint8_t* buffer = dsFetchBuffer.data();
  const TnxResult result = FetchWithFilterRetry([&] {
    return dsFlipOrder ? dsAbstractCursor->RecordGetPrior(nx::server::nxltNoLock, buffer)
                       : dsAbstractCursor->RecordGetNext(nx::server::nxltNoLock, buffer);
  });
  // Running off either end is the normal end of the data, whichever direction is read.
  if (result == kAtEnd || result == kAtBeginning) return false;
  Check(result);
  std::memset(buffer + dsOffsetRecInfos, 0, kRecInfoSize);
  // Taken right after the fetch, while the cursor still stands on the record just read.
  Check(dsAbstractCursor->GetBookmark(buffer + dsOffsetBookmark, dsBookmarkSize));
  return true;
}

void TnxDataset::BindCurrent() {
  BindFields(dsFields, dsHasRecord ? dsCurrentBuffer.data() : nullptr, dsHasRecord ? dsRecordLength : 0);
}

const uint8_t* TnxDataset::ActiveBuffer() const { return dsHasRecord ? dsCurrentBuffer.data() : nullptr; }

int32_t TnxDataset::RecordCount() const {
  if (!dsActive) Raise("Cannot perform this operation on a closed dataset");
  uint32_t count = 0;
  Check(dsAbstractCursor->GetRecordCount(count, false));
  return static_cast<int32_t>(count);
}

TnxField* TnxDataset::FindField(const std::string& aName) const {
  // The first match in field order wins, and a closed dataset has no fields, so the answer is then
  // null.
  for (const auto& field : dsFields)
    if (strcasecmp(field->FieldName().c_str(), aName.c_str()) == 0) return field.get();
  return nullptr;
}

TnxResult TnxDataset::BlobGetLength(int32_t aFieldNo, uint64_t aBlobNr, uint32_t& aLength) {
  if (!dsAbstractCursor) return kNotApplicable;
  return dsAbstractCursor->BlobGetLength(aFieldNo, static_cast<int64_t>(aBlobNr), aLength);
}

TnxResult TnxDataset::BlobRead(int32_t aFieldNo, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                               std::string& aOut) {
  if (!dsAbstractCursor) return kNotApplicable;
  std::vector<uint8_t> bytes;
  const TnxResult result =
      dsAbstractCursor->BlobRead(aFieldNo, static_cast<int64_t>(aBlobNr), aOffset, aLen, bytes);
  // Appends, so a caller can collect successive chunks in one string; a failed read leaves aOut as
  // it was.
  if (result == 0) aOut.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return result;
}

TnxResult TnxDataset::RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) {
  if (!dsAbstractCursor || !dsHasRecord) return kNotApplicable;
  // Rereads into the current buffer in place, so the bound fields see the new values without being
  // bound again.
  const TnxResult result =
      FetchWithFilterRetry([&] { return dsAbstractCursor->RecordGet(nx::server::nxltNoLock, dsCurrentBuffer.data()); });
  if (result != 0) return result;
  aRecord = dsCurrentBuffer.data();
  aLength = dsRecordLength;
  return 0;
}

void TnxDataset::Check(TnxResult aResult) const {
  if (aResult != 0) throw nx::errors::EnxDatabaseError(this, aResult);
}

void TnxDataset::Raise(const std::string& aMessage) const { throw nx::errors::EnxDatabaseError(this, aMessage); }

void TnxDataset::CheckInactive() const {
  if (dsActive) Raise("Cannot perform this operation on an open dataset");
}

}  // namespace nxdb
