// Facts about the machine that the engine sizes itself by: physical memory, the memory of this
// process and the limits it runs under, the temporary directory, and the space on a volume.
//
// Each answer may be unknown (the system cannot be asked); callers then use their fallbacks.
// The memory answers are read from /proc and from the process's memory control group (version
// 2 memory.max / memory.current, or version 1 memory.limit_in_bytes / memory.usage_in_bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nx::platform {

// Total physical memory in bytes, or empty when it cannot be asked.
std::optional<uint64_t> TotalPhysicalMemory();

// The address space this process may use, in bytes: its address-space limit when one is set,
// else the user address space of the machine (47 bits on 64-bit systems).
uint64_t TotalAddressSpace();

// A snapshot of the memory of the machine and of this process. Fields that cannot be read are
// 0 (sizes) or empty (limits).
struct MemoryStatus {
  uint64_t physicalTotal = 0;       // bytes of physical memory
  uint64_t physicalAvailable = 0;   // bytes still available without swapping (MemAvailable)
  uint64_t processResident = 0;     // resident bytes of this process (VmRSS)
  uint64_t processPeakResident = 0; // highest resident bytes so far (VmHWM)
  uint64_t processVirtual = 0;      // mapped address space of this process (VmSize)
  std::optional<uint64_t> addressSpaceLimit;  // the process's address-space limit, when set
  std::optional<uint64_t> groupLimit;         // memory limit of the process's control group
  uint64_t groupUsage = 0;                    // memory charged to that group
};

// Reads the current status. Never fails: what cannot be read stays unknown.
MemoryStatus QueryMemoryStatus();

// Whether memory is short, the signal the block cache evicts harder on.
struct MemoryPressure {
  bool addressSpaceShort = false;  // the process is near its address-space limit
  bool physicalShort = false;      // near the control group's limit, or the machine is nearly out
  bool Any() const { return addressSpaceShort || physicalShort; }
};

// Judges a status: address space is short at 90 % of the address-space limit; physical memory
// is short at 95 % of the group's limit, or when less than 2 % of physical memory (and less
// than 256 MB) is still available. Unknown values never count as short.
MemoryPressure EvaluateMemoryPressure(const MemoryStatus& aStatus);

// EvaluateMemoryPressure(QueryMemoryStatus()).
MemoryPressure CurrentMemoryPressure();

// Hands memory that the allocator keeps free back to the system, as far as it can.
void ReleaseFreeMemory();

// Starts the peak resident size (processPeakResident) afresh from the current resident size,
// so that the peak of one phase of a run can be measured. False when the system refuses.
bool ResetPeakResident();

// The system's temporary directory: $TMPDIR when set and not empty, else "/tmp".
std::string TemporaryDirectory();

struct VolumeSpace {
  uint64_t freeToCaller = 0;  // bytes an unprivileged caller may still use
  uint64_t maxFileSize = 0;   // largest file size the volume's file system allows
};

// Space of the volume holding aPath, or empty when it cannot be asked.
std::optional<VolumeSpace> VolumeSpaceOf(const std::string& aPath);

}  // namespace nx::platform
