// TnxSalvageReader: reads the records of a damaged table that can be proven sound, without the
// table's index and without trusting its block chain.
//
// It walks the blocks of the record engine's file in storage order (block 1 up to the last block
// the file holds, a partial last block included), reading each raw image
// straight from the file (deciphered when the table is encrypted; the block cache is not used,
// so memory stays flat), and keeps a block's records only when the whole block passes:
//   - it can be read whole, and an encrypted block's check value matches;
//   - its signature is the record engine's and it stores its own number;
//   - in version 2 files its owner is the record engine's (GetRecoverID);
//   - it is not on the file's free chain (the header's free block cache and the free block map
//     blocks, or the version 1 chain of deleted blocks);
//   - static records: the used-slot count matches the in-use bitmap, no bit is set beyond the
//     last slot, and the block's free-slot list runs through free slots only;
//   - variable records: the segment directory lies inside the block, every live segment lies
//     inside the segment area without overlapping another, the live count matches, and every
//     primary segment decodes (flags, padding, lengths, compression).
// Slots not in use, deleted segments and moved bodies are never records. A forwarded record
// is returned at its home segment only, and only once; it is lost when its body cannot be read.
//
// A block that fails is counted as damaged when it carries the record signature, or when the
// table's chain names it as a record block (the header's first and last block, the links of
// sound record blocks) and it cannot be read (also when the file ends before it) or carries
// another signature. Blocks that are
// free or belong to other engines are passed over silently.
//
// Errors: none for damaged blocks; the engine's errors only for failures outside the blocks
// (the header section cannot be read). Never returns more records than the blocks can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "engine/records/nxrcRecordEngine.h"

namespace nx::records {

class TnxStaticRecordEngine;
class TnxVariableRecordEngine;

class TnxSalvageReader {
public:
  // aEngine (a static or variable record engine; another kind yields nothing) must outlive the
  // reader. Reads the header's counts and the free chain at once.
  explicit TnxSalvageReader(TnxBaseRecordEngine& aEngine);

  // Copies the next sound record into aRecord (RecordLength bytes) and sets aRefNr; false
  // after the last one.
  bool Next(uint8_t* aRecord, TnxRefNr& aRefNr);

  uint16_t RecordLength() const { return engine_.RecordLength(); }
  // Records returned so far.
  uint64_t Salvaged() const { return salvaged_; }
  // The record count kept in the header section, when it could be read.
  std::optional<uint32_t> HeaderRecordCount() const { return headerCount_; }
  // The damaged record blocks found so far (complete once Next returned false), ascending.
  std::vector<uint32_t> DamagedBlocks() const;

private:
  // Reads block aBlock into image_; false when it cannot be read whole.
  bool ReadImage(uint32_t aBlock);
  // Collects the blocks of the file's free chain.
  void ReadFreeChain();
  // Loads the records of the next block into pending_, until a block yields some or the file
  // ends.
  bool LoadNextBlock();
  // The records of the sound block in image_; false when the block fails its checks.
  bool TakeStatic(uint32_t aBlock);
  bool TakeVariable(uint32_t aBlock);
  // Whether the owner stored in image_ is the record engine's (always true in version 1).
  bool OwnerMatches() const;
  void NoteLinks(uint32_t aNext, uint32_t aPrev);

  TnxBaseRecordEngine& engine_;
  TnxStaticRecordEngine* static_ = nullptr;
  TnxVariableRecordEngine* variable_ = nullptr;
  nx::storage::TnxBaseFile& file_;
  bool versionTwo_ = false;
  uint32_t blockCount_ = 0;   // blocks walked: 1 .. blockCount_ - 1
  uint32_t linkLimit_ = 0;    // links below this may name record blocks
  uint32_t nextBlock_ = 1;
  std::optional<uint32_t> headerCount_;
  std::set<uint32_t> free_;        // blocks on the free chain
  std::set<uint32_t> named_;       // blocks the chain names as record blocks
  std::set<uint32_t> failedRecordLike_;  // failed blocks with the record signature
  std::set<uint32_t> failedOther_;       // failed blocks without it, or unreadable
  std::set<TnxRefNr> forwardedBodies_;   // bodies of forwarded records already returned
  std::vector<uint8_t> image_;
  std::vector<uint8_t> cookie_;
  std::vector<uint8_t> pending_;   // records of the current block, RecordLength each
  std::vector<TnxRefNr> pendingRefs_;
  size_t pendingAt_ = 0;
  uint64_t salvaged_ = 0;
};

}  // namespace nx::records
