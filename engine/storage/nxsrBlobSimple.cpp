/*
 * Answers length, read and kind queries for BLOBs held in chains of file blocks. Calls share no
 * state: they fetch the first block again and branch on its kind byte, sending a file to the
 * external file functions and a link to the caller's handler, and treating any other kind as data
 * in the chain. Names are copied into strings first, so the block can be released before control
 * passes on.
 */
#include "engine/storage/nxsrBlobSimple.h"

#include <algorithm>

#include "engine/structure/nxsdStorageDescriptors.h"
#include "platform/codepage.h"
#include "engine/storage/nxsrBlobLayout.h"

namespace nx::storage {

using nx::errors::EnxSimpleBlobEngineException;
using nx::errors::nxFormat;
using nx::structure::TnxOutputStream;
namespace bb = blob_block;

namespace {

constexpr TnxResult kInvalidBlobNumber = 0x272E;
constexpr TnxResult kNotBlobBlock = 0x2E78;

std::string AnsiText(const uint8_t* aAt, size_t aSize) {
  return nx::platform::MultiByteToUtf8(nx::platform::kCpAcp,
                                       std::string_view(reinterpret_cast<const char*>(aAt), aSize), "BLOB name");
}

}  // namespace

TnxSimpleBlobEngine::TnxSimpleBlobEngine(const nx::structure::TnxBaseBlobDescriptor& aDescriptor,
                                         const TnxBlockAccessList& aFiles)
    : TnxBaseBlobEngine(aDescriptor, aFiles) {}

FetchedBlock TnxSimpleBlobEngine::FetchBlobBlock(uint32_t aBlock, int64_t aBlobNr) {
  const TnxBaseFile& file = bbeBlobFile->File();
  // Zero would also fail CheckValidBlock, but as 0x3C31, so it is tested first. The range check
  // must precede GetBlock, which makes none.
  if (aBlock == 0)
    throw EnxSimpleBlobEngineException(kInvalidBlobNumber,
                                       nxFormat("Number is not a valid Ostrabase BLOB number [%s, (%lld)]",
                                                file.FileName().c_str(), static_cast<long long>(aBlobNr)));
  bbeBlobFile->CheckValidBlock(aBlock);
  FetchedBlock block = bbeBlobFile->GetBlock(aBlock, bseID);
  // With bseID 0, VerifyBlockNumber accepts a stored number of 0; the comparison here refuses it.
  if (!HasSignature(block.Data(), bb::kSignature) || BlockThisBlock(block.Data()) != aBlock)
    throw EnxSimpleBlobEngineException(kNotBlobBlock,
                                       nxFormat("Block just read from file is not a valid BLOB data block [%s, %d]",
                                                file.FileName().c_str(), static_cast<int>(aBlock)));
  return block;
}

std::string TnxSimpleBlobEngine::FileName(const uint8_t* aBlock, int64_t aBlobNr) const {
  const uint32_t length = LoadU16(aBlock + bb::kFileNameLengthOffset);
  if (bb::kFileNameOffset + length > bbeBlobFile->File().fiBlockSizeBytes)
    RaiseDamaged(aBlobNr, "file name runs past the block");
  const uint8_t* name = aBlock + bb::kFileNameOffset;
  // The text stops at the first zero byte, if there is one: length 10 with a zero at index 6 gives
  // 6 bytes.
  const size_t text = std::find(name, name + length, uint8_t{0}) - name;
  return AnsiText(name, text);
}

void TnxSimpleBlobEngine::LinkTarget(const uint8_t* aBlock, int64_t aBlobNr, std::string& aTable,
                                     int64_t& aSrcBlobNr) const {
  // Held in 64 bits so that a stored length near 4 GB cannot wrap the sum below and pass the test.
  // The extra 8 bytes are the source BLOB number, which directly follows the name.
  const uint64_t length = LoadU32(aBlock + bb::kLinkNameLengthOffset);
  if (bb::kLinkNameOffset + length + 8 > bbeBlobFile->File().fiBlockSizeBytes)
    RaiseDamaged(aBlobNr, "link runs past the block");
  aTable = AnsiText(aBlock + bb::kLinkNameOffset, static_cast<size_t>(length));
  aSrcBlobNr = LoadI64(aBlock + bb::kLinkNameOffset + length);
}

TnxResult TnxSimpleBlobEngine::GetBlobLength(int64_t aBlobNr, const TnxBlobLinkGetLength& aLengthMethod,
                                             uint32_t& aLength) {
  aLength = 0;
  FetchedBlock first = FetchBlobBlock(static_cast<uint32_t>(aBlobNr), aBlobNr);
  const uint8_t* b = first.Data();
  switch (b[bb::kKindOffset]) {
    case bb::kKindFile: {
      const std::string name = FileName(b, aBlobNr);
      first.Release();
      return ExternalFileLength(name, aLength);
    }
    case bb::kKindLink: {
      if (!aLengthMethod) RaiseDamaged(aBlobNr, "a link BLOB needs a link handler");
      std::string table;
      int64_t source = 0;
      LinkTarget(b, aBlobNr, table, source);
      first.Release();
      return aLengthMethod(table, aLength, source);
    }
    default:
      aLength = LoadU32(b + bb::kLengthOffset);
      return 0;
  }
}

TnxResult TnxSimpleBlobEngine::Read(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                    const TnxBlobLinkRead& aReadMethod, TnxOutputStream& aStream) {
  // Asking for nothing succeeds before the BLOB number is looked at, so even an invalid number
  // returns 0 here.
  if (aLen == 0) return 0;
  FetchedBlock block = FetchBlobBlock(static_cast<uint32_t>(aBlobNr), aBlobNr);
  const uint8_t* b = block.Data();
  switch (b[bb::kKindOffset]) {
    case bb::kKindFile: {
      const std::string name = FileName(b, aBlobNr);
      block.Release();
      return ExternalFileRead(name, aOffset, aLen, aStream);
    }
    case bb::kKindLink: {
      if (!aReadMethod) RaiseDamaged(aBlobNr, "a link BLOB needs a link handler");
      std::string table;
      int64_t source = 0;
      LinkTarget(b, aBlobNr, table, source);
      block.Release();
      return aReadMethod(table, aOffset, aStream, aLen, source);
    }
    default: break;
  }

  const uint32_t length = LoadU32(b + bb::kLengthOffset);
  if (aOffset >= length) return 0;
  const uint32_t count = std::min(aLen, length - aOffset);
  const uint32_t payload = LoadU16(b + bb::kPayloadOffset);
  const TnxBaseFile& file = bbeBlobFile->File();
  // A payload of 0 has to be refused before the division below; the upper bound keeps the copy
  // loop inside the usable bytes.
  if (payload == 0 || bb::kDataOffset + payload > file.fiBlockSizeBytes)
    RaiseDamaged(aBlobNr, "payload does not fit the block");
  // A chain cannot have more blocks than the file.
  if ((uint64_t{length} + payload - 1) / payload >= file.fiUsedBlocks)
    RaiseDamaged(aBlobNr, "length needs more blocks than the file holds");

  // Moves to the next block, holding one at a time, so next is read before the release. The
  // payload must stay equal because the skip and copy arithmetic uses the first block's value
  // throughout.
  auto follow = [&] {
    const uint32_t next = LoadU32(block.Data() + bb::kNextOffset);
    if (next == bb::kLastBlock) RaiseDamaged(aBlobNr, "chain ends before the BLOB's length");
    block.Release();
    block = FetchBlobBlock(next, aBlobNr);
    if (LoadU16(block.Data() + bb::kPayloadOffset) != payload) RaiseDamaged(aBlobNr, "chain changes its payload");
  };

  // Skip whole blocks up to the one holding aOffset.
  uint64_t k = payload;
  uint32_t o = aOffset;
  // k is the BLOB offset where the current block's data ends, in 64 bits because it can pass 4 GB.
  // With payload 100 and offset 250, two steps leave k at 300 and o at 50; offset 200 stops after
  // one step with o at 100.
  while (k < aOffset) {
    follow();
    o = static_cast<uint32_t>(aOffset - k);
    k += payload;
  }
  // Copy.
  uint32_t written = 0;
  // Payload 100, o 50 and count 120 write 50 bytes, then 70. Testing written before follow keeps
  // the loop from stepping past the last block needed, where the chain may end.
  for (;;) {
    const uint32_t take = std::min(payload - o, count - written);
    if (take > 0) aStream.Write(block.Data() + bb::kDataOffset + o, take);
    written += take;
    o = 0;
    if (written >= count) break;
    follow();
  }
  return 0;
}

bool TnxSimpleBlobEngine::IsFileBlob(int64_t aBlobNr, std::string& aFileName) {
  aFileName.clear();
  FetchedBlock block = FetchBlobBlock(static_cast<uint32_t>(aBlobNr), aBlobNr);
  if (block.Data()[bb::kKindOffset] != bb::kKindFile) return false;
  aFileName = FileName(block.Data(), aBlobNr);
  return true;
}

// Reports the stored target without calling a link handler. When the result is false, the name is
// empty and the number 0.
bool TnxSimpleBlobEngine::IsBlobLink(int64_t aBlobNr, std::string& aSrcTableName, int64_t& aSrcTableBlobNr) {
  aSrcTableName.clear();
  aSrcTableBlobNr = 0;
  FetchedBlock block = FetchBlobBlock(static_cast<uint32_t>(aBlobNr), aBlobNr);
  if (block.Data()[bb::kKindOffset] != bb::kKindLink) return false;
  LinkTarget(block.Data(), aBlobNr, aSrcTableName, aSrcTableBlobNr);
  return true;
}

}  // namespace nx::storage
