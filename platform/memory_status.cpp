/*
 * Gathers memory and disk figures from /proc, control group files, sysconf, getrlimit and statvfs,
 * and judges from them whether memory is short. QueryMemoryStatus reads small text files whole,
 * picks fields out by name and adds the control group's numbers last. EvaluateMemoryPressure works
 * on such a snapshot alone, without system calls, so it can be run on made-up figures. Nothing is
 * kept between calls. A memory figure that can't be read stays 0 or empty instead of raising an
 * error.
 */
#include "platform/memory_status.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nx::platform {

namespace {

// Limits at or above this are the kernel's way of saying "no limit".
constexpr uint64_t kNoLimit = uint64_t{1} << 60;

// The value of a "Name:   1234 kB" line of a /proc status file, in bytes; 0 when missing.
uint64_t KilobyteField(const std::string& aText, const char* aName) {
  // The colon must follow the name directly, so a longer field name with the same start doesn't
  // match. The parse skips blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048 * 1024 =
  // 2097152.
  const size_t nameLength = std::strlen(aName);
  std::istringstream lines(aText);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > nameLength && line.compare(0, nameLength, aName) == 0 && line[nameLength] == ':')
      return std::strtoull(line.c_str() + nameLength + 1, nullptr, 10) * 1024;
  return 0;
}

std::string ReadSmallFile(const std::string& aPath) {
  // Files under /proc report size 0, so the content is streamed to its end rather than sized
  // first.
  std::ifstream in(aPath);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A number file of a control group: a byte count, or "max" for no limit.
std::optional<uint64_t> ReadGroupNumber(const std::string& aPath) {
  const std::string text = ReadSmallFile(aPath);
  if (text.empty() || text.compare(0, 3, "max") == 0) return std::nullopt;
  char* end = nullptr;
  const uint64_t value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

// The group's limit and usage: version 2 first, then version 1, each at the process's own
// group path and at the mount's root (a container sees its own group there).
void ReadGroupMemory(MemoryStatus& aStatus) {
  std::string v2Path, v1Path;
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "0::") == 0) v2Path = line.substr(3);
    const size_t colon = line.find(':');
    const size_t second = line.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) continue;
    // The added commas let ",memory," match a whole name anywhere in the list: "5:cpu,memory:/job"
    // gives ",cpu,memory," and v1Path "/job".
    const std::string controllers = "," + line.substr(colon + 1, second - colon - 1) + ",";
    if (controllers.find(",memory,") != std::string::npos) v1Path = line.substr(second + 1);
  }
  struct Candidate {
    std::string limit, usage;
  };
  const Candidate candidates[] = {
      {"/sys/fs/cgroup" + v2Path + "/memory.max", "/sys/fs/cgroup" + v2Path + "/memory.current"},
      {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
      {"/sys/fs/cgroup/memory" + v1Path + "/memory.limit_in_bytes",
       "/sys/fs/cgroup/memory" + v1Path + "/memory.usage_in_bytes"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"},
  };
  for (const Candidate& candidate : candidates) {
    // Usage, not the limit, shows whether a candidate exists, since ReadGroupNumber returns empty
    // both for a missing file and for "max". The first readable usage ends the search, even when
    // that group has no limit.
    const auto usage = ReadGroupNumber(candidate.usage);
    if (!usage) continue;  // no such group file
    const auto limit = ReadGroupNumber(candidate.limit);
    aStatus.groupUsage = *usage;
    if (limit && *limit < kNoLimit) aStatus.groupLimit = *limit;
    return;
  }
}

}  // namespace

std::optional<uint64_t> TotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t TotalAddressSpace() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return limit.rlim_cur;
  return sizeof(void*) >= 8 ? uint64_t{1} << 47 : uint64_t{3} << 30;
}

MemoryStatus QueryMemoryStatus() {
  MemoryStatus status;
  const std::string meminfo = ReadSmallFile("/proc/meminfo");
  status.physicalTotal = KilobyteField(meminfo, "MemTotal");
  status.physicalAvailable = KilobyteField(meminfo, "MemAvailable");
  const std::string self = ReadSmallFile("/proc/self/status");
  status.processResident = KilobyteField(self, "VmRSS");
  status.processPeakResident = KilobyteField(self, "VmHWM");
  status.processVirtual = KilobyteField(self, "VmSize");
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) status.addressSpaceLimit = limit.rlim_cur;
  ReadGroupMemory(status);
  return status;
}

MemoryPressure EvaluateMemoryPressure(const MemoryStatus& aStatus) {
  MemoryPressure pressure;
  // Dividing first keeps the product from overflowing on huge limits. A limit of 4294967296 counts
  // as short from 429496729 * 9 = 3865470561 bytes on.
  if (aStatus.addressSpaceLimit && *aStatus.addressSpaceLimit > 0)
    pressure.addressSpaceShort = aStatus.processVirtual >= *aStatus.addressSpaceLimit / 10 * 9;
  if (aStatus.groupLimit && *aStatus.groupLimit > 0 && aStatus.groupUsage >= *aStatus.groupLimit / 100 * 95)
    pressure.physicalShort = true;
  // Both bounds must be undercut. On 8 GiB, 2 % is about 164 MiB and decides; on 64 GiB it is
  // about 1.3 GiB, so the 256 MiB cap decides.
  if (aStatus.physicalTotal > 0 && aStatus.physicalAvailable > 0 &&
      aStatus.physicalAvailable < aStatus.physicalTotal / 50 && aStatus.physicalAvailable < (uint64_t{256} << 20))
    pressure.physicalShort = true;
  return pressure;
}

MemoryPressure CurrentMemoryPressure() { return EvaluateMemoryPressure(QueryMemoryStatus()); }

void ReleaseFreeMemory() { malloc_trim(0); }

bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // The text may sit in the stream's buffer until here; only after the flush does the stream state
  // tell whether the kernel took it.
  out.flush();
  return static_cast<bool>(out);
}

std::string TemporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  if (env && *env) return env;
  return "/tmp";
}

std::optional<VolumeSpace> VolumeSpaceOf(const std::string& aPath) {
  struct statvfs st {};
  if (statvfs(aPath.c_str(), &st) != 0) return std::nullopt;
  VolumeSpace space;
  space.freeToCaller = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  // The file system tells how many bits a file size may have (signed offsets).
  const long bits = pathconf(aPath.c_str(), _PC_FILESIZEBITS);
  // One bit is the sign: 32 bits give 2^31 - 1 = 2147483647. An unknown width, or 64 and more,
  // takes the INT64_MAX branch, which also keeps the shift in range.
  if (bits <= 0 || bits >= 64)
    space.maxFileSize = static_cast<uint64_t>(INT64_MAX);
  else
    space.maxFileSize = (uint64_t{1} << (bits - 1)) - 1;
  return space;
}

}  // namespace nx::platform
