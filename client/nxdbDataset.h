// TnxDataset: the general part of a table dataset. It opens an engine cursor through its
// derived class, builds one field per visible dictionary field, keeps the record buffers and
// steps through the records (First, Next, Eof), answers the record count and reads BLOBs for
// its fields.
//
// Record buffer (one per buffered record, all of dsRecordBufferSize bytes): the engine record
// as the cursor copies it (dsRecordLength bytes), the record's bookmark (dsOffsetBookmark, the
// bookmark size of the current index), no calculated fields, then 5 bytes of record
// information (4 cleared bytes and the bookmark flag, 0 = current record).
//
// The dataset owns a TnxCursor component linked to its database: opening the dataset opens the
// database (and the session and the engine) first; closing the database closes the dataset.
//
// Lifetimes: Fields() and the engine cursor live from Open to Close. A field's value follows
// the current record. Failures raise nx::errors::EnxDatabaseError naming the dataset; a failed
// Open leaves the dataset closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/nxdbCursor.h"
#include "client/nxdbField.h"
#include "client/nxdbFieldBlob.h"
#include "client/nxdbFieldSettings.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "engine/server/nxsrStateComponent.h"

namespace nxdb {

class TnxDatabase;

class TnxDataset : public nx::server::TnxComponent, public InxFieldBlobSource {
public:
  // Bytes of record information at the end of a record buffer.
  static constexpr uint32_t kRecInfoSize = 5;

  explicit TnxDataset(std::string aName = {});
  ~TnxDataset() override;
  const char* ClassName() const override { return "TnxDataset"; }

  TnxDatabase* Database() const { return dsCursor->Database(); }
  // Links the dataset to aDatabase (not owned); a different database needs a closed dataset.
  void SetDatabase(TnxDatabase* aDatabase);

  int64_t Timeout() const { return dsTimeout; }
  void SetTimeout(int64_t aTimeout) { dsTimeout = aTimeout; }
  // Timeout when 0 or more, else the database's effective timeout, else 10000 ms.
  int64_t EffectiveTimeout() const;
  bool FlipOrder() const { return dsFlipOrder; }
  // Reads backwards (only while closed).
  void SetFlipOrder(bool aFlip);
  // Milliseconds a filtered step may search before the engine answers 15444 ("The filter timed
  // out."); handed to the engine cursor at open and when set while open. Default 500.
  uint32_t FilterTimeout() const { return dsFilterTimeout; }
  void SetFilterTimeout(uint32_t aTimeout);
  // Asked when a record fetch answers 15444: true repeats the fetch from where the search
  // stopped, false (or no handler) raises the code. Runs on the reading thread.
  std::function<bool(TnxDataset&)> OnServerFilterTimeout;

  bool Active() const { return dsActive; }
  void SetActive(bool aActive);
  // Opens the dataset and positions it on the first record (unless PositionOnOpen is false:
  // then no record is current until First).
  void Open();
  bool PositionOnOpen() const { return dsPositionOnOpen; }
  void SetPositionOnOpen(bool aPosition) { dsPositionOnOpen = aPosition; }
  // Closes the dataset; harmless when closed.
  void Close();

  // Positions on the first record; Eof is true at once for a dataset without records.
  void First();
  // Moves to the next record; at the end Eof becomes true and the last record stays current.
  void Next();
  bool Eof() const { return dsEof; }
  bool Bof() const { return dsBof; }
  // The exact record count of the open dataset (from the stored counts).
  int32_t RecordCount() const;

  // The fields in field order (open datasets only; empty while closed).
  const std::vector<std::unique_ptr<TnxField>>& Fields() const { return dsFields; }
  // The field named aName (letter case ignored), or null.
  TnxField* FindField(const std::string& aName) const;

  // The engine cursor while open, else null (owned by the engine database).
  nx::server::TnxServerTableCursor* AbstractCursor() const { return dsAbstractCursor; }
  const nx::structure::TnxDataDictionary* Dictionary() const { return ds_Dictionary; }
  uint32_t RecordLength() const { return dsRecordLength; }
  uint32_t RecordBufferSize() const { return dsRecordBufferSize; }
  uint32_t OffsetBookmark() const { return dsOffsetBookmark; }
  uint32_t OffsetRecInfos() const { return dsOffsetRecInfos; }
  // The current record buffer (dsRecordBufferSize bytes), or null without a current record.
  const uint8_t* ActiveBuffer() const;

  // ---- InxFieldBlobSource over the engine cursor (result codes, no exceptions)
  TnxResult BlobGetLength(int32_t aFieldNo, uint64_t aBlobNr, uint32_t& aLength) override;
  TnxResult BlobRead(int32_t aFieldNo, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                     std::string& aOut) override;
  TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) override;

  // Called by the owned cursor component when it stops: closes without stopping it again.
  void ShutdownFromCursor();

protected:
  // Opens the engine cursor of the derived class's table into aCursor, raising on failure.
  virtual void OpenCursor(nx::server::TnxServerTableCursor*& aCursor) = 0;
  // Selects the index to read after the cursor opened; the default reads the cursor's choice.
  virtual void SelectIndex() {}
  // Closing hook of derived classes (after the cursor is released).
  virtual void AfterClose() {}

  // Raises EnxDatabaseError naming the dataset when aResult is not 0.
  void Check(TnxResult aResult) const;
  [[noreturn]] void Raise(const std::string& aMessage) const;
  // Raises "Cannot perform this operation on an open dataset" when open.
  void CheckInactive() const;

  // Lays out the record buffers for the current index's bookmark size.
  void LayoutBuffers();

private:
  enum InternalState : uint8_t { disClosing = 1, disShutdownFromCursor = 2, disIndexInvalid = 4 };

  void InternalClose() noexcept;
  // Fetches forward (or backward with FlipOrder) into the scratch buffer. True for a record.
  bool FetchNext();
  // Calls aFetch again while it answers 15444 and OnServerFilterTimeout asks to go on.
  template <class Fetch>
  TnxResult FetchWithFilterRetry(Fetch&& aFetch);
  void BindCurrent();

  std::unique_ptr<TnxCursor> dsCursor;
  nx::server::TnxServerTableCursor* dsAbstractCursor = nullptr;
  const nx::structure::TnxDataDictionary* ds_Dictionary = nullptr;
  std::vector<std::unique_ptr<TnxField>> dsFields;
  TnxFieldTextSettingsPtr dsSettings;
  uint32_t dsRecordLength = 0;
  uint32_t dsOffsetBookmark = 0;
  uint32_t dsBookmarkSize = 0;
  uint32_t dsOffsetCalcFlds = 0;
  uint32_t dsOffsetRecInfos = 0;
  uint32_t dsRecordBufferSize = 0;
  // The current record and the buffer the next fetch goes into; swapped on success.
  std::vector<uint8_t> dsCurrentBuffer;
  std::vector<uint8_t> dsFetchBuffer;
  bool dsHasRecord = false;
  uint8_t dsInternalState = 0;
  int64_t dsTimeout = -1;
  uint32_t dsFilterTimeout = 500;
  bool dsFlipOrder = false;
  bool dsPositionOnOpen = true;
  bool dsActive = false;
  bool dsEof = true;
  bool dsBof = true;

  friend class TnxIndexDataSet;
};

}  // namespace nxdb
