#include "client/nxdbFieldBlob.h"

#include <algorithm>
#include <cstring>

#include "client/nxdbField.h"

namespace nxdb {
namespace {

constexpr TnxResult kFieldIsNotBlob = 0x2A01;        // "Field is not a BLOB."
constexpr TnxResult kOperationNotApplicable = 0x2A04;
constexpr TnxResult kRecordDeleted = 0x2204;         // "Record/Key deleted."
constexpr TnxResult kCorruptionCategory = 0x23;
// Record fetches after stale BLOB numbers that one stream makes before it gives up: a number
// that changes on every fetch is not settling.
constexpr int kMaxRefetches = 8;
// Bytes reserved ahead of a whole-BLOB read at most.
constexpr uint32_t kMaxReserve = 64u << 10;

}  // namespace

bool IsStaleBlobNumberResult(TnxResult aResult) {
  switch (aResult) {
    case 15409:  // block number out of range
    case 15416:  // not a heap block
    case 15492:  // invalid segment number
    case 15493:  // segment has been deleted
      return true;
    default:
      return (aResult >> 8) == kCorruptionCategory;
  }
}

TnxBlobStream::TnxBlobStream(const TnxField& aField) : bsField(aField), bsSource(aField.BlobSource()) {
  if (!aField.IsBlob()) throw nx::errors::EnxDatabaseError(&aField, kFieldIsNotBlob);
  bsOpened = aField.Record() != nullptr;
  if (bsOpened) bsBlobNr = aField.BlobNr();
}

void TnxBlobStream::Raise(TnxResult aResult) const { throw nx::errors::EnxDatabaseError(&bsField, aResult); }

bool TnxBlobStream::Refetch(TnxResult aResult) {
  if (++bsRefetches > kMaxRefetches) Raise(aResult);
  const uint8_t* record = nullptr;
  std::size_t length = 0;
  const TnxResult fetched = bsSource->RecordRefetch(record, length);
  if (fetched == kRecordDeleted) {
    bsDeleted = true;
    return false;
  }
  if (fetched != 0) Raise(fetched);
  const auto& layout = bsField.Layout();
  uint64_t blobNr = 0;
  if (record && length >= static_cast<std::size_t>(layout.GetRecordLength()) &&
      !layout.IsRecordFieldNullFast(bsField.FieldIndex(), record))
    std::memcpy(&blobNr, record + bsField.Descriptor().Offset(), sizeof blobNr);
  if (blobNr == bsBlobNr) Raise(aResult);
  bsBlobNr = blobNr;
  bsSizeKnown = false;
  return true;
}

uint32_t TnxBlobStream::Size() {
  if (!bsOpened || bsDeleted || bsBlobNr == 0) return 0;
  if (bsSizeKnown) return bsSize;
  if (!bsSource) Raise(kOperationNotApplicable);
  for (;;) {
    uint32_t length = 0;
    const TnxResult result = bsSource->BlobGetLength(bsField.FieldIndex(), bsBlobNr, length);
    if (result == 0) {
      bsSize = length;
      bsSizeKnown = true;
      return length;
    }
    if (!IsStaleBlobNumberResult(result)) Raise(result);
    if (!Refetch(result) || bsBlobNr == 0) return 0;
  }
}

std::size_t TnxBlobStream::Read(std::string& aOut, std::size_t aCount) {
  const std::size_t startSize = aOut.size();
  const uint32_t startPosition = bsPosition;
  std::size_t done = 0;
  while (done < aCount && bsOpened && !bsDeleted && bsBlobNr != 0) {
    if (!bsSource) Raise(kOperationNotApplicable);
    const auto chunk = static_cast<uint32_t>(std::min<std::size_t>(aCount - done, bsChunkSize));
    const std::size_t before = aOut.size();
    const TnxResult result = bsSource->BlobRead(bsField.FieldIndex(), bsBlobNr, bsPosition, chunk, aOut);
    if (result != 0) {
      aOut.resize(before);
      if (!IsStaleBlobNumberResult(result)) Raise(result);
      // The BLOB changed under the record: read again from the start with the new number (a
      // deleted record reads as empty).
      Refetch(result);
      aOut.resize(startSize);
      bsPosition = startPosition;
      done = 0;
      continue;
    }
    std::size_t got = aOut.size() - before;
    if (got > chunk) {  // never more than asked for
      aOut.resize(before + chunk);
      got = chunk;
    }
    bsPosition += static_cast<uint32_t>(got);
    done += got;
    if (got < chunk) break;
  }
  return done;
}

std::string TnxBlobStream::ReadAll() {
  std::string out;
  for (;;) {
    const uint64_t blobNr = bsBlobNr;
    bsPosition = 0;
    out.clear();
    const uint32_t size = Size();
    // The length comes from the file: reserve what is plausible and let the text grow from there.
    out.reserve(std::min<uint32_t>(size, kMaxReserve));
    Read(out, size);
    // A refetch during the read may have changed the number (and the size): read it again.
    if (bsBlobNr == blobNr || bsDeleted) break;
  }
  if (bsDeleted || bsBlobNr == 0) out.clear();
  return out;
}

}  // namespace nxdb
