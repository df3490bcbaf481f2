/*
 * Answers length and read requests for BLOBs in linked tables. Both requests first get the table's
 * cursor from a map keyed by name, which is filled on a miss, and then pass the call on to that
 * cursor.
 */
#include "engine/server/nxsrBlobLinkHandler.h"

#include "engine/server/nxsrServerDatabase.h"
#include "engine/server/nxsrServerTableCursor.h"

namespace nx::server {

TnxBlobLinkHandler::~TnxBlobLinkHandler() {
  // The map holds plain pointers, so clearing it alone would leak the cursors.
  for (auto& [name, cursor] : blhBlobCursors) delete cursor;
  blhBlobCursors.clear();
}

TnxResult TnxBlobLinkHandler::Cursor(const std::string& aTableName, TnxServerTableCursor*& aCursor) {
  auto it = blhBlobCursors.find(aTableName);
  if (it != blhBlobCursors.end()) {
    aCursor = it->second;
    return 0;
  }
  if (TnxResult r = blhDatabase->CursorOpen(aCursor, aTableName, "", omReadOnly, smShared, blhDatabase->Timeout(),
                                            false))
    return r;
  // Reached only after a successful open, so a failed open leaves no entry and the next request
  // for that name tries again.
  blhBlobCursors.emplace(aTableName, aCursor);
  return 0;
}

TnxResult TnxBlobLinkHandler::BlobLinkGetLength(const std::string& aTableName, int64_t aBlobNr, uint32_t& aLength) {
  aLength = 0;
  TnxServerTableCursor* cursor = nullptr;
  if (TnxResult r = Cursor(aTableName, cursor)) return r;
  return cursor->BlobGetLength(-1, aBlobNr, aLength);
}

TnxResult TnxBlobLinkHandler::BlobLinkRead(const std::string& aTableName, int64_t aBlobNr, uint32_t aOffset,
                                           uint32_t aLen, std::vector<uint8_t>& aStream) {
  TnxServerTableCursor* cursor = nullptr;
  if (TnxResult r = Cursor(aTableName, cursor)) return r;
  return cursor->BlobRead(-1, aBlobNr, aOffset, aLen, aStream);
}

}  // namespace nx::server
