// External files of file BLOBs. A file BLOB stores the name of a file whose content is the
// BLOB. Names were written on Windows: "\" (and "/") separate path components, a name that
// begins with "\\" names a network share, a name that begins with a drive letter and ":" is
// absolute on that drive, any other name lies relative to the table's folder.
//
// On this system only relative names can be reached. Drive-letter and share names, and names
// with a ".." component (which would leave the table's folder), read as a file that cannot be
// opened (0x3C50). The file is opened read-only and shared through the file layer, never
// created, and closed again before the call returns.
//
// Results (returned, not raised): 0, or
//   0x3C50 "An error occurred when opening the external file for a file BLOB"
//   0x3C51 "An error occurred when reading the external file for a file BLOB"
//   0x3C52 "An error occurred when closing the external file for a file BLOB"
// Other failures (memory, the output stream) pass on as exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdStream.h"

namespace nx::storage {

namespace blob_file_codes {
inline constexpr nx::errors::TnxResult kOpen = 0x3C50;
inline constexpr nx::errors::TnxResult kRead = 0x3C51;
inline constexpr nx::errors::TnxResult kClose = 0x3C52;
}  // namespace blob_file_codes

// The stored name expanded the way the writing system expands it: a share name as it is, a
// drive name with "\" inserted after the colon when missing ("C:data\x" -> "C:\data\x"), any
// other name after aTableFolder (which ends in a separator).
std::string ExpandBlobFileName(std::string_view aStoredName, std::string_view aTableFolder);

// The path on this system of a stored name: aTableFolder followed by the name's components
// joined by "/" (empty and "." components dropped). Empty when the name cannot be reached here
// (share, drive letter, a ".." component, no component at all).
std::string LocalBlobFilePath(std::string_view aStoredName, const std::string& aTableFolder);

// aLength := the size of the external file (0 on failure; sizes above 4 GB read as 0xFFFFFFFF).
nx::errors::TnxResult ExternalBlobFileLength(std::string_view aStoredName, const std::string& aTableFolder,
                                             uint32_t& aLength);

// Appends the bytes [aOffset, aOffset + aLen) of the external file, as far as they exist, to
// aStream (one positional read).
nx::errors::TnxResult ReadExternalBlobFile(std::string_view aStoredName, const std::string& aTableFolder,
                                           uint32_t aOffset, uint32_t aLen, nx::structure::TnxOutputStream& aStream);

}  // namespace nx::storage
