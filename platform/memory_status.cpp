#include "platform/memory_status.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

namespace nx::platform {

std::optional<uint64_t> TotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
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
  if (bits <= 0 || bits >= 64)
    space.maxFileSize = static_cast<uint64_t>(INT64_MAX);
  else
    space.maxFileSize = (uint64_t{1} << (bits - 1)) - 1;
  return space;
}

}  // namespace nx::platform
