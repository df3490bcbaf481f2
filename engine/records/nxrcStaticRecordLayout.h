// Stored layout of the static record engine: its header section and its data blocks, and the
// slot geometry computed from the usable block size and the record length.
//
// Header section (20 bytes, named by the record descriptor, "Record" by default):
//   0 records, 4 first data block, 8 last data block, 12 free slots in the free-slot chain,
//   16 first block of the free-slot chain (block numbers 0 = none)
//
// Data block ("NXDH"), B usable bytes:
//   0 signature, 4 own number, 8 LSN            the common block header
//   16 next data block (0 = last)    20 previous data block (0 = first)
//   24 next block of the free-slot chain (0 = none)
//   28 first free slot (Word, 1-based, 0 = none)    30 used slots (Word)
//   32 in-use bitmap: bit (s-1) mod 8 of byte (s-1) div 8 set = slot s holds a record
//   FirstRecordOffset + (s-1) * SlotStride: slot s (RecordLength bytes; a free slot holds the
//   number of the next free slot of the block in its first four bytes)
#pragma once

#include <cstdint>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::records::static_layout {

inline constexpr nx::storage::TnxBlockSignature kDataSignature = nx::storage::MakeSignature("NXDH");

inline constexpr uint32_t kSectionSize = 20;
inline constexpr uint32_t kSecRecordCount = 0;
inline constexpr uint32_t kSecFirstBlock = 4;
inline constexpr uint32_t kSecLastBlock = 8;
inline constexpr uint32_t kSecFreeCount = 12;
inline constexpr uint32_t kSecFirstFreeBlock = 16;

inline constexpr uint32_t kNextBlock = 16;
inline constexpr uint32_t kPrevBlock = 20;
inline constexpr uint32_t kNextFreeBlock = 24;
inline constexpr uint32_t kFirstFreeSlot = 28;
inline constexpr uint32_t kUsedSlots = 30;
inline constexpr uint32_t kInUseArray = 32;
inline constexpr uint32_t kBlockHeaderSize = 32;

// The slot geometry of one (block size, record length) pair; all values fit in 16 bits.
struct TnxStaticGeometry {
  uint16_t RecsPerBlock = 0;       // R
  uint16_t InUseArraySize = 0;     // (R + 7) div 8
  uint16_t RecordLength = 0;       // slot stride S >= L
  uint16_t FirstRecordOffset = 0;  // B - S * R
};

// Computes the geometry for aUsable bytes per block (4096 .. 65536; 65536 is taken modulo 65536
// as the engine's 16-bit arithmetic does) and records of aRecordLength bytes. RecsPerBlock is 0
// when not even one slot fits.
constexpr TnxStaticGeometry ComputeGeometry(uint32_t aUsable, uint16_t aRecordLength) {
  TnxStaticGeometry g;
  if (aRecordLength == 0) return g;
  const uint16_t b = static_cast<uint16_t>(aUsable);
  const uint32_t room = static_cast<uint16_t>(b - kBlockHeaderSize);  // B - 32 in 16 bits
  const uint32_t recs = room * 8 / (uint32_t{aRecordLength} * 8 + 1);
  if (recs == 0 || recs > 0xFFFF) return g;
  g.RecsPerBlock = static_cast<uint16_t>(recs);
  g.InUseArraySize = static_cast<uint16_t>((recs + 7) / 8);
  uint32_t stride = static_cast<uint16_t>(b - g.InUseArraySize - kBlockHeaderSize) / recs;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    const uint32_t cleared = stride & ~(1u << bit);
    if (cleared < aRecordLength) break;
    stride = cleared;
  }
  g.RecordLength = static_cast<uint16_t>(stride);
  g.FirstRecordOffset = static_cast<uint16_t>(b - static_cast<uint16_t>(stride * recs));
  return g;
}

}  // namespace nx::records::static_layout
