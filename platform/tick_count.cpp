#include "platform/tick_count.h"

#include <time.h>

namespace nx::platform {

uint64_t TickCount64() {
  timespec now{};
  // The coarse clock reads the last timer tick without asking the hardware clock: a full
  // monotonic read costs as much as a cached block lookup on some virtual machines.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace nx::platform
