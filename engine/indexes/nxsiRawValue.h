// Plain values read from key and block images at any alignment, in the machine's byte order
// (little-endian, as the images store them).
#pragma once

#include <cstdint>
#include <cstring>

namespace nx::indexes {

// The sizeof(T) bytes at aAt as a T; aAt must have them available.
template <class T>
T LoadRaw(const uint8_t* aAt) {
  T value;
  std::memcpy(&value, aAt, sizeof value);
  return value;
}

}  // namespace nx::indexes
