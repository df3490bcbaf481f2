// TnxRC4: the published RC4 stream cipher as the block cipher of the table files uses it.
//
// Keying with k (L bytes) runs the RC4 key scheduling over the identity permutation with the
// 256-byte buffer that holds k repeated (the last copy cut at 256 bytes), which is the published
// scheduling; with L = 0 the permutation stays the identity. The keyed permutation is kept, so
// that Reset can start again from it with a 256-byte init code run through the same scheduling.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nx::storage {

class TnxRC4 {
public:
  TnxRC4() { SetKey({}); }

  void SetKey(std::string_view aKey);
  // Starts again from the keyed permutation, schedules it once more with aInitCode as the key
  // and sets i = j = 0.
  void Reset(std::span<const uint8_t, 256> aInitCode);
  // The next output byte of the published generator.
  uint8_t NextByte();
  // The next four output bytes packed little-endian (the first byte least significant).
  uint32_t KeyStream();

private:
  static void Schedule(std::array<uint8_t, 256>& aState, const uint8_t* aKey256);

  std::array<uint8_t, 256> rcK{};
  std::array<uint8_t, 256> rcOrgK{};
  uint8_t rcI = 0;
  uint8_t rcJ = 0;
};

}  // namespace nx::storage
