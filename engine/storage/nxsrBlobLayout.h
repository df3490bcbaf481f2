// Stored forms of BLOBs: the segments of the segmented engine (kept in a heap, one root segment
// per BLOB, possibly with child segments) and the block chains of the simple engine ("NXBH").
//
// Segmented engine. The BLOB number is the heap reference of the root segment. The first byte
// of every segment is its type:
//   0 empty       12 zero bytes; segment length exactly 13; BLOB length 0
//   1 file BLOB   the external file name (ANSI code page), ended by a zero byte or the segment end
//   2 link        Int64 source BLOB number at 1, source table name (ANSI) from 9 to the end
//   3 inline      data bytes at 1 .. 11, their count (1 .. 11) at 12; segment length exactly 13
//   4 data        the data bytes after the type byte; at least 13 bytes long as a root
//   5 index       (length - 1) div 12 link items: Int64 heap reference of a child segment,
//                 UInt32 end offset of that child within the BLOB (absolute, strictly increasing)
//   6 file BLOB   the name as UTF-16 characters, ended by a zero character or the segment end
//   7 link        Int64 source BLOB number at 1, source table name as UTF-16 from 9
// Roots are never shorter than 13 bytes, so a BLOB can change between empty, inline and small
// data without changing its number. Children of an index are data (4) or index (5) segments.
// The engine's header section (4 bytes) holds the heap's root: the first management block.
//
// Simple engine. Every BLOB is a chain of whole blocks; the BLOB number's low 32 bits name the
// first block:
//   0  16  common block header, signature "NXBH"
//   16  1  kind: 0 data, 1 file BLOB, 2 link
//   17  4  next block of the chain, 0xFFFFFFFF = last
//   21  4  BLOB length in bytes (first block)
//   25  2  data bytes carried per block (the same in every block of the chain)
//   27     data; kind 1: Word n at 27, n name bytes (ANSI) from 29; kind 2: UInt32 n at 27,
//          n table name bytes (ANSI) from 31, then the Int64 source BLOB number
#pragma once

#include <cstdint>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage {

namespace blob_segment {
inline constexpr uint8_t kEmpty = 0;
inline constexpr uint8_t kFileAnsi = 1;
inline constexpr uint8_t kLinkAnsi = 2;
inline constexpr uint8_t kInline = 3;
inline constexpr uint8_t kData = 4;
inline constexpr uint8_t kIndex = 5;
inline constexpr uint8_t kFileWide = 6;
inline constexpr uint8_t kLinkWide = 7;

inline constexpr uint32_t kTypeOffset = 0;
inline constexpr uint32_t kDataOffset = 1;       // data, names and index items start here
inline constexpr uint32_t kRootSize = 13;        // the smallest root; empty and inline roots
inline constexpr uint32_t kInlineMax = 11;       // inline data bytes at most
inline constexpr uint32_t kInlineCountOffset = 12;
inline constexpr uint32_t kLinkBlobNrOffset = 1; // Int64 source BLOB number of a link
inline constexpr uint32_t kLinkNameOffset = 9;   // source table name of a link
inline constexpr uint32_t kItemSize = 12;        // TnxBlobSegmentLinkItem
inline constexpr uint32_t kItemRefOffset = 0;    // bsliSegmentRef: Int64
inline constexpr uint32_t kItemEndOffset = 8;    // bsliSegmentSize: UInt32 cumulative end

inline constexpr uint32_t kHeaderSectionSize = 4;  // heap root (first management block)
inline constexpr uint32_t kHeapRootOffset = 0;
}  // namespace blob_segment

namespace blob_block {
inline constexpr TnxBlockSignature kSignature = MakeSignature("NXBH");
inline constexpr uint32_t kKindOffset = 16;
inline constexpr uint32_t kNextOffset = 17;
inline constexpr uint32_t kLengthOffset = 21;
inline constexpr uint32_t kPayloadOffset = 25;
inline constexpr uint32_t kDataOffset = 27;
inline constexpr uint32_t kLastBlock = 0xFFFFFFFF;

inline constexpr uint8_t kKindData = 0;
inline constexpr uint8_t kKindFile = 1;
inline constexpr uint8_t kKindLink = 2;

inline constexpr uint32_t kFileNameLengthOffset = 27;  // Word
inline constexpr uint32_t kFileNameOffset = 29;
inline constexpr uint32_t kLinkNameLengthOffset = 27;  // UInt32
inline constexpr uint32_t kLinkNameOffset = 31;        // the Int64 source BLOB number follows
}  // namespace blob_block

}  // namespace nx::storage
