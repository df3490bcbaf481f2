// Facts about the machine that the engine sizes itself by at start: physical memory, the
// temporary directory, and the space on a volume.
//
// Each answer may be unknown (the system cannot be asked); callers then use their fallbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nx::platform {

// Total physical memory in bytes, or empty when it cannot be asked.
std::optional<uint64_t> TotalPhysicalMemory();

// The system's temporary directory: $TMPDIR when set and not empty, else "/tmp".
std::string TemporaryDirectory();

struct VolumeSpace {
  uint64_t freeToCaller = 0;  // bytes an unprivileged caller may still use
  uint64_t maxFileSize = 0;   // largest file size the volume's file system allows
};

// Space of the volume holding aPath, or empty when it cannot be asked.
std::optional<VolumeSpace> VolumeSpaceOf(const std::string& aPath);

}  // namespace nx::platform
