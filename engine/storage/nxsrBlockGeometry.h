// Block geometry shared by every storage engine: the allowed block sizes and the 16-byte
// common header at offset 0 of every block of every table file.
//
// A table file is an array of fixed-size blocks; block n occupies the file bytes
// [n << shift, (n + 1) << shift). Within a block of B bytes:
//   [0, 16)                     the common block header (below)
//   [16, fiBlockSizeBytes)      the owning engine's payload ("usable" bytes include the header)
//   [fiBlockSizeBytes, ...)     the header format's reserve (4 bytes BlockOwnerID in version 2)
//   [..., B)                    the encryption engine's per-block reserve
// All stored integers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace nx::storage {

using TnxBlockNumber = uint32_t;  // block 0 is the file header
using TnxLSN = int64_t;           // log sequence number

// Block sizes. nxbs4k..nxbs64k are the sizes a table file may have (TnxBlockSize); nxbs4M is
// only used for anonymous scratch blocks.
enum TnxBlockSizeAll : uint8_t { nxbs4k = 0, nxbs8k, nxbs16k, nxbs32k, nxbs64k, nxbs4M };
using TnxBlockSize = TnxBlockSizeAll;  // restricted to nxbs4k..nxbs64k

inline constexpr TnxBlockSizeAll kLargestFileBlockSize = nxbs64k;
inline constexpr uint32_t kMaxBlockBytes = 65536;
inline constexpr uint32_t kMinBlockBytes = 4096;

inline constexpr std::array<uint32_t, 6> nxBlockSizeBytes = {4096, 8192, 16384, 32768, 65536, 4194304};
// bytes = 1 << shift; the 4 MB scratch size has no shift of its own.
inline constexpr std::array<uint8_t, 5> nxBlockSizeShift = {12, 13, 14, 15, 16};
// Weight of one image in 4 KB pages (the unit of the cache budget).
inline constexpr std::array<uint32_t, 6> nxBlockSizeWeight = {1, 2, 4, 8, 16, 1024};

// Whether aValue (as stored, e.g. byte 16 of a file header) names a file block size.
constexpr bool IsFileBlockSize(uint32_t aValue) { return aValue <= nxbs64k; }

// Four raw bytes naming a block's type ("NX!2", "DEAD", ...), compared byte for byte.
using TnxBlockSignature = std::array<char, 4>;

constexpr TnxBlockSignature MakeSignature(const char (&aText)[5]) {
  return {aText[0], aText[1], aText[2], aText[3]};
}

// TnxBlockCommonHeader: 16 bytes at offset 0 of every block.
namespace block_header {
inline constexpr uint32_t kSignatureOffset = 0;  // bchSignature: 4 chars, the block type
inline constexpr uint32_t kThisBlockOffset = 4;  // bchThisBlock: uint32, the block's own number
inline constexpr uint32_t kLSNOffset = 8;        // bchLSN: int64, last commit that wrote it
inline constexpr uint32_t kSize = 16;
}  // namespace block_header

// Little-endian access to stored integers; aAt must have the bytes available.
inline uint16_t LoadU16(const uint8_t* aAt) { return static_cast<uint16_t>(aAt[0] | aAt[1] << 8); }
inline uint32_t LoadU32(const uint8_t* aAt) {
  return uint32_t{aAt[0]} | uint32_t{aAt[1]} << 8 | uint32_t{aAt[2]} << 16 | uint32_t{aAt[3]} << 24;
}
inline uint64_t LoadU64(const uint8_t* aAt) { return LoadU32(aAt) | uint64_t{LoadU32(aAt + 4)} << 32; }
inline int32_t LoadI32(const uint8_t* aAt) { return static_cast<int32_t>(LoadU32(aAt)); }
inline int64_t LoadI64(const uint8_t* aAt) { return static_cast<int64_t>(LoadU64(aAt)); }

// Decoded fields of the common header of a block image (at least 16 bytes).
inline TnxBlockSignature BlockSignature(const uint8_t* aBlock) {
  TnxBlockSignature signature;
  std::memcpy(signature.data(), aBlock + block_header::kSignatureOffset, 4);
  return signature;
}
inline TnxBlockNumber BlockThisBlock(const uint8_t* aBlock) {
  return LoadU32(aBlock + block_header::kThisBlockOffset);
}
inline TnxLSN BlockLSN(const uint8_t* aBlock) { return LoadI64(aBlock + block_header::kLSNOffset); }
inline bool HasSignature(const uint8_t* aBlock, const TnxBlockSignature& aSignature) {
  return std::memcmp(aBlock, aSignature.data(), 4) == 0;
}

}  // namespace nx::storage
