/*
 * Turns a key into Blowfish subkeys and S-boxes and runs the 16 rounds forwards or backwards on a
 * pair of words. The constructor does all the writing: it copies the initial tables, mixes in the
 * key, then overwrites them with the output of Encipher, which reads those same tables. Afterwards
 * both directions only read them.
 */
#include "engine/storage/nxsrBlowfish.h"

#include <stdexcept>

#include "engine/storage/nxsrBlowfishTables.h"

namespace nx::storage {

TnxBlowfishBlock::TnxBlowfishBlock(std::string_view aKey, TnxBlowfishForm aForm)
    : bfForm(aForm), bfP(nxBlowfishInitialP), bfS(nxBlowfishInitialS) {
  if (aKey.empty()) throw std::logic_error("Blowfish key schedule without a key");
  const size_t length = aKey.size();
  auto keyByte = [&](size_t aIndex) { return static_cast<uint32_t>(static_cast<uint8_t>(aKey[aIndex % length])); };
  for (size_t i = 0; i < bfP.size(); ++i) {
    const uint32_t b0 = keyByte(4 * i), b1 = keyByte(4 * i + 1), b2 = keyByte(4 * i + 2), b3 = keyByte(4 * i + 3);
    // With the 3-byte key 01 02 03, word 0 takes the bytes 01 02 03 01: 0x01030201 in the engine
    // form, 0x01020301 in the published one.
    bfP[i] ^= bfForm == nxbfEngine ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
  }
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < bfP.size(); i += 2) {
    // Each call uses the words replaced so far and continues from the previous pair, so the order
    // of filling is part of the result.
    Encipher(left, right);
    bfP[i] = left;
    bfP[i + 1] = right;
  }
  for (auto& box : bfS)
    for (size_t i = 0; i < box.size(); i += 2) {
      Encipher(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
}

uint32_t TnxBlowfishBlock::F(uint32_t aX) const {
  const uint8_t x0 = static_cast<uint8_t>(aX), x1 = static_cast<uint8_t>(aX >> 8),
                x2 = static_cast<uint8_t>(aX >> 16), x3 = static_cast<uint8_t>(aX >> 24);
  if (bfForm == nxbfEngine) return ((bfS[0][x0] + bfS[1][x1]) ^ bfS[2][x2]) + bfS[3][x3];
  return ((bfS[0][x3] + bfS[1][x2]) ^ bfS[2][x1]) + bfS[3][x0];
}

void TnxBlowfishBlock::Encipher(uint32_t& aLeft, uint32_t& aRight) const {
  uint32_t left = aLeft, right = aRight;
  for (int i = 0; i < 16; i += 2) {
    left ^= bfP[i];
    right ^= F(left);
    right ^= bfP[i + 1];
    left ^= F(right);
  }
  aLeft = right ^ bfP[17];
  aRight = left ^ bfP[16];
}

void TnxBlowfishBlock::Decipher(uint32_t& aLeft, uint32_t& aRight) const {
  uint32_t left = aLeft, right = aRight;
  for (int i = 17; i > 1; i -= 2) {
    left ^= bfP[i];
    right ^= F(left);
    right ^= bfP[i - 1];
    left ^= F(right);
  }
  aLeft = right ^ bfP[0];
  aRight = left ^ bfP[1];
}

}  // namespace nx::storage
