// A root table: the server's one object for a table of a folder, shared by every cursor and
// database on the folder. It owns the table's files, dictionary and engines, and stays open,
// cached, after its last cursor closes until the engine's clean-up frees it.
//
// Life: the constructor registers the object in its folder's table list; OpenFiles opens the
// main file and the further files the dictionary names, reads the header and the dictionary;
// the destructor closes everything and leaves the folder's list (and the engine's inactive
// list). Opening reads and writes nothing but the header block and the dictionary stream.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndicesEngine.h"
#include "engine/records/nxrcRecordEngine.h"
#include "engine/server/nxsrAutoIncEngine.h"
#include "engine/server/nxsrContentPortal.h"
#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "storage/nxsrBlobEngine.h"
#include "storage/nxsrBlockAccess.h"
#include "storage/nxsrBufferManager.h"
#include "storage/nxsrStreamEngine.h"

namespace nx::server {

class TnxServerFolder;
class TnxServerTableCursor;

class TnxServerRootTable {
public:
  // Registers the new table in aFolder's table list under aName at once (call with the
  // folder's tables lock held). Opening the files is a separate step.
  TnxServerRootTable(TnxServerFolder* aFolder, const std::string& aName, TnxOpenMode aOpenMode,
                     TnxShareMode aShareMode, TnxTableScope aTableScope);
  // Closes whatever is open, leaves the engine's inactive list and the folder's table list.
  ~TnxServerRootTable();
  TnxServerRootTable(const TnxServerRootTable&) = delete;
  TnxServerRootTable& operator=(const TnxServerRootTable&) = delete;

  // Opens the table's files with the table's open and share modes, registers them with the
  // engine's buffer manager (header checks, aPasswords for encrypted tables), reads the data
  // dictionary and sets the table up from it. The name takes the letter case of the file on
  // disk. aReadOnlyForCaller reports a password that allows reading only. Results: 0; the
  // header's codes unchanged (0x2708, 0x3C37, 0x271F, ...); 0x2708 "The data dictionary is
  // missing (FILE)"; 0x2728 "... Error opening files for root table "NAME"" when a file cannot
  // be opened. On failure everything opened is closed again. Call with the folder's tables
  // lock held.
  TnxResult OpenFiles(const nx::storage::TnxUnicodeStrings& aPasswords, bool aForServer, bool& aReadOnlyForCaller);

  TnxServerFolder* Folder() const { return srtFolder; }
  const std::string& Name() const { return srtName; }
  const std::string& FullName() const { return srtName; }
  TnxTableScope TableScope() const { return srtTableScope; }
  // How the files are open (omReadOnly after a read-only file or folder).
  TnxOpenMode OpenMode() const { return srtOpenMode; }
  TnxShareMode ShareMode() const { return srtShareMode; }
  bool FileIsLink() const { return srtFileIsLink; }
  size_t CursorCount() const { return srtCursorCount.load(); }

  // The table's dictionary (read-only, shared by every cursor); null before OpenFiles.
  const nx::structure::TnxDataDictionary* Dictionary() const { return srtDictionary.get(); }
  // The table's files, index 0 the main file.
  size_t FileCount() const { return srtFiles.size(); }
  nx::storage::TnxBaseFile* File(size_t aIndex) const { return srtFiles[aIndex].get(); }
  nx::storage::TnxBlockAccess* BlockAccess(size_t aIndex) const { return sbtBlockAccess[aIndex].get(); }
  nx::storage::TnxBaseStreamEngine* StreamEngine() const { return srtStreamEngine.get(); }
  // Bytes of a record buffer of this table (record length + 4).
  size_t RecordBufferSize() const { return sbtRecordBufferSize; }
  bool HasBlobFields() const { return !sbtBlobFields.empty(); }
  const std::vector<int32_t>& BlobFields() const { return sbtBlobFields; }

  // The engines the dictionary names (valid while the table is open; none of a kind whose
  // descriptor is absent). Engine calls are made under EngineLock().
  nx::records::TnxBaseRecordEngine* RecordEngine() const { return sbtRecordEngine.get(); }
  nx::indexes::TnxBaseIndicesEngine* IndicesEngine() const { return sbtIndicesEngine.get(); }
  TnxBaseAutoIncEngine* AutoIncEngine() const { return sbtAutoIncEngine.get(); }
  // Made only when the dictionary has a BLOB descriptor and BLOB fields.
  nx::storage::TnxBaseBlobEngine* BlobEngine() const { return sbtBlobEngine.get(); }
  // Whether some index's stored keys were built under another NLS version.
  bool NLSVersionChanged() const;
  // Serialises the calls of cursors into the table's shared engines.
  std::recursive_mutex& EngineLock() { return sbtEngineLock; }
  // The gate that cursor steps enter for reading.
  TnxInternalReadWritePortal& ContentPortal() { return srtContentPortal; }

  // Record locks of the table's lock container: granted to one cursor at a time for writing,
  // to several for reading. Answers lrGranted... as 0 (aNew tells whether the lock is new),
  // 0x2801 when another session's cursor holds a conflicting lock, 0x280E when another cursor
  // of aSession does.
  TnxResult RecordLockAcquire(const TnxServerTableCursor* aCursor, const void* aSession, int64_t aRefNr,
                              TnxLockType aLockType, bool& aNew);
  void RecordLockRelease(const TnxServerTableCursor* aCursor, int64_t aRefNr);
  // Clears every lock of aCursor.
  void RecordLocksClear(const TnxServerTableCursor* aCursor);
  int32_t AutoIncField() const { return sbtAutoIncField; }
  int32_t RecRevField() const { return sbtRecRevField; }

  // Renames the table in its folder's list (the on-disk spelling of its file).
  void Rename(const std::string& aNewName);

  // Whether the table can be freed now: no cursor, its scope is persistent or unnamed (or
  // aIgnoreKeepInMemory), and the inactive counter equals aExpectedInactive.
  bool CanClose(bool aIgnoreKeepInMemory, int aExpectedInactive = 0) const;

  // Cursors attach and detach under the table's cursor lock. The first attach takes the table
  // off the engine's inactive list; the last detach of a persistent table puts it at the end,
  // stamped with the engine's current date-time.
  void CursorAttached(TnxServerTableCursor* aCursor = nullptr);
  void CursorDetached(TnxServerTableCursor* aCursor = nullptr);
  std::recursive_mutex& CursorsPadlock() { return sbtCursorsPadlock; }
  // The cursors open on the table (call with the cursor lock held).
  const std::vector<TnxServerTableCursor*>& Cursors() const { return sbtCursors; }

  // Kept by the engine's inactive list.
  std::chrono::system_clock::time_point srtInactiveSince{};
  std::optional<std::list<TnxServerRootTable*>::iterator> srtInactiveLink;

private:
  void OpenFilesImpl(const nx::storage::TnxUnicodeStrings& aPasswords, bool& aReadOnlyForCaller);
  void CreateEngines();
  nx::storage::TnxBlockAccess& FileAccess(int32_t aFileNumber) const;
  void CloseFiles() noexcept;

  TnxServerFolder* srtFolder;
  std::string srtName;
  TnxOpenMode srtOpenMode;
  TnxShareMode srtShareMode;
  TnxTableScope srtTableScope;
  bool srtForServer = false;
  bool srtFileIsLink = false;
  std::atomic<size_t> srtCursorCount{0};
  std::atomic<int> sbtLockIsInactive{0};
  mutable std::recursive_mutex sbtCursorsPadlock;
  std::vector<TnxServerTableCursor*> sbtCursors;

  // Owned storage, released last to first: engines, dictionary, block accesses, files.
  std::vector<std::unique_ptr<nx::storage::TnxBaseFile>> srtFiles;
  std::vector<std::unique_ptr<nx::storage::TnxBlockAccess>> sbtBlockAccess;
  std::unique_ptr<nx::structure::TnxDataDictionary> srtDictionary;
  std::unique_ptr<nx::storage::TnxBaseStreamEngine> srtStreamEngine;
  size_t sbtRecordBufferSize = 0;
  std::vector<int32_t> sbtBlobFields;
  int32_t sbtAutoIncField = -1;
  int32_t sbtRecRevField = -1;

  // Engines, freed before the dictionary and the files.
  std::unique_ptr<nx::storage::TnxBaseBlobEngine> sbtBlobEngine;
  std::unique_ptr<nx::records::TnxBaseRecordEngine> sbtRecordEngine;
  std::unique_ptr<TnxBaseAutoIncEngine> sbtAutoIncEngine;
  std::unique_ptr<nx::indexes::TnxBaseIndicesEngine> sbtIndicesEngine;
  std::recursive_mutex sbtEngineLock;
  TnxInternalReadWritePortal srtContentPortal;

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
