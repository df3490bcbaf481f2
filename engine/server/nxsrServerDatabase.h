// A database: a client's view of a folder, opened in a session. It lists the folder's tables
// and opens cursors on them; it owns those cursors.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"

namespace nx::server {

class TnxServerSession;
class TnxServerFolder;
class TnxServerTableCursor;
class TnxServerRootTable;
class TnxServerBaseTable;
class TnxBlobLinkHandler;

class TnxServerDatabase {
public:
  // Made by TnxServerFolder::OpenDatabase; links itself into the session and the folder.
  TnxServerDatabase(TnxServerSession* aSession, TnxServerFolder* aFolder, const std::string& aAlias,
                    TnxOpenMode aOpenMode, TnxShareMode aShareMode, int64_t aTimeout);
  // Frees its cursors, leaves the folder (which may become inactive) and the session.
  ~TnxServerDatabase();
  TnxServerDatabase(const TnxServerDatabase&) = delete;
  TnxServerDatabase& operator=(const TnxServerDatabase&) = delete;

  TnxServerSession* Session() const { return asoSession; }
  TnxServerFolder* Folder() const { return sdFolder; }
  const std::string& GetAlias() const { return sdAlias; }
  TnxOpenMode OpenMode() const { return sdOpenMode; }
  TnxShareMode ShareMode() const { return sdShareMode; }
  int64_t Timeout() const { return atoTimeout; }
  TnxResult GetPath(std::string& aPath) const;

  // Database options (name=value); an option not set here is looked up on the folder's
  // engine defaults. "ALLOWSYSTEMTABLEACCESS" = "1" lets "$" tables be listed.
  void OptionSet(const std::string& aName, const std::string& aValue);
  std::string OptionGet(const std::string& aName) const;

  // Fills aList with the names of the folder's tables: the table files on disk (extension
  // compared ignoring case, directories and invalid names left out, "$" names only when
  // system tables are allowed) and the root tables open in the folder, each once, sorted
  // ignoring case. Takes the session lock (0x2107 from another thread).
  TnxResult TableGetList(std::vector<std::string>& aList);

  // Opens a cursor on aTableName: checks the name (0x2737 with detail, empty 0x2728; "$" only
  // with aAllowSystem), refuses writing on a read-only database (0x2905), finds the folder's
  // root table or opens it (read/write exclusive first, then read-only shared-read), checks
  // the share modes of the table's other cursors (0x280D) and refuses writing on a table open
  // read-only (0x2A0B). A missing table answers 0x2728 with the detail
  // "<marker> Root table "NAME" not found". "Root:Child" opens a nested table of Root, with
  // "." for the same table and ".." for the parent at any step (0x2728 "<marker> No parent
  // for table "ROOT"", "<marker> No child table called "PART" in table "FULL""). On success aCursor is owned by this database (the
  // client may delete it); on failure it is null and no new root table remains.
  TnxResult CursorOpen(TnxServerTableCursor*& aCursor, const std::string& aTableName, const std::string& aPassword,
                       TnxOpenMode aOpenMode, TnxShareMode aShareMode, int64_t aTimeout, bool aAllowSystem);

  // Resolves BLOB links of this database's tables (owned by the database).
  TnxBlobLinkHandler* BlobLinkHandler() const { return sdBlobLinkHandler.get(); }

  // Used by cursors.
  void CursorClosing(TnxServerTableCursor* aCursor);
  size_t CursorCount() const;

private:
  TnxResult CursorOpenImpl(TnxServerTableCursor*& aCursor, const std::string& aTableName, const std::string& aPassword,
                           TnxOpenMode aOpenMode, TnxShareMode aShareMode, int64_t aTimeout);
  // Finds or opens the root table of aTableName (the part before the first ":") and resolves
  // the rest of the name on it (nested tables, ".", "..").
  TnxResult GetTable(TnxServerBaseTable*& aTable, const std::string& aTableName, const std::string& aPassword,
                     bool aForServer, bool& aIsReadOnly);
  TnxResult TableGetListImpl(std::vector<std::string>& aList);

  TnxServerSession* asoSession;
  TnxServerFolder* sdFolder;
  std::string sdAlias;
  TnxOpenMode sdOpenMode;
  TnxShareMode sdShareMode;
  int64_t atoTimeout;

  mutable std::mutex esoOptionsLock;
  std::vector<std::pair<std::string, std::string>> esoOptions;
  mutable std::recursive_mutex adCursorsPadlock;
  std::vector<TnxServerTableCursor*> adCursors;
  std::unique_ptr<TnxBlobLinkHandler> sdBlobLinkHandler;
};

}  // namespace nx::server
