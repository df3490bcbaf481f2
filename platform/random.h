// Random bytes from the operating system's cryptographic source, for salts, keys and IVs that
// the engine writes.
#pragma once

#include <cstddef>

namespace nx::platform {

// Fills aBuffer with aLength random bytes. Raises std::system_error when the source fails.
void RandomBytes(void* aBuffer, std::size_t aLength);

}  // namespace nx::platform
