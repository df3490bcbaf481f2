// Stored form of a transaction journal: the file (extension "n$2", named with a decimal number)
// that a writer committing a fail-safe transaction keeps in the folder of its tables until the
// tables are written. All integers are little-endian.
//
//   File header, 12 bytes at offset 0:
//   0   signature "NXJH"
//   4   complete flag: 0 while the writer writes the journal, 0xFFFFFFFF once it has finished
//       (any value but 0 counts as complete)
//   8   journal kind: 0 undetermined (before- and after-images), 1 commit journal (after-images),
//       2 rollback journal (before-images)
//
//   Then records to the end of the file, each a 268-byte header followed by the block image:
//   0   signature "NXJR"
//   4   block number in the table file
//   8   block size code of the table file (0 = 4096 .. 4 = 65536 bytes): the image's length
//   9   image kind: 0xFF before-image (the committed block), 0 after-image (the block as the
//       transaction made it)
//   10  two unused bytes
//   12  the table file's full path as the writing machine saw it: a length byte and up to 255
//       bytes in the system ANSI code page
//   The image is the block exactly as it stands in the table file (enciphered for an encrypted
//   table). A before-image record of a block that the transaction allocated has no image: the
//   next record (or the end of the file) follows its header at once.
#pragma once

#include <cstdint>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage::journal {

inline constexpr char kExtension[] = "n$2";

inline constexpr TnxBlockSignature kFileSignature = MakeSignature("NXJH");
inline constexpr uint32_t kCompleteOffset = 4;
inline constexpr uint32_t kKindOffset = 8;
inline constexpr uint32_t kFileHeaderSize = 12;
inline constexpr uint32_t kComplete = 0xFFFFFFFF;

inline constexpr TnxBlockSignature kRecordSignature = MakeSignature("NXJR");
inline constexpr uint32_t kBlockNumberOffset = 4;
inline constexpr uint32_t kBlockSizeOffset = 8;
inline constexpr uint32_t kImageKindOffset = 9;
inline constexpr uint32_t kTablePathOffset = 12;  // ShortString[255]
inline constexpr uint32_t kRecordHeaderSize = 268;

inline constexpr uint8_t kBeforeImage = 0xFF;
inline constexpr uint8_t kAfterImage = 0;

}  // namespace nx::storage::journal
