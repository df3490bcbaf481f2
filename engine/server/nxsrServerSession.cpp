/*
 * Keeps one client's databases, table passwords and options, and opens databases for it. An open
 * turns an alias or a directory into one folder path, asks the engine for that path's folder and
 * lets the folder make the database, which then stays in the session's list until it is closed.
 * The three collections have a lock each, and password changes take the session lock before
 * theirs. The calls that close inactive tables and folders go straight to the engine.
 */
#include "engine/server/nxsrServerSession.h"

#include <strings.h>

#include <algorithm>

#include "engine/server/nxsrIdentifier.h"
#include "engine/server/nxsrServerEngine.h"
#include "platform/directory.h"

namespace nx::server {

namespace {

// Strips spaces and tabs only, not line breaks. With a space, a tab, "data" and a space, b is 2
// and e is 5, so the four characters from position 2 remain. Blank input gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

TnxServerSession::TnxServerSession(TnxServerEngine* aEngine, uint32_t aClientVersion,
                                   const std::string& aConnectedFrom, const std::string& aPassword,
                                   const std::string& aUserName, int64_t aTimeout)
    : asServerEngine(aEngine),
      asLock(aEngine->FatalFlag()),
      ssClientVersion(aClientVersion),
      asConnectedFrom(aConnectedFrom),
      asPassword(aPassword),
      asUserName(aUserName),
      // Authentication is not part of this engine: every session of an unsecured engine is
      // accepted, and a secure engine refuses all of them.
      asAuthenticated(false),
      atoTimeout(aTimeout),
      asConnectedSince(aEngine->Now()) {}

TnxServerSession::~TnxServerSession() {
  // The padlock covers only the choice of the last entry, not the delete. Each delete has to
  // shorten the list through DatabaseClosing, or the loop would not end.
  for (;;) {
    TnxServerDatabase* last = nullptr;
    {
      std::lock_guard lock(asDatabasesPadlock);
      if (asDatabases.empty()) break;
      last = asDatabases.back();
    }
    delete last;  // unlinks itself
  }
  asServerEngine->SessionClosing(this);
}

void TnxServerSession::DatabaseClosing(TnxServerDatabase* aDatabase) {
  std::lock_guard lock(asDatabasesPadlock);
  asDatabases.erase(std::remove(asDatabases.begin(), asDatabases.end(), aDatabase), asDatabases.end());
}

TnxResult TnxServerSession::DatabaseOpen(TnxServerDatabase*& aDatabase, const std::string& aAliasType,
                                         const std::string& aAlias, void* /*aTransContext*/, TnxOpenMode aOpenMode,
                                         TnxShareMode aShareMode, int64_t aTimeout) {
  aDatabase = nullptr;
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    std::string path;
    std::string aliasName;
    if (strcasecmp(aAliasType.c_str(), "Name") == 0) {
      // An empty name gets the code of an unknown alias, not that of an invalid one.
      if (aAlias.empty()) return 0x271E;
      if (TnxResult r = nxCheckIdentifier(aAlias, kCodeInvalidAliasName, false, true)) return r;
      TnxSimpleAliasHandler* handler = asServerEngine->AliasHandler();
      if (!handler)
        return nxsrSetMessage(0x3001, nx::errors::nxFormat("%s requires an AliasHandler", "AliasType = 'Name'"));
      if (TnxResult r = handler->GetPath(aAlias, path)) return r;
      aliasName = aAlias;
    } else if (strcasecmp(aAliasType.c_str(), "Path") == 0) {
      path = aAlias;
    } else {
      return nxsrSetMessage(0x3001, nx::errors::nxFormat("AliasType '%s' not supported", aAliasType.c_str()));
    }

    path = Trim(path);
    // A path that is empty or starts with '#' is not looked up on disk and reaches the folder
    // search as it stands.
    if (!path.empty() && path.front() != '#') {
      // Folders are told apart by their canonical absolute path ending in "/".
      auto canonical = nx::platform::CanonicalDirectory(path);
      if (!canonical) return 0x2722;
      path = *canonical;
    }

    // Held until the database is in the session's list, so that finding the folder, opening on it
    // and updating its inactive state form one step for other holders of this padlock.
    std::lock_guard folders(asServerEngine->FoldersPadlock());
    TnxServerFolder* folder = asServerEngine->FolderForPath(path);
    TnxServerDatabase* database = nullptr;
    TnxResult r = 0;
    try {
      r = folder->OpenDatabase(database, this, aliasName, aOpenMode, aShareMode, aTimeout);
    } catch (...) {
      // An exception needs the same folder update as a failing code, before the guard turns it
      // into a result.
      asServerEngine->FolderUpdateInactive(folder);
      throw;
    }
    if (r != 0) {
      // A folder made only for this failed open is inactive at once (the clean-up frees it).
      asServerEngine->FolderUpdateInactive(folder);
      return r;
    }
    {
      std::lock_guard lock(asDatabasesPadlock);
      asDatabases.push_back(database);
    }
    aDatabase = database;
    return 0;
  });
}

TnxResult TnxServerSession::PasswordAdd(const std::string& aPassword) {
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(asLock);
    if (lock.Result()) return lock.Result();
    // Taken after the session lock. Passwords() takes this lock alone, so it can copy the list
    // while another call holds the session lock.
    std::lock_guard guard(ssPasswordsLock);
    if (std::find(ssPasswords.begin(), ssPasswords.end(), aPassword) == ssPasswords.end())
      ssPasswords.push_back(aPassword);
    return lock.Finish(0);
  });
}

TnxResult TnxServerSession::PasswordRemove(const std::string& aPassword) {
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(asLock);
    if (lock.Result()) return lock.Result();
    std::lock_guard guard(ssPasswordsLock);
    ssPasswords.erase(std::remove(ssPasswords.begin(), ssPasswords.end(), aPassword), ssPasswords.end());
    return lock.Finish(0);
  });
}

TnxResult TnxServerSession::PasswordRemoveAll() {
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(asLock);
    if (lock.Result()) return lock.Result();
    std::lock_guard guard(ssPasswordsLock);
    ssPasswords.clear();
    return lock.Finish(0);
  });
}

std::vector<std::string> TnxServerSession::Passwords() const {
  std::lock_guard guard(ssPasswordsLock);
  return ssPasswords;
}

TnxResult TnxServerSession::CloseInactiveTables() { return asServerEngine->CloseInactiveTables(); }

TnxResult TnxServerSession::CloseInactiveFolders() { return asServerEngine->CloseInactiveFolders(); }

void TnxServerSession::OptionSet(const std::string& aName, const std::string& aValue) {
  std::lock_guard lock(asOptionsLock);
  // Setting "Locale" and then "LOCALE" leaves one entry, still spelled "Locale", with the second
  // value.
  for (auto& [name, value] : asOptions)
    if (strcasecmp(name.c_str(), aName.c_str()) == 0) {
      value = aValue;
      return;
    }
  asOptions.emplace_back(aName, aValue);
}

std::string TnxServerSession::OptionGet(const std::string& aName) const {
  std::lock_guard lock(asOptionsLock);
  for (const auto& [name, value] : asOptions)
    if (strcasecmp(name.c_str(), aName.c_str()) == 0) return value;
  // An unknown option reads the same as one set to an empty value.
  return {};
}

}  // namespace nx::server
