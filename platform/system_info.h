// Facts about the volumes the engine's files live on (memory and space: memory_status.h).
#pragma once

#include <cstdint>
#include <string>

namespace nx::platform {

// Name of the file system holding aPath, in lower case ("ext4", "xfs", "btrfs", "tmpfs",
// "overlay", "vfat", "exfat", "ntfs", "iso9660", "nfs", "cifs", "smb2", "zfs", "f2fs",
// "fuse"); empty when the query fails or the type is not one of these.
std::string FileSystemName(const std::string& aPath);

}  // namespace nx::platform
