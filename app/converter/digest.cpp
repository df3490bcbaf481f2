/*
 * Folds the bytes into one running 64-bit value, so their order counts, and spells it as hex from
 * the top digit down.
 */
#include "app/converter/digest.h"

namespace converter {

uint64_t Digest64(std::string_view aBytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : aBytes) {
    // Where char is signed, a byte of 0x80 or above would otherwise sign-extend and flip the upper
    // bits too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string HexDigest64(std::string_view aBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t digest = Digest64(aBytes);
  std::string hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex += kHex[(digest >> shift) & 0xF];
  return hex;
}

}  // namespace converter
