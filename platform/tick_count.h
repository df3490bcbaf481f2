// The system's millisecond tick: a monotonic clock read cheaply enough to be taken on every
// cache access. Its resolution is the kernel's timer tick (a few milliseconds), which is all the
// cache's ageing and pauses and the engine's timeouts need.
#pragma once

#include <cstdint>

namespace nx::platform {

// Milliseconds since an arbitrary fixed point (the machine's start); never goes backwards.
uint64_t TickCount64();

}  // namespace nx::platform
