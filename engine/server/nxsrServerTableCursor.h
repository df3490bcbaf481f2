// A table cursor: a client's reader of one open table. Made by TnxServerDatabase::CursorOpen,
// owned by its database (the client may delete it), attached to the folder's shared root table
// for its whole life.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"

namespace nx::server {

class TnxServerDatabase;
class TnxServerRootTable;

class TnxServerTableCursor {
public:
  // Attaches to aTable (call with the table's cursor lock held). The open mode is aOpenMode
  // when the table's files are open for writing, else omReadOnly; a read-only cursor answers
  // writes with ReadOnlyResult().
  TnxServerTableCursor(TnxServerDatabase* aDatabase, TnxServerRootTable* aTable, TnxShareMode aShareMode,
                       TnxOpenMode aOpenMode, int64_t aTimeout, bool aBlobCache);
  // Detaches from the table (which becomes inactive with its last cursor) and leaves the
  // database.
  ~TnxServerTableCursor();
  TnxServerTableCursor(const TnxServerTableCursor&) = delete;
  TnxServerTableCursor& operator=(const TnxServerTableCursor&) = delete;

  TnxServerDatabase* Database() const { return sdbDatabase; }
  TnxServerRootTable* Table() const { return stcTable; }
  TnxShareMode ShareMode() const { return stcShareMode; }
  TnxOpenMode OpenMode() const { return sbcOpenMode; }
  bool IsReadOnly() const { return sbcIsReadOnly; }
  // The code a write attempt answers (0x2A0B, or 0x2F08 for an outdated table) and its detail.
  TnxResult ReadOnlyResult() const { return sbcReadOnlyResult; }
  const std::string& ReadOnlyResultMessage() const { return sbcReadOnlyResultMessage; }
  int64_t Timeout() const { return atoTimeout; }
  bool BlobCache() const { return stcBlobCache; }
  // The cursor's own record buffer (record length + 4 bytes).
  const std::vector<uint8_t>& RecordBuffer() const { return sbcRecordBuffer; }

private:
  TnxServerDatabase* sdbDatabase;
  TnxServerRootTable* stcTable;
  TnxShareMode stcShareMode;
  TnxOpenMode sbcOpenMode;
  bool sbcIsReadOnly = false;
  TnxResult sbcReadOnlyResult = 0;
  std::string sbcReadOnlyResultMessage;
  int64_t atoTimeout;
  bool stcBlobCache;
  std::vector<uint8_t> sbcRecordBuffer;
};

}  // namespace nx::server
