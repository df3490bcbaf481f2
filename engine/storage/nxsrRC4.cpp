/*
 * Keeps a keyed permutation beside the working one that each output byte alters, so Reset can
 * begin a new stream without the key; equal keys and init codes give equal streams.
 */
#include "engine/storage/nxsrRC4.h"

#include <utility>

namespace nx::storage {

void TnxRC4::Schedule(std::array<uint8_t, 256>& aState, const uint8_t* aKey256) {
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + aState[i] + aKey256[i]);
    std::swap(aState[i], aState[j]);
  }
}

void TnxRC4::SetKey(std::string_view aKey) {
  for (size_t i = 0; i < 256; ++i) rcOrgK[i] = static_cast<uint8_t>(i);
  if (!aKey.empty()) {
    std::array<uint8_t, 256> buffer;
    for (size_t i = 0; i < 256; ++i) buffer[i] = static_cast<uint8_t>(aKey[i % aKey.size()]);
    Schedule(rcOrgK, buffer.data());
  }
  rcK = rcOrgK;
  rcI = rcJ = 0;
}

void TnxRC4::Reset(std::span<const uint8_t, 256> aInitCode) {
  rcK = rcOrgK;
  Schedule(rcK, aInitCode.data());
  rcI = rcJ = 0;
}

uint8_t TnxRC4::NextByte() {
  rcI = static_cast<uint8_t>(rcI + 1);
  rcJ = static_cast<uint8_t>(rcJ + rcK[rcI]);
  std::swap(rcK[rcI], rcK[rcJ]);
  return rcK[static_cast<uint8_t>(rcK[rcI] + rcK[rcJ])];
}

// Each byte is drawn in its own statement because the order of calls within one expression is not
// fixed; bytes 01 02 03 04 give 0x04030201.
uint32_t TnxRC4::KeyStream() {
  uint32_t word = NextByte();
  word |= uint32_t{NextByte()} << 8;
  word |= uint32_t{NextByte()} << 16;
  word |= uint32_t{NextByte()} << 24;
  return word;
}

}  // namespace nx::storage
