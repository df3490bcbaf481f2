// Where journal recovery may write: the table files of the folder being opened, and nothing else.
//
// A journal record names its table file by the full path the writing machine saw, a Windows path
// such as "E:\Filiale\DATA\KASSE.NX1" in the system ANSI code page. The folder may have been
// copied elsewhere since, and a path from a journal is outside input, so only the path's last
// component counts: the record is applied to the file of that name in this folder, found as the
// folder's table names are found (the exact name first, otherwise ignoring letter case). That
// file must be a table file of the folder: a regular file, not a symbolic link (which could lead
// out of the folder), carrying the table extension or, for a further file of a table, the name
// of a table file with another extension (never a journal's). Anything else, a missing file
// included, is refused like a table file that cannot be opened, and so is a block that does not
// lie within its table file: recovery never makes a table file longer.
//
// Failures raise the file layer's exceptions (EnxBaseFileException family):
//   refused name   0x2405 "The journal names "%s": the data folder holds no table file "%s""
//   beyond the end 0x2405 "The journal names block %u of "%s", beyond the end of that table file"
//   open, write and close failures with the file layer's texts (nxsrFile.h)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage {

// A table file that journal records may write.
struct TnxJournalTarget {
  std::string named;  // the path the record names, as text
  std::string file;   // the table file's path in the folder, as spelt on disk
  int64_t size = 0;   // its size in bytes when it was found
};

class TnxJournalTargets {
public:
  // aFolder: the folder's path ending in "/"; aTableExtension: the engine's table extension
  // without the dot ("nx1").
  TnxJournalTargets(std::string aFolder, std::string aTableExtension);

  // The table file that a record naming aRecordPath (its stored bytes in the system ANSI code
  // page, without the length byte) writes to.
  TnxJournalTarget Resolve(std::string_view aRecordPath) const;

  // Refuses block aBlock of aBlockBytes unless it lies within aTarget as found.
  static void CheckBlock(const TnxJournalTarget& aTarget, TnxBlockNumber aBlock, uint32_t aBlockBytes);

  // Writes aImage (aBlockBytes bytes) as block aBlock of aTarget: the file is opened for reading
  // and writing, exclusively, with write-through and without following a link, written and
  // closed again. A block that no longer lies within the file is refused as by CheckBlock.
  static void WriteBlock(const TnxJournalTarget& aTarget, TnxBlockNumber aBlock, uint32_t aBlockBytes,
                         const uint8_t* aImage);

private:
  bool IsTableFileName(const std::string& aName) const;

  std::string folder_;
  std::string tableExtension_;
};

}  // namespace nx::storage
