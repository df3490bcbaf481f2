/*
 * Fetches blocks through the file's buffer manager and hands one out only after its header has
 * been checked, by the file's header format if it has one and otherwise by VerifyBlockNumber. The
 * range test is a separate step that the caller has to make first.
 */
#include "engine/storage/nxsrBlockAccess.h"

#include <utility>

namespace nx::storage {

using nx::errors::EnxFileHeaderAccessException;
using nx::errors::EnxServerException;
using nx::errors::nxFormat;

TnxBlockAccess::TnxBlockAccess(TnxBaseFile& aFile, TnxBlockAccess* aMain, std::string aBaseName, int32_t aID)
    : baFile(&aFile), baID(aID), baMain(aMain), baBaseName(std::move(aBaseName)) {}

FetchedBlock TnxBlockAccess::GetBlock(TnxBlockNumber aBlockNumber, int32_t aID) {
  if (!baFile->fiBufMgr)
    throw EnxServerException(0x2706, nxFormat("File has no buffer manager [%s]", baFile->fiName.c_str()));
  FetchedBlock block = baFile->fiBufMgr->GetBlock(*baFile, aBlockNumber);
  // On failure the handle releases the block before the error leaves.
  if (baFile->fiHeaderAccessFactory)
    baFile->fiHeaderAccessFactory->VerifyID(block.Data(), aBlockNumber, aID);
  else
    VerifyBlockNumber(*baFile, block.Data(), aBlockNumber, aID);
  return block;
}

bool TnxBlockAccess::ValidBlock(TnxBlockNumber aBlockNumber) const {
  // The number is unsigned, so a negative one converted to it arrives as a large value for the
  // upper bound to catch; 0xFFFFFFFF shows as -1 in the error text.
  return aBlockNumber != 0 && aBlockNumber < baFile->fiUsedBlocks;
}

void TnxBlockAccess::CheckValidBlock(TnxBlockNumber aBlockNumber) const {
  if (!ValidBlock(aBlockNumber))
    throw EnxServerException(
        0x3C31, nxFormat("Block number is either < 0, or >= number of blocks in file [%s, block %d]",
                         baFile->fiName.c_str(), static_cast<int>(aBlockNumber)));
}

void VerifyBlockNumber(const TnxBaseFile& aFile, const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) {
  const TnxBlockNumber stored = BlockThisBlock(aBlock);
  // Block 7 with a stored 0 passes when aID is 0 and raises 0x2302 for any other aID; a stored 8
  // raises in both cases.
  if (stored == aBlockNum || (aID == 0 && stored == 0)) return;
  throw EnxFileHeaderAccessException(
      0x2302, nxFormat("Block %d is identified as block %d in the block header in file \"%s\"",
                       static_cast<int>(aBlockNum), static_cast<int>(stored), aFile.fiName.c_str()));
}

}  // namespace nx::storage
