/*
 * Builds, serves and tears down the runtime form of one table, root or nested. SetUpTable takes
 * the field facts from the descriptor, creates the engines on the table's block accesses and then
 * does the same for each nested table, which yields a tree addressed by colon-separated paths. The
 * block accesses must be in place before SetUpTable runs, because engines and children are made
 * from them. Record locks and attached cursors are kept per table, each under its own mutex, and
 * cursor changes are also reported to the root.
 */
#include "engine/server/nxsrServerBaseTable.h"

#include <algorithm>

#include "engine/errors/nxllMessageText.h"
#include "engine/server/nxsrServerRootTable.h"

namespace nx::server {

namespace {

using nx::errors::kOrgMarker;
constexpr TnxResult kTableNotFound = 0x2728;
constexpr TnxResult kNameNotUnique = 0x2719;

// The record engines are made for a data dictionary, from which they take the table's fields
// and the file's format. A nested table lends its fields to a stand-in dictionary that has the
// root dictionary's format; the stand-in is needed only while the engine is made (the engines
// keep the fields, which the nested descriptor owns, not the dictionary).
class NestedRecordDictionary {
public:
  NestedRecordDictionary(const nx::structure::TnxDataDictionary& aRoot,
                         const nx::structure::TnxBaseTableDescriptor& aNested) {
    dictionary_.HeaderSignature = aRoot.HeaderSignature;
    dictionary_.tdFieldsDescriptor.reset(const_cast<nx::structure::TnxFieldsDescriptor*>(&aNested.Fields()));
  }
  // Lets go of the borrowed fields before dictionary_ is destroyed; otherwise its smart pointer
  // would delete fields that the nested descriptor still owns.
  ~NestedRecordDictionary() { (void)dictionary_.tdFieldsDescriptor.release(); }
  NestedRecordDictionary(const NestedRecordDictionary&) = delete;
  NestedRecordDictionary& operator=(const NestedRecordDictionary&) = delete;
  const nx::structure::TnxDataDictionary& Dictionary() const { return dictionary_; }

private:
  nx::structure::TnxDataDictionary dictionary_;
};

}  // namespace

TnxServerBaseTable::TnxServerBaseTable(TnxServerRootTable* aRoot, TnxServerBaseTable* aParent,
                                       std::string aNameInScope)
    : sbtRoot(aRoot), sbtParent(aParent), sbtNameInScope(std::move(aNameInScope)) {}

TnxServerBaseTable::~TnxServerBaseTable() { FreeTable(); }

// Built by recursion up the parents: a child "Lines" of the root "Orders" gives "Orders:Lines".
std::string TnxServerBaseTable::FullName() const {
  return sbtParent ? sbtParent->FullName() + ":" + sbtNameInScope : sbtNameInScope;
}

TnxServerBaseTable* TnxServerBaseTable::FindChild(const std::string& aName) const {
  const auto it = sbtChilds.find(aName);
  return it == sbtChilds.end() ? nullptr : it->second.get();
}

// Walks the path part by part, starting at this table. From "Orders:Lines" the path "..:Notes"
// goes up to "Orders" and then down to "Orders:Notes". An empty path yields this table itself, and
// aTable stays null when a step fails.
TnxResult TnxServerBaseTable::GetChild(const std::string& aChildPath, TnxServerBaseTable*& aTable) {
  aTable = nullptr;
  TnxServerBaseTable* table = this;
  size_t pos = 0;
  while (!aChildPath.empty() && pos != std::string::npos) {
    const size_t next = aChildPath.find(':', pos);
    const std::string part = aChildPath.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    // Advanced before the part is handled, so that the continue statements below cannot meet the
    // same part again.
    pos = next == std::string::npos ? next : next + 1;
    if (part == ".") continue;
    if (part == "..") {
      if (!table->sbtParent)
        return nxsrSetMessage(kTableNotFound,
                              std::string(kOrgMarker) + " No parent for table \"" + table->FullName() + "\"");
      table = table->sbtParent;
      continue;
    }
    TnxServerBaseTable* child = table->FindChild(part);
    if (!child)
      return nxsrSetMessage(kTableNotFound, std::string(kOrgMarker) + " No child table called \"" + part +
                                                "\" in table \"" + table->FullName() + "\"");
    table = child;
  }
  aTable = table;
  return 0;
}

// Throws instead of returning a code, so a descriptor that names a file the table does not have
// stops the creation of its engines.
nx::storage::TnxBlockAccess& TnxServerBaseTable::FileAccess(int32_t aFileNumber) const {
  if (aFileNumber < 0 || static_cast<size_t>(aFileNumber) >= sbtBlockAccess.size())
    throw nx::errors::EnxServerEngineException(0x270F, nx::errors::nxFormat("Invalid file number: %d", aFileNumber));
  return *sbtBlockAccess[static_cast<size_t>(aFileNumber)];
}

// Only a pointer to aDescriptor is kept, so the descriptor must stay alive for as long as the
// table uses it.
void TnxServerBaseTable::SetUpTable(const nx::structure::TnxBaseTableDescriptor& aDescriptor, int32_t aTableVersion) {
  sbtTableDescriptor = &aDescriptor;
  const auto& fields = aDescriptor.Fields();
  sbtRecordBufferSize = static_cast<size_t>(fields.GetRecordLength()) + 4;
  sbtBlobFields.clear();
  fields.HasBlobFields(&sbtBlobFields);
  // -1 stands for no such field; when several fields have the type, the loop keeps the first.
  sbtAutoIncField = sbtRecRevField = -1;
  for (int32_t i = 0; i < fields.FieldCount(); ++i) {
    const auto type = fields.FieldDescriptor(i)->Type();
    if (type == nx::structure::nxtAutoInc && sbtAutoIncField < 0) sbtAutoIncField = i;
    if (type == nx::structure::nxtRecRev && sbtRecRevField < 0) sbtRecRevField = i;
  }
  CreateEngines(aTableVersion);
  CreateChildren(aTableVersion);
}

// The engines the descriptor names, each looked up in its family's registry: the BLOB engine,
// the record engine (with its compression engine), the auto-increment engine, then the
// indices engine with its index and key engines.
void TnxServerBaseTable::CreateEngines(int32_t aTableVersion) {
  const nx::structure::TnxBaseTableDescriptor& table = *sbtTableDescriptor;
  std::vector<nx::storage::TnxBlockAccess*> files;
  // Keeps the order of sbtBlockAccess, so a position in the list is the same file number that
  // FileAccess takes. The table remains the owner of the accesses.
  for (const auto& access : sbtBlockAccess) files.push_back(access.get());

  // A table without BLOB fields gets no BLOB engine even if its descriptor has a BLOB section, so
  // sbtBlobEngine may be null.
  if (table.tdBlobDescriptor && !sbtBlobFields.empty()) {
    const auto& descriptor = *table.tdBlobDescriptor;
    sbtBlobEngine = nx::storage::BlobEngines().CreateEngine(descriptor.bbdBlobEngine, descriptor, files);
  }
  if (table.tdRecordDescriptor) {
    const auto& descriptor = *table.tdRecordDescriptor;
    const nx::structure::TnxDataDictionary& rootDictionary = *sbtRoot->Dictionary();
    // The root table's descriptor is the root dictionary object itself, so comparing addresses
    // tells a root from a nested table.
    if (&table == &rootDictionary) {
      sbtRecordEngine = nx::records::CreateRecordEngine(descriptor, rootDictionary, FileAccess(descriptor.brdFileNumber),
                                                        FileAccess(0));
    } else {
      const NestedRecordDictionary nested(rootDictionary, table);
      sbtRecordEngine = nx::records::CreateRecordEngine(descriptor, nested.Dictionary(),
                                                        FileAccess(descriptor.brdFileNumber), FileAccess(0));
    }
  }
  if (table.tdAutoIncDescriptor) {
    const auto& descriptor = *table.tdAutoIncDescriptor;
    sbtAutoIncEngine = AutoIncEngines().CreateEngine(descriptor.baidAutoIncEngine, descriptor,
                                                     FileAccess(descriptor.baidFileNumber), aTableVersion);
  }
  if (table.tdIndicesDescriptor) {
    // The file list is moved away here; an engine that needs it has to be created before this
    // point.
    sbtIndicesEngine =
        nx::indexes::nxCreateIndicesEngine(*table.tdIndicesDescriptor, std::move(files), aTableVersion, &table.Fields());
    if (sbtRecordEngine) {
      nx::records::TnxBaseRecordEngine* records = sbtRecordEngine.get();
      // The reader captures the bare engine pointer, so the record engine must outlive the indices
      // engine. An engine exception during the read becomes false; other exceptions pass through
      // to the indices engine.
      sbtIndicesEngine->SetRecordReader([records](nx::indexes::TnxRefNr aRefNr, std::vector<uint8_t>& aRecord) {
        try {
          aRecord.resize(records->RecordLength());
          records->ReadRecord(nullptr, aRecord.data(), static_cast<nx::records::TnxRefNr>(aRefNr));
          return true;
        } catch (const nx::errors::EnxBaseException&) {
          return false;
        }
      });
    }
  }
}

// A nested table reads the root table's files through block accesses of its own: each has
// the root's accessor of the same file as its main accessor and the nested descriptor's ID as
// owner, so the child's header sections are found in its own header block.
void TnxServerBaseTable::CreateChildren(int32_t aTableVersion) {
  const nx::structure::TnxTablesDescriptor* tables = sbtTableDescriptor->tdTablesDescriptor.get();
  if (!tables) return;
  for (int32_t i = 0; i < tables->TableCount(); ++i) {
    const nx::structure::TnxNestedTableDescriptor& descriptor = *tables->TableDescriptor(i);
    // Checked before the emplace below, which would keep the first child and could destroy the
    // second, leaving raw dangling.
    if (FindChild(descriptor.ntdName))
      throw nx::errors::EnxServerEngineException(
          kNameNotUnique, nx::errors::nxFormat("Nested table \"%s\" appears twice in table \"%s\"",
                                               descriptor.ntdName.c_str(), FullName().c_str()));
    std::unique_ptr<TnxServerBaseTable> child(new TnxServerBaseTable(sbtRoot, this, descriptor.ntdName));
    const std::string childName = child->FullName();
    for (const auto& rootAccess : sbtRoot->sbtBlockAccess)
      child->sbtBlockAccess.push_back(std::make_unique<nx::storage::TnxBlockAccess>(
          rootAccess->File(), rootAccess.get(), childName, descriptor.ID()));
    // The pointer stays valid after the move because the map then owns the same object. The child
    // is entered before it is set up, so if SetUpTable throws, FreeTable still finds and frees it.
    TnxServerBaseTable* raw = child.get();
    sbtChilds.emplace(descriptor.ntdName, std::move(child));
    raw->SetUpTable(descriptor, aTableVersion);
  }
}

// The order matters. Children go first because their block accesses refer to those of the root.
// The indices engine goes before the record engine that its record reader calls, and the block
// accesses go after the engines that were created on them. A second call finds nothing left to
// free.
void TnxServerBaseTable::FreeTable() noexcept {
  while (!sbtChilds.empty()) sbtChilds.erase(std::prev(sbtChilds.end()));
  sbtIndicesEngine.reset();
  sbtAutoIncEngine.reset();
  sbtRecordEngine.reset();
  sbtBlobEngine.reset();
  sbtBlockAccess.clear();
  sbtBlobFields.clear();
  sbtTableDescriptor = nullptr;
}

// Asks the key engines of this table's own indexes and stops at the first change; nested tables
// are not included.
bool TnxServerBaseTable::NLSVersionChanged() const {
  if (!sbtIndicesEngine) return false;
  for (int32_t i = 0; i < sbtIndicesEngine->GetIndexCount(); ++i)
    if (sbtIndicesEngine->biseGetIndex(i).KeyEngine().NLSVersionChanged()) return true;
  return false;
}

// Searches past the cursor's own entry, because another cursor's lock can still forbid the
// request. Read locks of different cursors coexist, but a write lock on either side is a conflict.
// If cursors A and B both hold read locks on record 7, a write request by A is refused because of
// B, and A keeps its read lock.
TnxResult TnxServerBaseTable::RecordLockAcquire(const TnxServerTableCursor* aCursor, const void* aSession,
                                                int64_t aRefNr, TnxLockType aLockType, bool& aNew,
                                                std::vector<std::string>* aReasons) {
  aNew = false;
  std::lock_guard lock(sbtLocksPadlock);
  RecordLock* own = nullptr;
  for (RecordLock& held : sbtLocks) {
    if (held.refNr != aRefNr) continue;
    if (held.cursor == aCursor) {
      own = &held;
      continue;
    }
    if (held.type == nxltWriteLock || aLockType == nxltWriteLock) {
      const bool sameSession = held.session == aSession;
      if (aReasons)
        aReasons->push_back(nx::errors::nxFormat(
            "Record %lld is %s locked by %s", static_cast<long long>(aRefNr),
            held.type == nxltWriteLock ? "write" : "read",
            sameSession ? "another cursor of this session" : "a cursor of another session"));
      return sameSession ? 0x280E : 0x2801;
    }
  }
  if (own) {
    // An upgrade changes the entry in place and leaves aNew false. A read request on a record
    // already write-locked by this cursor does not weaken the lock.
    if (aLockType == nxltWriteLock) own->type = nxltWriteLock;
    return 0;
  }
  sbtLocks.push_back({aCursor, aSession, aRefNr, aLockType});
  aNew = true;
  return 0;
}

// Locks are not counted: one release drops the cursor's lock on the record, however often it was
// acquired or upgraded.
void TnxServerBaseTable::RecordLockRelease(const TnxServerTableCursor* aCursor, int64_t aRefNr) {
  std::lock_guard lock(sbtLocksPadlock);
  std::erase_if(sbtLocks, [&](const RecordLock& l) { return l.cursor == aCursor && l.refNr == aRefNr; });
}

void TnxServerBaseTable::RecordLocksClear(const TnxServerTableCursor* aCursor) {
  std::lock_guard lock(sbtLocksPadlock);
  std::erase_if(sbtLocks, [&](const RecordLock& l) { return l.cursor == aCursor; });
}

void TnxServerBaseTable::CursorAttached(TnxServerTableCursor* aCursor) {
  std::lock_guard lock(sbtCursorsPadlock);
  // A null cursor is counted but not listed, so the count can be larger than the list.
  if (aCursor) sbtCursors.push_back(aCursor);
  ++sbtCursorCount;
  sbtRoot->RootCursorAttached();
}

void TnxServerBaseTable::CursorDetached(TnxServerTableCursor* aCursor) {
  // Raised on the root while detaching so that the clean-up thread does not free the table
  // meanwhile.
  ++sbtRoot->sbtLockIsInactive;
  {
    // The inner block gives the mutex back before the root's counter is lowered again.
    std::lock_guard lock(sbtCursorsPadlock);
    if (aCursor) sbtCursors.erase(std::remove(sbtCursors.begin(), sbtCursors.end(), aCursor), sbtCursors.end());
    if (sbtCursorCount > 0) --sbtCursorCount;
    sbtRoot->RootCursorDetached();
  }
  --sbtRoot->sbtLockIsInactive;
}

}  // namespace nx::server
