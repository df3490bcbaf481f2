// TnxBlowFishRC4: the cipher of the "nx1xDefault" encryption engine, the Blowfish block function
// (engine form, nxsrBlowfish.h) and the RC4 stream cipher (nxsrRC4.h) combined in this system's
// own chaining mode. Cipher blocks are 8 bytes, two little-endian words (left at offset 0).
//
// Every message starts with ResetIV(IVl, IVr): the IV, run through the block function, makes a
// 256-byte init code that re-schedules the keyed RC4 permutation; the check value is cleared, two
// keystream words are saved, and the chaining words become the IV. Then Encode or Decode run over
// the message (a multiple of 8 bytes), and Final gives its 8-byte check value, after which the
// object needs a new ResetIV. Deciphering twice with the same IV gives the same plaintext.
//
// Per 8-byte block, with K1, K2 the next two keystream words and (H0, H1) the chaining words:
//   Encode: (L, R) := Encipher(P0 xor H0, P1 xor H1); C := (L xor K1, R xor K2)
//   Decode: (L, R) := Decipher(C0 xor K1, C1 xor K2); P := (L xor H0, R xor H1)
//   then (H0, H1) := (C0, C1) and the check value ^= (P0, P1).
// Final: (c0, c1) := Encipher(chk0 xor K1, chk1 xor K2), both XORed with the first saved word.
//
// Keying runs the full Blowfish schedule; one object must not be used by two threads at once.
// Misuse (coding without a reset, a length not a multiple of 8) throws std::logic_error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/nxsrBlowfish.h"
#include "engine/storage/nxsrRC4.h"

namespace nx::storage {

inline constexpr uint32_t kCipherBlockLength = 8;
inline constexpr uint32_t kCheckValueSize = 8;

class TnxBlowFishRC4 {
public:
  // Keys both parts with aKey; the block function takes a single space for an empty key.
  explicit TnxBlowFishRC4(std::string_view aKey);

  const std::string& Key() const { return bfKey; }

  void ResetIV(uint32_t aIVl, uint32_t aIVr);
  // Resets with a fresh random IV and hands it back (write path).
  void RandomIV(uint32_t& aIVl, uint32_t& aIVr);
  void Encode(uint8_t* aData, size_t aLength);
  void Decode(uint8_t* aData, size_t aLength);
  // The check value of the message since the last reset, stored little-endian into aOut.
  void Final(uint8_t* aOut);

  // The block function of this key (for the IV reset and the check value).
  const TnxBlowfishBlock& Block() const { return *bfBlock; }

private:
  void CheckReady(size_t aLength) const;

  std::string bfKey;
  std::unique_ptr<TnxBlowfishBlock> bfBlock;  // P and S after keying
  TnxRC4 bfRC4;
  uint32_t bfChkL = 0, bfChkR = 0;
  std::array<uint32_t, 2> bfKSF{};
  bool bfMustReset = true;
  uint32_t bfIVl = 0, bfIVr = 0;
};

}  // namespace nx::storage
