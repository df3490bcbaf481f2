/*
 * Asks the kernel for the type number of the volume under a path and looks it up in a fixed table,
 * giving an empty string both for a failed query and for an unlisted number.
 */
#include "platform/system_info.h"

#include <sys/statfs.h>

#include <cstdint>

namespace nx::platform {

namespace {

struct FileSystemType {
  uint64_t magic;
  const char* name;
};

// Magic numbers of statfs' f_type (linux/magic.h).
constexpr FileSystemType kFileSystems[] = {
    {0xEF53, "ext4"},          // ext2, ext3 and ext4 share the number
    {0x58465342, "xfs"},       {0x9123683E, "btrfs"},  {0x01021994, "tmpfs"},
    {0x794C7630, "overlay"},   {0x4D44, "vfat"},       {0x2011BAB0, "exfat"},
    {0x5346544E, "ntfs"},      {0x7366746E, "ntfs"},   {0x9660, "iso9660"},
    {0x6969, "nfs"},           {0xFF534D42, "cifs"},   {0xFE534D42, "smb2"},
    {0x2FC12FC1, "zfs"},       {0xF2F52010, "f2fs"},   {0x65735546, "fuse"},
};

}  // namespace

std::string FileSystemName(const std::string& aPath) {
  struct statfs info {};
  if (statfs(aPath.c_str(), &info) != 0) return {};
  // f_type is signed on some platforms, so 0xFF534D42 could arrive sign-extended; going through 32
  // bits first drops the upper bits and lets it match the table.
  const auto magic = static_cast<uint64_t>(static_cast<uint32_t>(info.f_type));
  for (const auto& type : kFileSystems)
    if (type.magic == magic) return type.name;
  return {};
}

}  // namespace nx::platform
