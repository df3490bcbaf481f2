// TnxBlockAccess: the handle through which one storage engine reads the blocks of one file.
// Every fetch is checked against the expected block number and owner by the file's header
// format, so an engine never sees a block that claims to be another one.
#pragma once

#include <string>

#include "engine/storage/nxsrBufferManager.h"

namespace nx::storage {

class TnxBlockAccess {
public:
  // aFile must be registered with its buffer manager and outlive this object. aMain is the
  // file's main accessor (none for the main accessor itself); aID the owner number of the
  // engine's blocks (0 = no owner check).
  TnxBlockAccess(TnxBaseFile& aFile, TnxBlockAccess* aMain, std::string aBaseName, int32_t aID);
  TnxBlockAccess(const TnxBlockAccess&) = delete;
  TnxBlockAccess& operator=(const TnxBlockAccess&) = delete;

  // Fetches block aBlockNumber and verifies it (VerifyID with aID). A block whose stored number
  // or owner differs is released and raises 0x2302 ("Block %d is identified as block %d in
  // the block header in file "%s"", or the owner text of the header format). Read failures
  // raise the file's errors. The number is not range-checked: call ValidBlock first.
  FetchedBlock GetBlock(TnxBlockNumber aBlockNumber, int32_t aID);

  // Whether aBlockNumber may be followed as a data block: 1 .. fiUsedBlocks - 1.
  bool ValidBlock(TnxBlockNumber aBlockNumber) const;

  // Raises 0x3C31 "Block number is either < 0, or >= number of blocks in file [%s, block %d]"
  // (file name, block number) unless ValidBlock(aBlockNumber).
  void CheckValidBlock(TnxBlockNumber aBlockNumber) const;

  TnxBaseFile& File() const { return *baFile; }

  TnxBaseFile* baFile;
  TnxBlockNumber baHeaderBlock = 0;  // this accessor's own header block; 0 = the file header
  int32_t baID;
  TnxBlockAccess* baMain;
  std::string baBaseName;
};

// The block-number check of every header format: the stored number must be aBlockNum, or 0
// when aID = 0. Raises 0x2302 "Block %d is identified as block %d in the block header in file
// "%s"" otherwise. Used for files whose header format installed no checks of its own.
void VerifyBlockNumber(const TnxBaseFile& aFile, const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID);

}  // namespace nx::storage
