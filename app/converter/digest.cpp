/*
 * Folds bytes one by one into a 64-bit state that can be carried on over further pieces, and
 * prints it with the highest digit first, leading zeros kept.
 */
#include "app/converter/digest.h"

namespace converter {

uint64_t Digest64Continue(uint64_t aDigest, std::string_view aBytes) {
  for (const char c : aBytes) {
    // Without the cast, a signed char from 0x80 up would be sign-extended and flip the upper 56
    // bits too.
    aDigest ^= static_cast<unsigned char>(c);
    aDigest *= 0x100000001b3u;
  }
  return aDigest;
}

uint64_t Digest64(std::string_view aBytes) { return Digest64Continue(kDigest64Start, aBytes); }

std::string HexDigest64(std::string_view aBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t digest = Digest64(aBytes);
  std::string hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex += kHex[(digest >> shift) & 0xF];
  return hex;
}

}  // namespace converter
