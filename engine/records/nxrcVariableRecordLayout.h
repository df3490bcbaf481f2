// Stored layout of the variable record engine: its header section, the user header of its heap
// blocks and the record segment.
//
// Header section (24 bytes, named by the record descriptor):
//   0 records, 4 first heap block of the chain, 8 last heap block (0 = none),
//   12 the heap's root (first management block, kept for the heap engine), 16 not used (8 bytes)
//
// Heap blocks carry a 24-byte user header: 16 next heap block, 20 previous heap block (0 = none).
//
// Record segment: byte 0 flags, then the payload (at least 9 bytes):
//   bit 0 (1) moved body: the record's primary segment elsewhere forwards here; scans skip it
//   bit 1 (2) raw: the payload is the record buffer, then padding when the record is < 9 bytes
//   bit 2 (4) forwarder: the payload is the reference holding the record now (low, then high
//             half, 4 bytes each); the segment is 9 bytes
//   bit 3 (8) padded: a compressed payload ends with padding whose last byte gives its count
//             (that byte included); a raw payload's padding is ignored
// Without bit 1 or 2 the payload is the compressed record.
#pragma once

#include <cstdint>

namespace nx::records::variable_layout {

inline constexpr uint32_t kSectionSize = 24;
inline constexpr uint32_t kSecRecordCount = 0;
inline constexpr uint32_t kSecFirstBlock = 4;
inline constexpr uint32_t kSecLastBlock = 8;
inline constexpr uint32_t kSecHeapRoot = 12;

inline constexpr uint16_t kUserHeaderSize = 24;
inline constexpr uint32_t kNextBlock = 16;
inline constexpr uint32_t kPrevBlock = 20;

inline constexpr uint8_t kFlagMoved = 1;
inline constexpr uint8_t kFlagRaw = 2;
inline constexpr uint8_t kFlagForwarder = 4;
inline constexpr uint8_t kFlagPadded = 8;

inline constexpr uint32_t kMinPayload = 9;
inline constexpr uint32_t kForwarderSize = 9;  // flags and the 8-byte reference

}  // namespace nx::records::variable_layout
