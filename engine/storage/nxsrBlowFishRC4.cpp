/*
 * Ciphers one message at a time, in place. ResetIV or RandomIV opens the message, Encode or Decode
 * may then take it in several pieces, because chaining words, keystream position and check value
 * carry over between calls, and Final closes it. The order and number of keystream draws must
 * match on both sides, or what follows the first difference deciphers wrongly.
 */
#include "engine/storage/nxsrBlowFishRC4.h"

#include <stdexcept>

#include "engine/storage/nxsrBlockGeometry.h"
#include "platform/random.h"

namespace nx::storage {

namespace {
void Store32(uint8_t* aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aAt[i] = static_cast<uint8_t>(aValue >> (8 * i));
}
}  // namespace

// The block cipher is built from bfKey, which therefore has to be declared before bfBlock. RC4
// gets aKey itself, without the space put in for an empty key.
TnxBlowFishRC4::TnxBlowFishRC4(std::string_view aKey)
    : bfKey(aKey.empty() ? std::string(" ") : std::string(aKey)),
      bfBlock(std::make_unique<TnxBlowfishBlock>(bfKey, nxbfEngine)) {
  bfRC4.SetKey(aKey);
}

void TnxBlowFishRC4::ResetIV(uint32_t aIVl, uint32_t aIVr) {
  std::array<uint8_t, 256> initCode;
  // 32 steps of 8 bytes fill the 256-byte init code; t as the right half makes each enciphered
  // block differ.
  for (uint32_t t = 0; t < 32; ++t) {
    uint32_t a = aIVl, b = t;
    bfBlock->Encipher(a, b);
    Store32(&initCode[8 * t], a);
    Store32(&initCode[8 * t + 4], b ^ aIVr);
  }
  bfRC4.Reset(initCode);
  bfChkL = bfChkR = 0;
  // Both draws advance the keystream, so the second is needed even though Final uses only the
  // first word: without it, the message would start one word early.
  bfKSF[0] = bfRC4.KeyStream();
  bfKSF[1] = bfRC4.KeyStream();
  bfIVl = aIVl;
  bfIVr = aIVr;
  bfMustReset = false;
}

void TnxBlowFishRC4::RandomIV(uint32_t& aIVl, uint32_t& aIVr) {
  uint8_t bytes[8];
  nx::platform::RandomBytes(bytes, sizeof bytes);
  aIVl = LoadU32(bytes);
  aIVr = LoadU32(bytes + 4);
  ResetIV(aIVl, aIVr);
}

void TnxBlowFishRC4::CheckReady(size_t aLength) const {
  if (bfMustReset) throw std::logic_error("TnxBlowFishRC4: message without an IV reset");
  if (aLength % kCipherBlockLength != 0) throw std::logic_error("TnxBlowFishRC4: length not a multiple of 8");
}

void TnxBlowFishRC4::Encode(uint8_t* aData, size_t aLength) {
  CheckReady(aLength);
  for (size_t at = 0; at < aLength; at += kCipherBlockLength) {
    const uint32_t p0 = LoadU32(aData + at), p1 = LoadU32(aData + at + 4);
    uint32_t left = p0 ^ bfIVl, right = p1 ^ bfIVr;
    bfBlock->Encipher(left, right);
    const uint32_t c0 = left ^ bfRC4.KeyStream();
    const uint32_t c1 = right ^ bfRC4.KeyStream();
    Store32(aData + at, c0);
    Store32(aData + at + 4, c1);
    bfIVl = c0;
    bfIVr = c1;
    bfChkL ^= p0;
    bfChkR ^= p1;
  }
}

void TnxBlowFishRC4::Decode(uint8_t* aData, size_t aLength) {
  CheckReady(aLength);
  for (size_t at = 0; at < aLength; at += kCipherBlockLength) {
    const uint32_t c0 = LoadU32(aData + at), c1 = LoadU32(aData + at + 4);
    uint32_t left = c0 ^ bfRC4.KeyStream();
    uint32_t right = c1 ^ bfRC4.KeyStream();
    bfBlock->Decipher(left, right);
    const uint32_t p0 = left ^ bfIVl, p1 = right ^ bfIVr;
    Store32(aData + at, p0);
    Store32(aData + at + 4, p1);
    bfIVl = c0;
    bfIVr = c1;
    // Taken over the plaintext, as in Encode, so both directions reach the same check value.
    bfChkL ^= p0;
    bfChkR ^= p1;
  }
}

void TnxBlowFishRC4::Final(uint8_t* aOut) {
  if (bfMustReset) throw std::logic_error("TnxBlowFishRC4: check value without an IV reset");
  uint32_t c0 = bfChkL ^ bfRC4.KeyStream();
  uint32_t c1 = bfChkR ^ bfRC4.KeyStream();
  bfBlock->Encipher(c0, c1);
  // Only the first saved keystream word takes part.
  Store32(aOut, c0 ^ bfKSF[0]);
  Store32(aOut + 4, c1 ^ bfKSF[0]);
  bfMustReset = true;
}

}  // namespace nx::storage
