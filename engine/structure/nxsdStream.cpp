/*
 * Loops over partial reads until a request is met in full, and serves reads and writes from
 * memory.
 */
#include "engine/structure/nxsdStream.h"

#include <cstring>

namespace nx::structure {

void TnxInputStream::ReadExact(void* aBuffer, size_t aCount) {
  auto* out = static_cast<uint8_t*>(aBuffer);
  while (aCount > 0) {
    size_t got = Read(out, aCount);
    if (got == 0) throw EnxReadError(kStreamReadError);
    out += got;
    aCount -= got;
  }
}

size_t TnxMemoryInputStream::Read(void* aBuffer, size_t aCount) {
  // Compares with the bytes left instead of adding aCount to pos_, so a huge request cannot
  // overflow.
  size_t n = size_ - pos_ < aCount ? size_ - pos_ : aCount;
  if (n > 0) std::memcpy(aBuffer, data_ + pos_, n);
  pos_ += n;
  return n;
}

void TnxMemoryOutputStream::Write(const void* aBuffer, size_t aCount) {
  const auto* in = static_cast<const uint8_t*>(aBuffer);
  bytes_.insert(bytes_.end(), in, in + aCount);
}

}  // namespace nx::structure
