// The BLOB link handler of a database: serves BLOB engines that find a stored BLOB to be a link
// to a BLOB of another table of the same database. It opens, on first need, one read-only
// shared cursor per linked table name (letter case ignored) and keeps it until the database
// closes; lengths and bytes are read through that cursor (field number -1).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerFolder.h"
#include "engine/server/nxsrServerTypes.h"

namespace nx::server {

class TnxServerDatabase;
class TnxServerTableCursor;

class TnxBlobLinkHandler {
public:
  explicit TnxBlobLinkHandler(TnxServerDatabase* aDatabase) : blhDatabase(aDatabase) {}
  // Frees the cursors it opened.
  ~TnxBlobLinkHandler();
  TnxBlobLinkHandler(const TnxBlobLinkHandler&) = delete;
  TnxBlobLinkHandler& operator=(const TnxBlobLinkHandler&) = delete;

  // The length of BLOB aBlobNr of table aTableName; the cursor open's code when the table
  // cannot be opened.
  TnxResult BlobLinkGetLength(const std::string& aTableName, int64_t aBlobNr, uint32_t& aLength);
  // Appends up to aLen bytes from aOffset of that BLOB to aStream.
  TnxResult BlobLinkRead(const std::string& aTableName, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                         std::vector<uint8_t>& aStream);
  // Number of linked tables held open.
  size_t CursorCount() const { return blhBlobCursors.size(); }

private:
  TnxResult Cursor(const std::string& aTableName, TnxServerTableCursor*& aCursor);

  TnxServerDatabase* blhDatabase;
  std::map<std::string, TnxServerTableCursor*, TnxNameLessNoCase> blhBlobCursors;
};

}  // namespace nx::server
