#include "engine/server/nxsrServerDatabase.h"

#include <strings.h>

#include <algorithm>
#include <set>

#include "engine/errors/nxllMessageText.h"
#include "engine/server/nxsrBlobLinkHandler.h"
#include "engine/structure/nxsdReader.h"
#include "engine/structure/nxsdStream.h"
#include "engine/server/nxsrIdentifier.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "platform/file.h"
#include "platform/directory.h"

namespace nx::server {

bool nxShareConflict(TnxShareMode aExistingShare, TnxOpenMode aExistingOpen, TnxShareMode aRequestShare,
                     TnxOpenMode aRequestOpen) {
  if (aExistingShare == smExclusive || aRequestShare == smExclusive) return true;
  const bool existingWrites = aExistingOpen != omReadOnly;
  const bool requestWrites = aRequestOpen != omReadOnly;
  if (aRequestShare == smShared) return requestWrites && aExistingShare == smShareRead;
  // smShareRead: nobody else may write, and a writing request may not meet another reader
  // that forbids writing.
  return existingWrites || (requestWrites && aExistingShare == smShareRead);
}

TnxServerDatabase::TnxServerDatabase(TnxServerSession* aSession, TnxServerFolder* aFolder, const std::string& aAlias,
                                     TnxOpenMode aOpenMode, TnxShareMode aShareMode, int64_t aTimeout)
    : asoSession(aSession),
      sdFolder(aFolder),
      sdAlias(aAlias),
      sdOpenMode(aOpenMode),
      sdShareMode(aShareMode),
      atoTimeout(aTimeout),
      sdBlobLinkHandler(std::make_unique<TnxBlobLinkHandler>(this)) {}

TnxServerDatabase::~TnxServerDatabase() {
  // Cursors of the link handler first: they are cursors of this database too.
  sdBlobLinkHandler.reset();
  for (;;) {
    TnxServerTableCursor* last = nullptr;
    {
      std::lock_guard lock(adCursorsPadlock);
      if (adCursors.empty()) break;
      last = adCursors.back();
    }
    delete last;  // detaches and leaves the list
  }
  sdFolder->DatabaseClosing(this);
  asoSession->DatabaseClosing(this);
}

TnxResult TnxServerDatabase::GetPath(std::string& aPath) const {
  aPath = sdFolder->Path();
  return 0;
}

void TnxServerDatabase::OptionSet(const std::string& aName, const std::string& aValue) {
  std::lock_guard lock(esoOptionsLock);
  for (auto& [name, value] : esoOptions)
    if (strcasecmp(name.c_str(), aName.c_str()) == 0) {
      value = aValue;
      return;
    }
  esoOptions.emplace_back(aName, aValue);
}

std::string TnxServerDatabase::OptionGet(const std::string& aName) const {
  std::lock_guard lock(esoOptionsLock);
  for (const auto& [name, value] : esoOptions)
    if (strcasecmp(name.c_str(), aName.c_str()) == 0) return value;
  return {};
}

TnxResult TnxServerDatabase::TableGetList(std::vector<std::string>& aList) {
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(asoSession->Lock());
    if (lock.Result()) return lock.Result();
    return lock.Finish(TableGetListImpl(aList));
  });
}

TnxResult TnxServerDatabase::TableGetListImpl(std::vector<std::string>& aList) {
  const bool allowSystem = OptionGet("ALLOWSYSTEMTABLEACCESS") == "1";
  aList.clear();
  // Sorted ignoring case, each name once; the first spelling seen is kept.
  std::set<std::string, TnxNameLessNoCase> names;

  {
    std::lock_guard tables(sdFolder->TablesPadlock());
    for (TnxServerRootTable* table : sdFolder->Tables()) names.insert(table->Name());
  }

  if (!sdFolder->InMemOnly()) {
    const std::string extension = "." + sdFolder->ServerEngine()->TableExtension();
    int error = 0;
    for (const auto& entry : nx::platform::ListDirectory(sdFolder->Path(), error)) {
      if (entry.isDirectory) continue;
      const size_t dot = entry.name.find_last_of('.');
      if (dot == std::string::npos || dot == 0) continue;
      if (strcasecmp(entry.name.c_str() + dot, extension.c_str()) != 0) continue;
      names.insert(entry.name.substr(0, dot));
    }
  }

  {
    std::lock_guard tables(sdFolder->TablesPadlock());
    for (auto it = names.begin(); it != names.end();) {
      TnxServerRootTable* table = sdFolder->FindTable(*it);
      if (table && table->TableScope() != tsPersistent && table->TableScope() != tsTempGlobal)
        it = names.erase(it);
      else
        ++it;
    }
  }

  for (const std::string& name : names) {
    if (nxCheckTableName(name, allowSystem) != 0) continue;
    aList.push_back(name);
  }
  // The checks above stored details for the names they refused; they are not this call's.
  nxsrSetMessage(0, {});
  return 0;
}

namespace {

using nx::errors::kOrgMarker;

// UTF-8 text as UTF-16 (invalid bytes are taken as Latin-1 characters).
std::u16string ToUtf16(const std::string& aText) {
  std::u16string out;
  for (size_t i = 0; i < aText.size();) {
    const unsigned char c = static_cast<unsigned char>(aText[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c < 0xF0) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c < 0xF8) len = 4, cp = c & 0x07;
    bool valid = len > 1 && i + len <= aText.size();
    for (size_t k = 1; valid && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(aText[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) cp = c, len = 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// aName without a trailing "." and table extension (letter case ignored).
std::string WithoutExtension(const std::string& aName, const std::string& aExtension) {
  const std::string suffix = "." + aExtension;
  if (aName.size() > suffix.size() &&
      strcasecmp(aName.c_str() + aName.size() - suffix.size(), suffix.c_str()) == 0)
    return aName.substr(0, aName.size() - suffix.size());
  return aName;
}

// The table name a table file records in its named stream "$TableName" (one stored string);
// false when the file records none.
bool StoredTableName(TnxServerRootTable& aTable, std::string& aName) {
  std::vector<uint8_t> stream;
  if (!aTable.StreamEngine() || aTable.StreamEngine()->ReadNamedStream("$TableName", stream) != 0) return false;
  nx::structure::TnxMemoryInputStream input(stream);
  nx::structure::TnxReader reader(input);
  aName = reader.ReadString();
  return true;
}

}  // namespace

void TnxServerDatabase::CursorClosing(TnxServerTableCursor* aCursor) {
  std::lock_guard lock(adCursorsPadlock);
  adCursors.erase(std::remove(adCursors.begin(), adCursors.end(), aCursor), adCursors.end());
}

size_t TnxServerDatabase::CursorCount() const {
  std::lock_guard lock(adCursorsPadlock);
  return adCursors.size();
}

TnxResult TnxServerDatabase::CursorOpen(TnxServerTableCursor*& aCursor, const std::string& aTableName,
                                        const std::string& aPassword, TnxOpenMode aOpenMode, TnxShareMode aShareMode,
                                        int64_t aTimeout, bool aAllowSystem) {
  aCursor = nullptr;
  return nxsrGuard([&]() -> TnxResult {
    if (TnxResult r = nxCheckTableName(aTableName, aAllowSystem)) return r;
    TnxDeadlineScope deadline(atoTimeout);
    TnxSessionLockScope lock(asoSession->Lock());
    if (lock.Result()) return lock.Result();
    return lock.Finish(CursorOpenImpl(aCursor, aTableName, aPassword, aOpenMode, aShareMode, aTimeout));
  });
}

TnxResult TnxServerDatabase::CursorOpenImpl(TnxServerTableCursor*& aCursor, const std::string& aTableName,
                                            const std::string& aPassword, TnxOpenMode aOpenMode,
                                            TnxShareMode aShareMode, int64_t aTimeout) {
  TnxOpenMode openMode = aOpenMode == omWriteOnly ? omReadWrite : aOpenMode;
  if (sdOpenMode == omReadOnly && openMode != omReadOnly) return 0x2905;

  std::lock_guard tables(sdFolder->TablesPadlock());
  TnxServerBaseTable* table = nullptr;
  bool passwordReadOnly = false;
  if (TnxResult r = GetTable(table, aTableName, aPassword, false, passwordReadOnly)) return r;
  if (passwordReadOnly) openMode = omReadOnly;

  std::lock_guard cursors(table->CursorsPadlock());
  // A table left without a cursor by a refused open waits on the inactive list like any other.
  auto refuse = [&](TnxResult aCode) {
    if (table->Root()->CursorCount() == 0) sdFolder->ServerEngine()->TableBecameInactive(table->Root());
    return aCode;
  };
  // Cursors are closed only by their clients, so there are no idle cursors to ask first.
  for (const TnxServerTableCursor* existing : table->Cursors())
    if (nxShareConflict(existing->ShareMode(), existing->OpenMode(), aShareMode, openMode)) return refuse(0x280D);
  if (table->Root()->OpenMode() == omReadOnly && openMode != omReadOnly) return refuse(0x2A0B);

  const bool blobCache = asoSession->GetClientVersion() >= 20000;
  auto cursor = std::make_unique<TnxServerTableCursor>(this, table, aShareMode, openMode, aTimeout, blobCache);
  {
    std::lock_guard lock(adCursorsPadlock);
    adCursors.push_back(cursor.get());
  }
  aCursor = cursor.release();
  return 0;
}

TnxResult TnxServerDatabase::GetTable(TnxServerBaseTable*& aTable, const std::string& aTableName,
                                      const std::string& aPassword, bool aForServer, bool& aIsReadOnly) {
  aTable = nullptr;
  aIsReadOnly = false;
  nx::storage::TnxUnicodeStrings passwords;
  for (const std::string& p : asoSession->Passwords()) passwords.push_back(ToUtf16(p));
  if (!aPassword.empty()) passwords.push_back(ToUtf16(aPassword));

  const size_t sep = aTableName.find(':');
  const std::string rootName = aTableName.substr(0, sep);
  const std::string childPath = sep == std::string::npos ? std::string() : aTableName.substr(sep + 1);
  const std::string extension = sdFolder->ServerEngine()->TableExtension();

  TnxResult result = 0;
  bool opened = false;
  // "Orders.nx1" names the table Orders: the open table is found under either form.
  const std::string name = WithoutExtension(rootName, extension);
  TnxServerRootTable* table = sdFolder->FindTable(rootName);
  if (!table) table = sdFolder->FindTable(name);
  if (!table) {
    const bool neverFile = (name.size() >= 2 && name.front() == '<' && name.back() == '>') || name.rfind("##", 0) == 0;
    const bool exists = !sdFolder->InMemOnly() && !neverFile &&
                        nx::platform::IsRegularFile(nx::platform::OnDiskSpelling(sdFolder->Path() + name + "." + extension));
    if (!exists) {
      result = 0x2728;
    } else {
      const bool readOnlyFolder = sdFolder->ReadOnly();
      auto open = [&](TnxOpenMode aMode, TnxShareMode aShare) -> TnxResult {
        auto created = std::make_unique<TnxServerRootTable>(sdFolder, name, aMode, aShare, tsPersistent);
        TnxResult r = created->OpenFiles(passwords, aForServer, aIsReadOnly);
        if (r == 0) {
          table = created.release();
          opened = true;
        }
        return r;  // a failed table is freed here, which takes it off the folder's list
      };
      result = readOnlyFolder ? open(omReadOnly, smShareRead) : open(omReadWrite, smExclusive);
      // Refused for writing (as "not found", or with the system's refusal): try for reading.
      if ((result == 0x2728 || result == 0x2405) && !readOnlyFolder) result = open(omReadOnly, smShareRead);
    }
  } else {
    // An encrypted table open in the folder checks the caller's passwords again.
    nx::storage::TnxBufferManager* bufMgr = sdFolder->ServerEngine()->BufferManager();
    if (table->FileCount() > 0 && table->File(0)->fiEncryptionEngine && bufMgr) {
      nx::storage::FetchedBlock header;
      result = bufMgr->AddFile(*table->File(0), passwords, header, aIsReadOnly);
    }
  }
  if (result == 0x2728)
    return nxsrSetMessage(0x2728, std::string(kOrgMarker) + " Root table \"" + rootName + "\" not found");
  if (result != 0) return result;

  // A newly opened table whose file records another table name is refused when the engine
  // verifies table names.
  if (opened && sdFolder->ServerEngine()->Options().Has(seoVerifyTableNames)) {
    std::string stored;
    bool recorded = false;
    if (const TnxResult r = nxsrGuard([&] {
          recorded = StoredTableName(*table, stored);
          return TnxResult(0);
        })) {
      delete table;  // a table whose name cannot be read is not kept either
      return r;
    }
    if (recorded && strcasecmp(stored.c_str(), rootName.c_str()) != 0) {
      delete table;  // leaves the folder's list
      return nxsrSetMessage(0x2737, nx::errors::nxFormat("Table file name (\"%s\") does not match actual table name (\"%s\")",
                                                         rootName.c_str(), stored.c_str()));
    }
  }

  result = table->GetChild(childPath, aTable);
  // A root table opened for a nested name that does not resolve waits, cached, like any
  // other table without a cursor.
  if (result != 0 && table->CursorCount() == 0 && table->TableScope() == tsPersistent)
    sdFolder->ServerEngine()->TableBecameInactive(table);
  return result;
}

}  // namespace nx::server
