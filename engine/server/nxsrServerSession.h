// A session of the server engine: a client's connection, the owner of its databases and the
// holder of the session lock that serialises every database and cursor call of the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/server/nxsrSessionLock.h"

namespace nx::server {

class TnxServerEngine;
class TnxServerDatabase;

class TnxServerSession {
public:
  // Made by TnxServerEngine::SessionOpenEx; links itself at the end of the engine's list.
  TnxServerSession(TnxServerEngine* aEngine, uint32_t aClientVersion, const std::string& aConnectedFrom,
                   const std::string& aPassword, const std::string& aUserName, int64_t aTimeout);
  // Frees its databases (last first) and leaves the engine's list. The client may delete a
  // session; the engine deletes the remaining ones when it stops.
  ~TnxServerSession();
  TnxServerSession(const TnxServerSession&) = delete;
  TnxServerSession& operator=(const TnxServerSession&) = delete;

  TnxServerEngine* ServerEngine() const { return asServerEngine; }
  uint32_t GetClientVersion() const { return ssClientVersion; }
  uint32_t GetServerVersion() const { return kEngineVersion; }
  const std::string& UserName() const { return asUserName; }
  const std::string& ConnectedFrom() const { return asConnectedFrom; }
  std::chrono::system_clock::time_point ConnectedSince() const { return asConnectedSince; }
  bool Authenticated() const { return asAuthenticated; }
  int64_t Timeout() const { return atoTimeout; }
  TnxSessionLock& Lock() { return asLock; }

  // Opens a database on a folder. aAliasType "Path" (aAlias is a directory) or "Name" (aAlias
  // names an alias of the alias handler), compared ignoring case. Results: 0x3001 for another
  // alias type or a missing alias handler; 0x2753 / 0x271E for an invalid or unknown alias;
  // 0x2722 when the directory does not exist; 0x280D for a share-mode conflict with the
  // folder's other databases. On success aDatabase is owned by this session (the client may
  // delete it); on failure it is null.
  TnxResult DatabaseOpen(TnxServerDatabase*& aDatabase, const std::string& aAliasType, const std::string& aAlias,
                         void* aTransContext, TnxOpenMode aOpenMode, TnxShareMode aShareMode, int64_t aTimeout);

  // Table passwords the client added (tried on encrypted tables).
  TnxResult PasswordAdd(const std::string& aPassword);
  TnxResult PasswordRemove(const std::string& aPassword);
  TnxResult PasswordRemoveAll();
  std::vector<std::string> Passwords() const;

  // Engine-wide explicit closing (see TnxServerEngine).
  TnxResult CloseInactiveTables();
  TnxResult CloseInactiveFolders();

  // Session options (name=value), e.g. "SQL_DEFAULT_LOCALE".
  void OptionSet(const std::string& aName, const std::string& aValue);
  std::string OptionGet(const std::string& aName) const;

  // Used by databases.
  void DatabaseClosing(TnxServerDatabase* aDatabase);

private:
  TnxServerEngine* asServerEngine;
  TnxSessionLock asLock;
  uint32_t ssClientVersion;
  std::string asConnectedFrom;
  std::string asPassword;
  std::string asUserName;
  bool asAuthenticated = false;
  int64_t atoTimeout;
  std::chrono::system_clock::time_point asConnectedSince;

  mutable std::recursive_mutex asDatabasesPadlock;
  std::vector<TnxServerDatabase*> asDatabases;
  mutable std::mutex ssPasswordsLock;
  std::vector<std::string> ssPasswords;
  mutable std::mutex asOptionsLock;
  std::vector<std::pair<std::string, std::string>> asOptions;
};

}  // namespace nx::server
