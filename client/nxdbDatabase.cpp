/*
 * Opens an engine database for a session and keeps alias name and alias path from being set
 * together. scInitialize rejects a missing session or location, scStart asks the session's engine
 * object for the database, and scStop deletes it. GetTableNames and JournalRecovery work through
 * the pointer that scStart stored, so both check the started state first.
 */
#include "client/nxdbDatabase.h"

#include <strings.h>

#include "engine/server/nxsrServerDatabase.h"
#include "engine/server/nxsrServerFolder.h"

namespace nxdb {

namespace {

constexpr TnxResult kInvalidParameter = 0x2702;

std::string TrimBlanks(const std::string& aText) {
  const size_t first = aText.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = aText.find_last_not_of(' ');
  return aText.substr(first, last - first + 1);
}

}  // namespace

// For example " /data/kellnote/ " becomes "/data/kellnote", while "/" is kept by the size test.
// One slash is removed at most, so "/data//" gives "/data/".
std::string nxNormalizeAliasPath(const std::string& aPath) {
  std::string path = TrimBlanks(aPath);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- TnxSessionOwnedDataAccessStateComponent

void TnxSessionOwnedDataAccessStateComponent::SetSession(TnxBaseSession* aSession) {
  if (aSession == soSession) return;
  CheckInactive();
  if (soSession) Unlink(soSession);
  soSession = aSession;
  if (aSession) Link(aSession);
}

int64_t TnxSessionOwnedDataAccessStateComponent::EffectiveTimeout() const {
  // Zero counts as a set timeout; a negative value, such as the initial -1, defers to the session.
  if (soTimeout >= 0) return soTimeout;
  if (soSession) return soSession->EffectiveTimeout();
  return kDefaultTimeout;
}

bool TnxSessionOwnedDataAccessStateComponent::DependsOn(const nx::server::TnxStateComponent* aOther) const {
  return aOther != nullptr && aOther == soSession;
}

void TnxSessionOwnedDataAccessStateComponent::nxcLinkedDestroying(nx::server::TnxComponent* aOther) {
  if (aOther == soSession) {
    CloseQuietly();
    soSession = nullptr;
  }
}

// ---- TnxDatabase

TnxDatabase::~TnxDatabase() { CloseQuietly(); }

void TnxDatabase::SetAliasPath(const std::string& aPath) {
  const std::string path = nxNormalizeAliasPath(aPath);
  // The comparison uses the normalized form, so setting "/data/" on an open database whose path is
  // "/data" returns here instead of failing in CheckInactive.
  if (path == dbAliasPath) return;
  if (dbImplicit) RaiseComponentError("AliasName can't be changed for an implicit database");
  CheckInactive();
  dbAliasPath = path;
  // An empty path leaves the alias name alone, so blanking one setting does not lose the other.
  if (!path.empty()) dbAliasName.clear();
}

void TnxDatabase::SetAliasName(const std::string& aName) {
  const std::string name = TrimBlanks(aName);
  // A change of letter case alone is accepted even while the database is open, and it does not
  // touch the alias path.
  if (strcasecmp(name.c_str(), dbAliasName.c_str()) == 0) {
    dbAliasName = name;
    return;
  }
  if (dbImplicit) RaiseComponentError("AliasName can't be changed for an implicit database");
  CheckInactive();
  dbAliasName = name;
  if (!name.empty()) dbAliasPath.clear();
}

void TnxDatabase::GetTableNames(std::vector<std::string>* aList) const {
  if (!aList) Check(kInvalidParameter);
  CheckStarted();
  aList->clear();
  // The engine fills a local list, so a failing call leaves *aList empty rather than partly
  // filled.
  std::vector<std::string> names;
  Check(dbAbstractDatabase->TableGetList(names));
  *aList = std::move(names);
}

nx::storage::TnxJournalReport TnxDatabase::JournalRecovery() const {
  CheckStarted();
  return dbAbstractDatabase->Folder()->JournalReport();
}

void TnxDatabase::scInitialize() {
  if (!Session()) RaiseComponentError("No owning session");
  if (dbAliasName.empty() && dbAliasPath.empty()) RaiseComponentError("AliasName or AliasPath must be specified");
}

void TnxDatabase::scStart() {
  nx::server::TnxServerSession* session = Session()->AbstractSession();
  if (!session) Session()->CheckStarted();
  const bool byName = !dbAliasName.empty();
  nx::server::TnxServerDatabase* database = nullptr;
  const TnxResult result =
      session->DatabaseOpen(database, byName ? "Name" : "Path", byName ? dbAliasName : dbAliasPath, nullptr,
                            dbReadOnly ? nx::server::omReadOnly : nx::server::omReadWrite,
                            dbExclusive ? nx::server::smExclusive : nx::server::smShared, EffectiveTimeout());
  Check(result);
  // Stored after the check, so a failed open leaves the pointer null.
  dbAbstractDatabase = database;
}

void TnxDatabase::scStop() {
  nx::server::TnxServerDatabase* database = dbAbstractDatabase;
  // Cleared before the delete, so AbstractDatabase() no longer hands out the object while it is
  // being destroyed.
  dbAbstractDatabase = nullptr;
  delete database;
}

}  // namespace nxdb
