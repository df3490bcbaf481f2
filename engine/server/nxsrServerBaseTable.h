// A table of the server: a root table of a folder (nxsrServerRootTable.h) or a nested table
// inside it. A nested (child) table is described by a table descriptor of its parent's
// dictionary; it lives in the files of its root table, reads them through block accesses of
// its own (owner number = its descriptor's ID, so its engines find their header sections in
// its own header block) and has its own engines, cursors, record locks and children.
//
// Life: a root table sets itself up when it opens its files; children are created then,
// recursively, and freed with their root. Everything a table hands out (descriptors, engines,
// block accesses, children) is owned by it and valid while its root table's files are open.
// Cursors of a child count towards its root table, which stays off the engine's inactive list
// while any cursor of it or of a child is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndicesEngine.h"
#include "engine/records/nxrcRecordEngine.h"
#include "engine/server/nxsrAutoIncEngine.h"
#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerFolder.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/structure/nxsdTableDescriptor.h"
#include "engine/storage/nxsrBlobEngine.h"
#include "engine/storage/nxsrBlockAccess.h"

namespace nx::server {

class TnxServerRootTable;
class TnxServerTableCursor;

class TnxServerBaseTable {
public:
  virtual ~TnxServerBaseTable();
  TnxServerBaseTable(const TnxServerBaseTable&) = delete;
  TnxServerBaseTable& operator=(const TnxServerBaseTable&) = delete;

  // The root table (itself for a root), the parent (none for a root).
  TnxServerRootTable* Root() const { return sbtRoot; }
  TnxServerBaseTable* Parent() const { return sbtParent; }
  // Name within the parent (a root: its name in the folder).
  const std::string& NameInScope() const { return sbtNameInScope; }
  // A root's name; for a child the parent's full name, ":" and the child's name.
  std::string FullName() const;

  // Resolves aChildPath (the part of a table name after its first ":") part by part: "."
  // stays, ".." goes to the parent, any other part names a child (letter case ignored). An
  // empty path gives this table. Failures: 0x2728 "<marker> No parent for table "FULL"" and
  // 0x2728 "<marker> No child table called "PART" in table "FULL"". aTable is borrowed.
  TnxResult GetChild(const std::string& aChildPath, TnxServerBaseTable*& aTable);
  // The child named aName (letter case ignored), or none.
  TnxServerBaseTable* FindChild(const std::string& aName) const;
  size_t ChildCount() const { return sbtChilds.size(); }

  // The table's descriptor (the dictionary for a root; null before a root's files are open)
  // and its fields.
  const nx::structure::TnxBaseTableDescriptor* TableDescriptor() const { return sbtTableDescriptor; }
  const nx::structure::TnxFieldsDescriptor& FieldsDescriptor() const { return sbtTableDescriptor->Fields(); }
  // Bytes of a record buffer of this table (record length + 4).
  size_t RecordBufferSize() const { return sbtRecordBufferSize; }
  bool HasBlobFields() const { return !sbtBlobFields.empty(); }
  const std::vector<int32_t>& BlobFields() const { return sbtBlobFields; }
  int32_t AutoIncField() const { return sbtAutoIncField; }
  int32_t RecRevField() const { return sbtRecRevField; }

  // One block access per file of the root table, in file-number order.
  size_t BlockAccessCount() const { return sbtBlockAccess.size(); }
  nx::storage::TnxBlockAccess* BlockAccess(size_t aIndex) const { return sbtBlockAccess[aIndex].get(); }

  // The engines the descriptor names (none of a kind whose descriptor is absent). Engine
  // calls are made under the root table's EngineLock().
  nx::records::TnxBaseRecordEngine* RecordEngine() const { return sbtRecordEngine.get(); }
  nx::indexes::TnxBaseIndicesEngine* IndicesEngine() const { return sbtIndicesEngine.get(); }
  TnxBaseAutoIncEngine* AutoIncEngine() const { return sbtAutoIncEngine.get(); }
  // Made only when the descriptor has a BLOB descriptor and BLOB fields.
  nx::storage::TnxBaseBlobEngine* BlobEngine() const { return sbtBlobEngine.get(); }
  // Whether some index's stored keys were built under another NLS version.
  bool NLSVersionChanged() const;

  // Record locks of the table's lock container: granted to one cursor at a time for writing,
  // to several for reading. Answers a grant as 0 (aNew tells whether the lock is new), 0x2801
  // when another session's cursor holds a conflicting lock, 0x280E when another cursor of
  // aSession does. A refusal adds its reason to aReasons (when given), one line per
  // conflicting lock: "Record REF is write locked by another cursor of this session" (read
  // locked, by a cursor of another session).
  TnxResult RecordLockAcquire(const TnxServerTableCursor* aCursor, const void* aSession, int64_t aRefNr,
                              TnxLockType aLockType, bool& aNew, std::vector<std::string>* aReasons = nullptr);
  void RecordLockRelease(const TnxServerTableCursor* aCursor, int64_t aRefNr);
  // Clears every lock of aCursor.
  void RecordLocksClear(const TnxServerTableCursor* aCursor);

  // Cursors attach and detach under this table's cursor lock and are counted here and on the
  // root table (see TnxServerRootTable::CursorCount).
  void CursorAttached(TnxServerTableCursor* aCursor = nullptr);
  void CursorDetached(TnxServerTableCursor* aCursor = nullptr);
  std::recursive_mutex& CursorsPadlock() { return sbtCursorsPadlock; }
  // The cursors open on this table itself (call with the cursor lock held).
  const std::vector<TnxServerTableCursor*>& Cursors() const { return sbtCursors; }
  size_t TableCursorCount() const { return sbtCursorCount.load(); }

protected:
  // aRoot is the root table (a root passes itself), aParent none for a root.
  TnxServerBaseTable(TnxServerRootTable* aRoot, TnxServerBaseTable* aParent, std::string aNameInScope);

  // Sets the table up from aDescriptor (which must outlive the table): record buffer size,
  // BLOB, auto-increment and record-revision fields, then the engines by name from their
  // registries (BLOB, record, auto-increment, indices), then the nested tables of the
  // descriptor, recursively. Needs the block accesses in place. Raises on failure (0x3C8F for
  // an unregistered engine, 0x2719 for two nested tables of one name).
  void SetUpTable(const nx::structure::TnxBaseTableDescriptor& aDescriptor, int32_t aTableVersion);
  // Frees the children, the engines and the block accesses; never raises.
  void FreeTable() noexcept;

  void RenameInScope(const std::string& aName) { sbtNameInScope = aName; }

  std::vector<std::unique_ptr<nx::storage::TnxBlockAccess>> sbtBlockAccess;
  // Raised while a cursor detaches so that the clean-up does not free the table meanwhile
  // (the root table's counter is the one that counts).
  std::atomic<int> sbtLockIsInactive{0};

private:
  nx::storage::TnxBlockAccess& FileAccess(int32_t aFileNumber) const;
  void CreateEngines(int32_t aTableVersion);
  void CreateChildren(int32_t aTableVersion);

  TnxServerRootTable* sbtRoot;
  TnxServerBaseTable* sbtParent;
  std::string sbtNameInScope;
  std::map<std::string, std::unique_ptr<TnxServerBaseTable>, TnxNameLessNoCase> sbtChilds;

  const nx::structure::TnxBaseTableDescriptor* sbtTableDescriptor = nullptr;
  size_t sbtRecordBufferSize = 0;
  std::vector<int32_t> sbtBlobFields;
  int32_t sbtAutoIncField = -1;
  int32_t sbtRecRevField = -1;

  mutable std::recursive_mutex sbtCursorsPadlock;
  std::vector<TnxServerTableCursor*> sbtCursors;
  std::atomic<size_t> sbtCursorCount{0};

  // Engines, freed before the block accesses.
  std::unique_ptr<nx::storage::TnxBaseBlobEngine> sbtBlobEngine;
  std::unique_ptr<nx::records::TnxBaseRecordEngine> sbtRecordEngine;
  std::unique_ptr<TnxBaseAutoIncEngine> sbtAutoIncEngine;
  std::unique_ptr<nx::indexes::TnxBaseIndicesEngine> sbtIndicesEngine;

  struct RecordLock {
    const TnxServerTableCursor* cursor;
    const void* session;
    int64_t refNr;
    TnxLockType type;
  };
  std::mutex sbtLocksPadlock;
  std::vector<RecordLock> sbtLocks;
};

}  // namespace nx::server
