/*
 * Keeps two lists for one directory, the databases opened on it and the root tables open in it,
 * each behind its own recursive lock. Opening a database tests it against the share modes of those
 * already listed and may run the journal check. Opening and closing a database both end with the
 * engine re-deciding whether the folder is idle, a question CheckInactive answers from the two
 * lists. Where both locks are needed, the databases lock is taken first.
 */
#include "engine/server/nxsrServerFolder.h"

#include <strings.h>

#include <algorithm>

#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/storage/nxsrJournalEngine.h"

namespace nx::server {

// "Orders" and "ORDERS" compare equal, so neither is less and the table map treats them as one
// key.
bool TnxNameLessNoCase::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// An empty path or "#tmp" makes an in-memory folder, "/data/" a disk one unless the engine option
// forces memory. The empty test must precede front(), which is undefined on an empty string. An
// in-memory folder is never read-only.
TnxServerFolder::TnxServerFolder(TnxServerEngine* aEngine, const std::string& aPath)
    : sfServerEngine(aEngine),
      sfPath(aPath),
      sfInMemOnly(aEngine->Options().Has(seoInMemOnly) || aPath.empty() || aPath.front() == '#'),
      sfReadOnly(!sfInMemOnly && aEngine->Options().Has(seoReadOnly)),
      sfForceFailSafe(aEngine->Options().Has(seoForceFailSafe)) {}

TnxServerFolder::~TnxServerFolder() {
  sfDestroying = true;
  std::lock_guard lock(sfTablesPadlock);
  // Each delete re-enters TableRemove on this thread, which the recursive lock permits, and
  // changes the map, so the list is fetched afresh every round. Last means last in name order, not
  // last opened.
  while (!sfTables.empty()) {
    // Last first; the table removes itself from the list.
    std::vector<TnxServerRootTable*> tables = Tables();
    delete tables.back();
  }
}

size_t TnxServerFolder::DatabaseCount() const {
  std::lock_guard lock(sfDatabasesPadlock);
  return sfDatabases.size();
}

size_t TnxServerFolder::TableCount() const {
  std::lock_guard lock(sfTablesPadlock);
  return sfTables.size();
}

std::string TnxServerFolder::TableFileName(const std::string& aTableName, const std::string& aExtension) const {
  // With "nx1" in "/data/", both "orders" and "orders.old" give "/data/orders.nx1".
  std::string name = aTableName;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  std::string path = sfPath;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name + "." + aExtension;
}

TnxResult TnxServerFolder::OpenDatabase(TnxServerDatabase*& aDatabase, TnxServerSession* aSession,
                                        const std::string& aAlias, TnxOpenMode aOpenMode, TnxShareMode aShareMode,
                                        int64_t aTimeout) {
  aDatabase = nullptr;
  // The effective mode is settled before the share check, which must compare what will really be
  // in force. A read-only folder overrides whatever was asked.
  TnxOpenMode openMode = aOpenMode == omWriteOnly ? omReadWrite : aOpenMode;
  if (sfReadOnly) openMode = omReadOnly;

  std::lock_guard lock(sfDatabasesPadlock);
  for (const TnxServerDatabase* existing : sfDatabases)
    if (nxShareConflict(existing->ShareMode(), existing->OpenMode(), aShareMode, openMode)) return 0x280D;

  auto database = std::make_unique<TnxServerDatabase>(aSession, this, aAlias, openMode, aShareMode, aTimeout);
  sfDatabases.push_back(database.get());

  // The flag is set only after Check returns, so if it throws, the next open tries again. The
  // databases lock is held throughout, keeping other opens on this folder waiting until the check
  // is done.
  if (!sfJournalChecked && !sfInMemOnly && !sfReadOnly) {
    if (const nx::storage::TnxJournalEngineClass* journalClass = nx::storage::nxJournalEngineClass()) {
      try {
        sfJournalReport = journalClass->Check(aAlias, sfPath, sfServerEngine->TableExtension());
      } catch (...) {
        database.reset();  // leaves the list again
        throw;
      }
      sfJournalChecked = true;
    }
  }
  aDatabase = database.release();
  sfServerEngine->FolderUpdateInactive(this);
  return 0;
}

nx::storage::TnxJournalReport TnxServerFolder::JournalReport() const {
  std::lock_guard lock(sfDatabasesPadlock);
  return sfJournalReport;
}

void TnxServerFolder::DatabaseClosing(TnxServerDatabase* aDatabase) {
  {
    std::lock_guard lock(sfDatabasesPadlock);
    // A database that is not in the list leaves it unchanged.
    sfDatabases.erase(std::remove(sfDatabases.begin(), sfDatabases.end(), aDatabase), sfDatabases.end());
  }
  sfServerEngine->FolderUpdateInactive(this);
}

TnxServerRootTable* TnxServerFolder::FindTable(const std::string& aName) const {
  std::lock_guard lock(sfTablesPadlock);
  auto it = sfTables.find(aName);
  return it == sfTables.end() ? nullptr : it->second;
}

std::vector<TnxServerRootTable*> TnxServerFolder::Tables() const {
  std::lock_guard lock(sfTablesPadlock);
  std::vector<TnxServerRootTable*> result;
  result.reserve(sfTables.size());
  for (const auto& [name, table] : sfTables) result.push_back(table);
  return result;
}

void TnxServerFolder::TableAdd(const std::string& aName, TnxServerRootTable* aTable) {
  std::lock_guard lock(sfTablesPadlock);
  // A taken name keeps its first table and throws before the engine's count changes, so "ORDERS"
  // is refused while "orders" is open.
  if (!sfTables.emplace(aName, aTable).second)
    throw nx::errors::EnxServerEngineException(0x2719, "Duplicate table name in folder: " + aName);
  sfServerEngine->TableCountChanged(+1);
}

void TnxServerFolder::TableRemove(TnxServerRootTable* aTable) {
  // The search goes by pointer, so it does not depend on the table's name. A table that is not
  // listed changes nothing, which keeps the engine's count from dropping twice.
  std::lock_guard lock(sfTablesPadlock);
  for (auto it = sfTables.begin(); it != sfTables.end(); ++it)
    if (it->second == aTable) {
      sfTables.erase(it);
      sfServerEngine->TableCountChanged(-1);
      return;
    }
}

bool TnxServerFolder::CloseInactiveTables() {
  std::lock_guard lock(sfTablesPadlock);
  bool any = false;
  bool freed = true;
  // Each pass walks a snapshot, since deleting a table erases it from the map. With three closable
  // tables, the first pass frees them and a second finds nothing and ends the loop.
  while (freed) {
    freed = false;
    std::vector<TnxServerRootTable*> tables = Tables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
      if ((*it)->CanClose(false)) {
        delete *it;
        freed = any = true;
      }
  }
  return any;
}

bool TnxServerFolder::IsInactive() const {
  bool busy = false;
  return CheckInactive(false, busy);
}

bool TnxServerFolder::CheckInactive(bool aTryOnly, bool& aBusy) const {
  aBusy = false;
  std::unique_lock databases(sfDatabasesPadlock, std::defer_lock);
  std::unique_lock tables(sfTablesPadlock, std::defer_lock);
  if (aTryOnly) {
    // If only the second lock is busy, the first is released by its unique_lock on return.
    if (!databases.try_lock() || !tables.try_lock()) {
      aBusy = true;
      return false;
    }
  } else {
    databases.lock();
    tables.lock();
  }
  if (!sfDatabases.empty()) return false;
  // The scope test is stricter than CanClose(false), which lets unnamed temporary tables through;
  // here even those keep the folder active.
  for (const auto& [name, table] : sfTables)
    if (table->TableScope() != tsPersistent || !table->CanClose(false)) return false;
  return true;
}

}  // namespace nx::server
