// The stored shapes the table writer produces, named once for the writer.
//
// The writer keeps its own names for the stored offsets instead of borrowing the engine's layout
// headers, so that a mistake in one of them cannot hide behind the same mistake in the other:
// the reader's tests hold the two against each other and against files of an independent writer.
#pragma once

#include <cstdint>

namespace testkit::layout {

// Every block starts with signature, own block number and LSN.
inline constexpr uint32_t kSignature = 0;
inline constexpr uint32_t kThisBlock = 4;
inline constexpr uint32_t kLsn = 8;
inline constexpr uint32_t kCommonHeaderSize = 16;

// Block 0, both formats.
inline constexpr uint32_t kHdrBlockSizeCode = 16;
inline constexpr uint32_t kHdrEncryptionHeaderSize = 17;  // version 2 only (Word)
inline constexpr uint32_t kHdrUsableBytes = 20;
inline constexpr uint32_t kHdrFreeListHead = 24;
inline constexpr uint32_t kHdrFreeCount = 28;
inline constexpr uint32_t kHdrUsedBlocks = 32;
inline constexpr uint32_t kHdrEngineVersion = 36;
inline constexpr uint32_t kHdrEncryptionEngineName = 40;
inline constexpr uint32_t kHdrStreamEngineName = 72;
inline constexpr uint32_t kHdrNameCapacity = 31;

// Block 0 and sub-header blocks, version 2.
inline constexpr uint32_t kHdrFreeBlockCache = 104;
inline constexpr uint32_t kHdrFreeBlockCacheEntries = 20;
inline constexpr uint32_t kHdrSectionAreaEnd = 256;
inline constexpr uint32_t kHdrSectionDirectory = 258;
inline constexpr uint32_t kOwnerIdSize = 4;  // after the usable bytes of every version 2 block

// Fixed section offsets of version 1 headers.
inline constexpr uint32_t kV1SectionEncryption = 256;
inline constexpr uint32_t kV1SectionStream = 512;
inline constexpr uint32_t kV1SectionAutoInc = 768;
inline constexpr uint32_t kV1SectionRecord = 1024;
inline constexpr uint32_t kV1SectionBlob = 1280;
inline constexpr uint32_t kV1SectionIndices = 1536;

// "SubHeaders" section and the child header overflow blocks.
inline constexpr uint32_t kSubHeadersSize = 253;
inline constexpr uint32_t kSubHeadersPairs = 0;
inline constexpr uint32_t kSubHeadersMaxPairs = 31;
inline constexpr uint32_t kSubHeadersOverflow = 248;
inline constexpr uint32_t kSubHeadersCount = 252;
inline constexpr uint32_t kChofNext = 16;
inline constexpr uint32_t kChofCapacity = 20;
inline constexpr uint32_t kChofCount = 22;
inline constexpr uint32_t kChofPairs = 24;
inline constexpr int32_t kOwnerOverflow = 0x7FFFFFFE;
inline constexpr int32_t kOwnerFreeMap = 0x7FFFFFFF;

// Deleted blocks.
inline constexpr uint32_t kDeadNext = 16;

// Stream blocks.
inline constexpr uint32_t kStreamNext = 16;
inline constexpr uint32_t kStreamTag = 20;
inline constexpr uint32_t kStreamLength = 24;
inline constexpr uint32_t kStreamNumber = 28;
inline constexpr uint32_t kStreamData = 32;
inline constexpr uint32_t kStreamSectionSize = 8;
inline constexpr uint32_t kStreamSectionDict = 0;
inline constexpr uint32_t kStreamSectionMap = 4;

// Heap data blocks (offsets from the end are relative to the usable size B).
inline constexpr uint32_t kHeapTrailerCount = 2;      // B - 2: directory entries N
inline constexpr uint32_t kHeapTrailerFirstFree = 4;  // B - 4
inline constexpr uint32_t kHeapTrailerHoles = 6;      // B - 6
inline constexpr uint32_t kHeapTrailerSize = 8;       // B - 8 - 2N: free area pointer
// Heap management blocks.
inline constexpr uint32_t kHeapMgmtNext = 16;
inline constexpr uint32_t kHeapMgmtCount = 20;
inline constexpr uint32_t kHeapMgmtEntries = 22;
inline constexpr uint32_t kHeapMgmtEntrySize = 6;

}  // namespace testkit::layout
