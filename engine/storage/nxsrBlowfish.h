// TnxBlowfishBlock: the 64-bit block function of the Blowfish cipher (16 rounds over P[0..17] and
// four S-boxes, keyed by the published key schedule) on a pair of 32-bit words.
//
// Two forms share the tables and the schedule:
//   nxbfEngine     the form the table files use: key words are packed little-endian (key byte 4i
//                  is the least significant byte of the word XORed into P[i]) and, for x with
//                  bytes x0 (least significant) .. x3, F(x) = ((S1[x0] + S2[x1]) xor S3[x2]) + S4[x3];
//   nxbfPublished  the published cipher: key words packed big-endian and
//                  F(x) = ((S1[x3] + S2[x2]) xor S3[x1]) + S4[x0].
// Key bytes are taken cyclically; an empty key is not allowed (the caller substitutes one). A
// keyed object is immutable and may be shared by threads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nx::storage {

enum TnxBlowfishForm : uint8_t { nxbfEngine, nxbfPublished };

class TnxBlowfishBlock {
public:
  // Runs the key schedule for aKey (at least one byte) in aForm.
  TnxBlowfishBlock(std::string_view aKey, TnxBlowfishForm aForm = nxbfEngine);

  void Encipher(uint32_t& aLeft, uint32_t& aRight) const;
  void Decipher(uint32_t& aLeft, uint32_t& aRight) const;

private:
  uint32_t F(uint32_t aX) const;

  TnxBlowfishForm bfForm;
  std::array<uint32_t, 18> bfP;
  std::array<std::array<uint32_t, 256>, 4> bfS;
};

}  // namespace nx::storage
