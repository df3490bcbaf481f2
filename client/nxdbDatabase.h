// The database component: a data folder (or an alias of the engine) opened in a session.
//
// A database depends on its session: opening it starts the session (and so the engine) first;
// closing it first closes the datasets that depend on it and leaves the session started.
// Starting opens the engine database by alias name or, without one, by path, with the open and
// share modes of ReadOnly and Exclusive; stopping frees it (and the engine cursors it owns).
//
// Paths are POSIX paths and are compared as the file system compares them: exactly, letter
// case included.
//
// Failures raise nx::errors::EnxDatabaseError naming the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/nxdbDataAccessComponent.h"
#include "client/nxdbSession.h"
#include "engine/storage/nxsrJournalReport.h"

namespace nxdb {

// A data-access component owned by a session, with its own timeout.
class TnxSessionOwnedDataAccessStateComponent : public TnxDataAccessStateComponent {
public:
  explicit TnxSessionOwnedDataAccessStateComponent(std::string aName = {})
      : TnxDataAccessStateComponent(std::move(aName)) {}
  const char* ClassName() const override { return "TnxSessionOwnedDataAccessStateComponent"; }

  TnxBaseSession* Session() const { return soSession; }
  // Links the component to aSession (not owned). A different session needs an inactive
  // component ("This component must be inactive ...").
  void SetSession(TnxBaseSession* aSession);
  int64_t Timeout() const { return soTimeout; }
  void SetTimeout(int64_t aTimeout) { soTimeout = aTimeout; }
  // Timeout when 0 or more, else the session's effective timeout, else 10000 ms.
  int64_t EffectiveTimeout() const;

  bool DependsOn(const nx::server::TnxStateComponent* aOther) const override;

protected:
  void nxcLinkedDestroying(nx::server::TnxComponent* aOther) override;

private:
  TnxBaseSession* soSession = nullptr;
  int64_t soTimeout = -1;
};

class TnxDatabase : public TnxSessionOwnedDataAccessStateComponent {
public:
  explicit TnxDatabase(std::string aName = {}) : TnxSessionOwnedDataAccessStateComponent(std::move(aName)) {}
  ~TnxDatabase() override;
  const char* ClassName() const override { return "TnxDatabase"; }

  const std::string& AliasPath() const { return dbAliasPath; }
  // Blanks trimmed at both ends and one trailing "/" removed (the root "/" stays). The same
  // path is only stored again; another path needs an inactive database and clears AliasName.
  void SetAliasPath(const std::string& aPath);
  const std::string& AliasName() const { return dbAliasName; }
  // Blanks trimmed; the same name ignoring case is only stored again; another one needs an
  // inactive database and clears AliasPath.
  void SetAliasName(const std::string& aName);
  bool ReadOnly() const { return dbReadOnly; }
  void SetReadOnly(bool aReadOnly) { dbReadOnly = aReadOnly; }
  bool Exclusive() const { return dbExclusive; }
  void SetExclusive(bool aExclusive) { dbExclusive = aExclusive; }
  bool Implicit() const { return dbImplicit; }

  // The engine database while started, else null. Owned by the engine session; valid until
  // the database stops.
  nx::server::TnxServerDatabase* AbstractDatabase() const { return dbAbstractDatabase; }

  // Fills *aList with the names of the folder's tables (without extension, sorted as the
  // engine sorts them). A null list raises code 9986; the database must be started.
  void GetTableNames(std::vector<std::string>* aList) const;

  // What opening the folder did with the transaction journals an interrupted writer left in it:
  // each one applied, discarded (incomplete) or left in place with the reason. Empty when there
  // were none, and on an engine with the option seoReadOnly, which never recovers. The database
  // must be started.
  // nx::storage::nxJournalRecoveryText gives each outcome as a line for the user.
  nx::storage::TnxJournalReport JournalRecovery() const;

protected:
  void scInitialize() override;
  void scStart() override;
  void scStop() override;

private:
  nx::server::TnxServerDatabase* dbAbstractDatabase = nullptr;
  std::string dbAliasName;
  std::string dbAliasPath;
  bool dbReadOnly = false;
  bool dbExclusive = false;
  bool dbImplicit = false;
};

// The normal form of a data-folder path: blanks trimmed, one trailing "/" removed unless the
// path is the root.
std::string nxNormalizeAliasPath(const std::string& aPath);

}  // namespace nxdb
