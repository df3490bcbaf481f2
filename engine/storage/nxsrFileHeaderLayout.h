// Stored layout of the file header (block 0) in its two formats, and of the other administrative
// blocks: sub-header blocks, child header overflow blocks ("CHOF"), deleted blocks ("DEAD") and
// free block maps ("FBMH"). All integers are little-endian; offsets are from the block start.
//
//   Block 0, both formats                   Version 2 only
//   0   signature "NX!1" / "NX!2"            17  encryption header size (Word)
//   4   block number (0)                     104 free block cache, 20 x block number
//   8   LSN (Int64)                          256 section area end (Word) = usable - enc. size - 1
//   16  block size code (0 .. 4)             258 section directory: (ShortString name, Word offset)*, 0
//   20  usable block bytes                   usable - enc. size - 1: encryption header area
//   24  free list head (-1 = none)           usable: BlockOwnerID (0 for block 0)
//   28  free count
//   32  used blocks (header included)
//   36  engine version x 10000 (41100 = 4.1100)
//   40  encryption engine name (ShortString, at most 31)
//   72  stream engine name (ShortString, at most 31)
//
// Version 1 headers keep their sections at fixed offsets (below) and carry no block owners.
// Version 2 section slots are allocated downward from the section area end: the first entry's
// slot ends at the area end, every later one where the previous one begins.
#pragma once

#include <cstdint>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage::file_header {

inline constexpr TnxBlockSignature kSignatureV1 = MakeSignature("NX!1");
inline constexpr TnxBlockSignature kSignatureV2 = MakeSignature("NX!2");
inline constexpr TnxBlockSignature kSignatureDeleted = MakeSignature("DEAD");
inline constexpr TnxBlockSignature kSignatureFreeMap = MakeSignature("FBMH");
inline constexpr TnxBlockSignature kSignatureOverflow = MakeSignature("CHOF");

// Recognition reads this much of block 0 before the block size is known.
inline constexpr uint32_t kRecognitionBytes = 4096;

// Common part.
inline constexpr uint32_t kBlockSizeOffset = 16;            // Byte, TnxBlockSize
inline constexpr uint32_t kEncryptionHeaderSizeOffset = 17; // Word, version 2
inline constexpr uint32_t kUsableBytesOffset = 20;          // Cardinal, fiBlockSizeBytes
inline constexpr uint32_t kFreeListHeadOffset = 24;         // Cardinal
inline constexpr uint32_t kFreeCountOffset = 28;            // Cardinal
inline constexpr uint32_t kUsedBlocksOffset = 32;           // Cardinal
inline constexpr uint32_t kEngineVersionOffset = 36;        // Integer
inline constexpr uint32_t kEncryptionEngineNameOffset = 40; // ShortString[31]
inline constexpr uint32_t kStreamEngineNameOffset = 72;     // ShortString[31]
inline constexpr uint32_t kNameMaxLength = 31;

// The newest engine version this reader understands (4.1100).
inline constexpr int32_t kCurrentEngineVersion = 41100;

// Version 1: fixed section offsets, every size accepted.
inline constexpr uint32_t kV1EncryptionSection = 256;
inline constexpr uint32_t kV1StreamSection = 512;
inline constexpr uint32_t kV1AutoIncSection = 768;
inline constexpr uint32_t kV1RecordSection = 1024;
inline constexpr uint32_t kV1BlobSection = 1280;
inline constexpr uint32_t kV1IndicesSection = 1536;
inline constexpr uint32_t kV1DeadNextOffset = 16;  // next block of the "DEAD" chain

// Version 2 (block 0 and sub-header blocks).
inline constexpr uint32_t kFreeBlockCacheOffset = 104;
inline constexpr uint32_t kFreeBlockCacheEntries = 20;
inline constexpr uint32_t kSectionAreaEndOffset = 256;  // Word
inline constexpr uint32_t kSectionDirectoryOffset = 258;
inline constexpr uint32_t kV2ReservedSpace = 4;  // the BlockOwnerID after the usable bytes

// BlockOwnerIDs with a fixed meaning (version 2).
inline constexpr int32_t kOwnerNone = 0;
inline constexpr int32_t kOwnerChildHeaderOverflow = 0x7FFFFFFE;
inline constexpr int32_t kOwnerFreeBlockMap = 0x7FFFFFFF;

// "SubHeaders" section: owner ID -> that owner's header block.
inline constexpr const char* kSubHeadersSectionName = "SubHeaders";
inline constexpr uint32_t kSubHeadersSectionSize = 253;
inline constexpr uint32_t kSubHeadersPairsOffset = 0;      // 31 x (Int32 ID, block number)
inline constexpr uint32_t kSubHeadersMaxPairs = 31;
inline constexpr uint32_t kSubHeadersOverflowOffset = 248; // first "CHOF" block, 0 = none
inline constexpr uint32_t kSubHeadersCountOffset = 252;    // Byte, pairs in use
inline constexpr uint32_t kSubHeaderPairSize = 8;

// "CHOF" child header overflow block.
inline constexpr uint32_t kOverflowNextOffset = 16;     // next overflow block, 0 = none
inline constexpr uint32_t kOverflowCapacityOffset = 20; // Word, (usable - 24) div 8
inline constexpr uint32_t kOverflowCountOffset = 22;    // Word, pairs in use
inline constexpr uint32_t kOverflowPairsOffset = 24;

// "FBMH" free block map block.
inline constexpr uint32_t kFreeMapNextOffset = 16;
inline constexpr uint32_t kFreeMapCapacityOffset = 20;
inline constexpr uint32_t kFreeMapCountOffset = 24;
inline constexpr uint32_t kFreeMapEntriesOffset = 28;

}  // namespace nx::storage::file_header
