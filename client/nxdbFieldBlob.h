// Reading the BLOBs of BLOB fields: the source a dataset offers over its cursor, and the stream
// that reads one BLOB of the current record in chunks.
//
// A BLOB field's record bytes hold only a 64-bit BLOB number (0 = no BLOB). Its contents come
// from the table cursor through InxFieldBlobSource, which the dataset implements over its server
// cursor's BlobGetLength and BlobRead. A BLOB number can go stale when the record changed after
// it was fetched; the stream then fetches the record again and repeats the read with the new
// number (see TnxBlobStream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/errors/nxllException.h"

namespace nxdb {

using nx::errors::TnxResult;

// What BLOB fields need of the dataset's cursor. Every operation answers a result code (0 =
// success) and never throws for an engine failure.
class InxFieldBlobSource {
public:
  virtual ~InxFieldBlobSource() = default;
  // The length of BLOB aBlobNr of field aFieldNo (0-based field number of the dictionary).
  virtual TnxResult BlobGetLength(int32_t aFieldNo, uint64_t aBlobNr, uint32_t& aLength) = 0;
  // Appends up to aLen bytes of the BLOB from aOffset to aOut (fewer at the BLOB's end).
  virtual TnxResult BlobRead(int32_t aFieldNo, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                             std::string& aOut) = 0;
  // Fetches the current record again into the dataset's record buffer and gives that buffer
  // (valid until the dataset moves; when the buffer's address changes the dataset binds its
  // fields to it). Answers 0x2204 (8708, "Record/Key deleted.") when the record was deleted
  // meanwhile, or the failure's code.
  virtual TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) = 0;
};

// Largest piece asked of BlobRead at once.
inline constexpr uint32_t bsChunkSize = 524'288;

// True for the codes that can mean a stale BLOB number: 15409, 15416, 15492, 15493 and every
// code of the corruption category 0x23.
bool IsStaleBlobNumberResult(TnxResult aResult);

class TnxField;

// A read stream on the BLOB of one field in the current record. Not copyable; it borrows the
// field and the field's BLOB source, which must outlive it.
//
// Opened when the field is bound to a record (bsOpened); without a record it reads nothing.
// Size() is BlobGetLength of the record's BLOB number (0 for a null field or BLOB number 0).
// Read asks BlobRead in chunks of at most bsChunkSize from the position until the count is
// read or a chunk comes back short. On a stale-number code the record is fetched again: a new
// BLOB number repeats the request with it (a Read from its start position), a deleted record or
// BLOB number 0 reads as empty (size 0), an unchanged number raises the read's code and a failed
// fetch the fetch's code; a stream gives up after 8 fetches (a number that never settles) and
// raises the read's code. Other failures raise EnxDatabaseError naming the field (with the
// detail the cursor left in the thread's last-converted-exception slot).
class TnxBlobStream {
public:
  explicit TnxBlobStream(const TnxField& aField);
  TnxBlobStream(const TnxBlobStream&) = delete;
  TnxBlobStream& operator=(const TnxBlobStream&) = delete;

  bool Opened() const { return bsOpened; }
  uint64_t BlobNr() const { return bsBlobNr; }
  uint32_t Size();
  uint32_t Position() const { return bsPosition; }
  void Seek(uint32_t aPosition) { bsPosition = aPosition; }
  // Appends up to aCount bytes from the position to aOut, advances the position and returns the
  // number of bytes read.
  std::size_t Read(std::string& aOut, std::size_t aCount);
  // The whole BLOB from the start.
  std::string ReadAll();

private:
  // Fetches the record again after aResult. Returns true to repeat with the new number; false
  // when the record was deleted (the stream is then empty). Raises when the number is unchanged.
  bool Refetch(TnxResult aResult);
  [[noreturn]] void Raise(TnxResult aResult) const;

  const TnxField& bsField;
  InxFieldBlobSource* bsSource;
  bool bsOpened = false;
  bool bsDeleted = false;
  uint64_t bsBlobNr = 0;
  uint32_t bsPosition = 0;
  int bsRefetches = 0;
  bool bsSizeKnown = false;
  uint32_t bsSize = 0;
};

}  // namespace nxdb
