#include "engine/server/nxsrServerTableCursor.h"

#include "engine/server/nxsrServerDatabase.h"
#include "engine/server/nxsrServerRootTable.h"

namespace nx::server {

TnxServerTableCursor::TnxServerTableCursor(TnxServerDatabase* aDatabase, TnxServerRootTable* aTable,
                                           TnxShareMode aShareMode, TnxOpenMode aOpenMode, int64_t aTimeout,
                                           bool aBlobCache)
    : sdbDatabase(aDatabase),
      stcTable(aTable),
      stcShareMode(aShareMode),
      sbcOpenMode(aTable->OpenMode() == omReadOnly ? omReadOnly : aOpenMode),
      atoTimeout(aTimeout),
      stcBlobCache(aBlobCache),
      sbcRecordBuffer(aTable->RecordBufferSize(), 0) {
  if (sbcOpenMode == omReadOnly) {
    sbcIsReadOnly = true;
    sbcReadOnlyResult = 0x2A0B;
  }
  stcTable->CursorAttached(this);
  const auto* dictionary = stcTable->Dictionary();
  if (!sbcIsReadOnly && dictionary && dictionary->GetDictionaryVersion() < 2) {
    sbcIsReadOnly = true;
    sbcReadOnlyResult = 0x2F08;
    sbcReadOnlyResultMessage = "Table format outdated. Table must be packed to enable write access";
  }
}

TnxServerTableCursor::~TnxServerTableCursor() {
  stcTable->CursorDetached(this);
  sdbDatabase->CursorClosing(this);
}

}  // namespace nx::server
