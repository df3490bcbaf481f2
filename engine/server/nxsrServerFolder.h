// A folder: the server's object for one directory of table files (or one in-memory folder),
// shared by every database opened on that directory and owning the root tables open in it.
//
// A folder is made by the first database opened on its path and kept after its databases
// close; it is then inactive and is freed by the engine's clean-up, by explicit closing or when
// the engine stops. Nothing is read from the directory when a folder is made.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/storage/nxsrJournalReport.h"

namespace nx::server {

class TnxServerEngine;
class TnxServerDatabase;
class TnxServerRootTable;

// Orders names ignoring ASCII letter case (table names are ASCII identifiers).
struct TnxNameLessNoCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

class TnxServerFolder {
public:
  // aPath is the canonical directory path ending in "/", or an in-memory name (empty or
  // starting with "#").
  TnxServerFolder(TnxServerEngine* aEngine, const std::string& aPath);
  // Frees its root tables (last first). Databases must be gone.
  ~TnxServerFolder();
  TnxServerFolder(const TnxServerFolder&) = delete;
  TnxServerFolder& operator=(const TnxServerFolder&) = delete;

  TnxServerEngine* ServerEngine() const { return sfServerEngine; }
  const std::string& Path() const { return sfPath; }
  bool InMemOnly() const { return sfInMemOnly; }
  bool ReadOnly() const { return sfReadOnly; }
  bool ForceFailSafe() const { return sfForceFailSafe; }
  bool JournalChecked() const { return sfJournalChecked; }
  // What the journal check did with the transaction journals it found in the folder (empty
  // before the check and when there were none).
  nx::storage::TnxJournalReport JournalReport() const;
  size_t DatabaseCount() const;
  size_t TableCount() const;

  // The file of table aTableName with the extension aExtension (no dot): the folder path and
  // the name with its last extension replaced.
  std::string TableFileName(const std::string& aTableName, const std::string& aExtension) const;

  // Opens a database of aSession on this folder (share checks, journal check, inactivity).
  TnxResult OpenDatabase(TnxServerDatabase*& aDatabase, class TnxServerSession* aSession,
                         const std::string& aAlias, TnxOpenMode aOpenMode, TnxShareMode aShareMode,
                         int64_t aTimeout);
  void DatabaseClosing(TnxServerDatabase* aDatabase);

  // ---- root tables (under TablesPadlock)
  std::recursive_mutex& TablesPadlock() { return sfTablesPadlock; }
  TnxServerRootTable* FindTable(const std::string& aName) const;
  std::vector<TnxServerRootTable*> Tables() const;
  // Used by the root table's constructor, destructor and rename.
  void TableAdd(const std::string& aName, TnxServerRootTable* aTable);
  void TableRemove(TnxServerRootTable* aTable);
  // Frees every root table that can be closed (repeated until a pass frees nothing); true when
  // any was freed. Call with the tables lock held.
  bool CloseInactiveTables();

  // No database, no in-memory table, and every open table can be closed.
  bool IsInactive() const;
  // The same, but with aTryOnly a busy lock gives false with aBusy set instead of waiting.
  bool CheckInactive(bool aTryOnly, bool& aBusy) const;
  bool Destroying() const { return sfDestroying; }

  // Kept by the engine's inactive list.
  std::chrono::system_clock::time_point sfInactiveSince{};
  std::optional<std::list<TnxServerFolder*>::iterator> sfInactiveLink;

private:
  TnxServerEngine* sfServerEngine;
  std::string sfPath;
  bool sfInMemOnly;
  bool sfReadOnly;
  bool sfForceFailSafe;
  bool sfJournalChecked = false;
  nx::storage::TnxJournalReport sfJournalReport;  // under sfDatabasesPadlock
  bool sfDestroying = false;

  mutable std::recursive_mutex sfDatabasesPadlock;
  std::vector<TnxServerDatabase*> sfDatabases;
  mutable std::recursive_mutex sfTablesPadlock;
  std::map<std::string, TnxServerRootTable*, TnxNameLessNoCase> sfTables;
};

}  // namespace nx::server
