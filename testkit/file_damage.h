// File damage: changes the bytes of a saved table file the way a power cut, a bad sector or a
// copy that stopped early leaves them, for the tests of damaged tables.
//
//   testkit::FileDamage damage(dir / "Orders.nx1", layout.blockSize);
//   damage.PutBytes(5, 0, "XXXX");   // a wrong signature in block 5
//   damage.ZeroFrom(6, 2048);        // block 6 torn in the middle
//   damage.CutAt(damage.Size() - 100);
//
// Offsets are from the block's start in the file as stored (enciphered blocks included: a
// changed byte there spoils the block's check value). Misuse throws std::logic_error; a file
// that cannot be read or written throws std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace testkit {

class FileDamage {
public:
  FileDamage(std::filesystem::path aPath, uint32_t aBlockSize);

  uint64_t Size() const;
  void PutBytes(uint32_t aBlock, uint32_t aOffset, std::string_view aBytes);
  void Put32(uint32_t aBlock, uint32_t aOffset, uint32_t aValue);
  uint32_t Get32(uint32_t aBlock, uint32_t aOffset) const;
  // Inverts every bit of one byte.
  void FlipByte(uint32_t aBlock, uint32_t aOffset);
  // Zeroes the block from aOffset to its end (a write that stopped half-way).
  void ZeroFrom(uint32_t aBlock, uint32_t aOffset);
  // Cuts the file to aSize bytes.
  void CutAt(uint64_t aSize);

private:
  uint64_t At(uint32_t aBlock, uint32_t aOffset, uint32_t aLength) const;

  std::filesystem::path path_;
  uint32_t blockSize_;
};

}  // namespace testkit
