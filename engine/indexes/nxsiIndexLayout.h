// The stored layout of indexes: the 4-byte header section of an index file, the index header
// block and the B*-tree node. All values are little-endian.
//
// Index header block ("NXIH", kind 0), one per file holding indexes, owned by the indices
// engine; entries by index number (0 .. 255):
//   40   + 2i  key length K of index i (unrounded)
//   552  + 4i  number of keys of index i
//   1576 + 4i  root node block of index i; 0xFFFFFFFF = empty
//   2600 + 4i  number of nodes of index i
//
// Node ("NXIH", kind 1 internal / 2 leaf), owned by the index:
//   16  change counter (8 bytes: low half 16..19 counts changes, high half 20..23 is set at
//       creation from the writer's LSN and a random number)
//   24  previous leaf (signed, -1 none)      28  next leaf (signed, -1 none)
//   32  first used slot F (leaves; 0 in internal nodes)      34  number of keys C
//   36  kind      37  index number      40  entries
// Entry geometry: NK = K + 8 when the index allows duplicates and its keys are not references
// (the record reference is appended to internal keys), else K.
//   internal: pair size PI = NK + 4; child i at 40 + i*PI, key i at 44 + i*PI; children 0 .. C.
//   leaf:     pair size PL = K (+ 8 unless the keys are references); key i at 40 + i*PL, its
//             record reference at 40 + i*PL + K (a reference key is its own reference).
// K is used as is up to 32 bytes and rounded up to a multiple of 4 above that.
#pragma once

#include <cstdint>

namespace nx::indexes::layout {

inline constexpr char kIndexSignature[5] = "NXIH";
inline constexpr uint32_t kSignature = 0;
inline constexpr uint32_t kThisBlock = 4;
inline constexpr uint32_t kLSN = 8;
inline constexpr uint32_t kChangeCounter = 16;       // 8 bytes
inline constexpr uint32_t kChangeCounterHigh = 20;   // upper half

// Header section.
inline constexpr const char* kDefaultHeaderSectionName = "Indices";
inline constexpr uint32_t kHeaderSectionSize = 4;
inline constexpr uint32_t kNoHeaderBlock = 0xFFFFFFFF;

// Index header block.
inline constexpr uint32_t kMaxIndexes = 256;
inline constexpr uint32_t kHdrKeyLength = 40;
inline constexpr uint32_t kHdrKeyCount = 552;
inline constexpr uint32_t kHdrRoot = 1576;
inline constexpr uint32_t kHdrNodeCount = 2600;
inline constexpr uint32_t kEmptyRoot = 0xFFFFFFFF;

// Node.
inline constexpr uint32_t kPrevLeaf = 24;
inline constexpr uint32_t kNextLeaf = 28;
inline constexpr uint32_t kFirstSlot = 32;
inline constexpr uint32_t kKeyCount = 34;
inline constexpr uint32_t kKind = 36;
inline constexpr uint32_t kIndexNumber = 37;
inline constexpr uint32_t kEntries = 40;
inline constexpr int32_t kNoLeaf = -1;

inline constexpr uint8_t kKindHeader = 0;
inline constexpr uint8_t kKindInternal = 1;
inline constexpr uint8_t kKindLeaf = 2;

inline constexpr uint32_t kRefSize = 8;
inline constexpr uint32_t kChildSize = 4;

// K as the tree stores it.
constexpr uint32_t TreeKeyLength(uint32_t aKeyLength) { return aKeyLength <= 32 ? aKeyLength : (aKeyLength + 3) / 4 * 4; }

}  // namespace nx::indexes::layout
