// TnxSimpleBlobEngine ("nx1xSimple"): every BLOB is a chain of whole "NXBH" blocks of the BLOB
// file (nxsrBlobLayout.h); the low 32 bits of the BLOB number name the first block, the high
// 32 bits are ignored.
//
// Reading at an offset skips whole blocks of the chain (each carries the same number of data
// bytes, its payload) and copies from there; an offset that is an exact multiple of the payload
// takes nothing from the block the skip reaches and continues at the start of the next one.
//
// Errors: see nxsrBlobEngine.h. A payload of 0 or one that does not fit the block, a chain that
// ends (or changes its payload) before the BLOB's length is covered, and a length that more
// blocks than the file holds would be needed for are damage (0x2302).
#pragma once

#include <string>

#include "engine/storage/nxsrBlobEngine.h"

namespace nx::storage {

class TnxSimpleBlobEngine : public TnxBaseBlobEngine {
public:
  TnxSimpleBlobEngine(const nx::structure::TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles);

  TnxResult GetBlobLength(int64_t aBlobNr, const TnxBlobLinkGetLength& aLengthMethod, uint32_t& aLength) override;
  TnxResult Read(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, const TnxBlobLinkRead& aReadMethod,
                 nx::structure::TnxOutputStream& aStream) override;
  bool IsFileBlob(int64_t aBlobNr, std::string& aFileName) override;
  bool IsBlobLink(int64_t aBlobNr, std::string& aSrcTableName, int64_t& aSrcTableBlobNr) override;

private:
  // Block aBlock of a chain of BLOB aBlobNr: 0x272E for block 0, 0x3C31 outside the file, 0x2E78
  // for a block that is not a BLOB block carrying its own number.
  FetchedBlock FetchBlobBlock(uint32_t aBlock, int64_t aBlobNr);
  // The stored name of a kind 1 block (UTF-8).
  std::string FileName(const uint8_t* aBlock, int64_t aBlobNr) const;
  // The source table (UTF-8) and BLOB number of a kind 2 block.
  void LinkTarget(const uint8_t* aBlock, int64_t aBlobNr, std::string& aTable, int64_t& aSrcBlobNr) const;
};

}  // namespace nx::storage
