/*
 * Fills a buffer from getrandom, asking again after short reads and signal interruptions until the
 * whole length is written; any other error throws.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace nx::platform {

void RandomBytes(void* aBuffer, std::size_t aLength) {
  auto* at = static_cast<unsigned char*>(aBuffer);
  while (aLength > 0) {
    const ssize_t got = ::getrandom(at, aLength, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    at += got;
    aLength -= static_cast<std::size_t>(got);
  }
}

}  // namespace nx::platform
