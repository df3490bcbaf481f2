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
#include "engine/server/nxsrServerBaseTable.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/storage/nxsrBlobEngine.h"
#include "engine/storage/nxsrBlockAccess.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrStreamEngine.h"

namespace nx::server {

class TnxServerFolder;
class TnxServerTableCursor;

class TnxServerRootTable : public TnxServerBaseTable {
public:
  // Registers the new table in aFolder's table list under aName at once (call with the
  // folder's tables lock held). Opening the files is a separate step.
  TnxServerRootTable(TnxServerFolder* aFolder, const std::string& aName, TnxOpenMode aOpenMode,
                     TnxShareMode aShareMode, TnxTableScope aTableScope);
  // Closes whatever is open, leaves the engine's inactive list and the folder's table list.
  ~TnxServerRootTable() override;

  // Opens the table's files with the table's open and share modes, registers them with the
  // engine's buffer manager (header checks, aPasswords for encrypted tables), reads the data
  // dictionary, sets the table up from it and creates its nested tables. The name takes the
  // letter case of the file on disk. aReadOnlyForCaller reports a password that allows reading
  // only. Results: 0; the header's codes unchanged (0x2708, 0x3C37, 0x271F, ...); 0x2708 "The
  // data dictionary is missing (FILE)"; 0x2728 "... Error opening files for root table "NAME""
  // when a file cannot be opened. On failure everything opened is closed again. Call with the
  // folder's tables lock held.
  TnxResult OpenFiles(const nx::storage::TnxUnicodeStrings& aPasswords, bool aForServer, bool& aReadOnlyForCaller);

  TnxServerFolder* Folder() const { return srtFolder; }
  const std::string& Name() const { return srtName; }
  TnxTableScope TableScope() const { return srtTableScope; }
  // How the files are open (omReadOnly after a read-only file or folder).
  TnxOpenMode OpenMode() const { return srtOpenMode; }
  TnxShareMode ShareMode() const { return srtShareMode; }
  bool FileIsLink() const { return srtFileIsLink; }
  // Cursors open on the table and on its nested tables.
  size_t CursorCount() const { return srtCursorCount.load(); }

  // The table's dictionary (read-only, shared by every cursor); null before OpenFiles.
  const nx::structure::TnxDataDictionary* Dictionary() const { return srtDictionary.get(); }
  // The table's files, index 0 the main file.
  size_t FileCount() const { return srtFiles.size(); }
  nx::storage::TnxBaseFile* File(size_t aIndex) const { return srtFiles[aIndex].get(); }
  nx::storage::TnxBaseStreamEngine* StreamEngine() const { return srtStreamEngine.get(); }
  // Serialises the calls of cursors into the engines of the table and its nested tables.
  std::recursive_mutex& EngineLock() { return sbtEngineLock; }
  // The gate that cursor steps of the table and its nested tables enter for reading.
  TnxInternalReadWritePortal& ContentPortal() { return srtContentPortal; }

  // Renames the table in its folder's list (the on-disk spelling of its file).
  void Rename(const std::string& aNewName);

  // Whether the table can be freed now: no cursor on it or a nested table, its scope is
  // persistent or unnamed (or aIgnoreKeepInMemory), and the inactive counter equals
  // aExpectedInactive.
  bool CanClose(bool aIgnoreKeepInMemory, int aExpectedInactive = 0) const;

  // Kept by the engine's inactive list.
  std::chrono::system_clock::time_point srtInactiveSince{};
  std::optional<std::list<TnxServerRootTable*>::iterator> srtInactiveLink;

private:
  friend class TnxServerBaseTable;
  // A cursor of the table or of a nested table attached / detached: the first attach takes
  // the table off the engine's inactive list; the last detach of a persistent table puts it
  // at the end, stamped with the engine's current date-time.
  void RootCursorAttached();
  void RootCursorDetached();
  void OpenFilesImpl(const nx::storage::TnxUnicodeStrings& aPasswords, bool& aReadOnlyForCaller);
  void CloseFiles() noexcept;

  TnxServerFolder* srtFolder;
  std::string srtName;
  TnxOpenMode srtOpenMode;
  TnxShareMode srtShareMode;
  TnxTableScope srtTableScope;
  bool srtForServer = false;
  bool srtFileIsLink = false;
  bool srtOpenRefused = false;  // the system refused this process access to the main file
  std::atomic<size_t> srtCursorCount{0};

  // Owned storage, released last to first: engines and nested tables, dictionary, block
  // accesses, files.
  std::vector<std::unique_ptr<nx::storage::TnxBaseFile>> srtFiles;
  std::unique_ptr<nx::structure::TnxDataDictionary> srtDictionary;
  std::unique_ptr<nx::storage::TnxBaseStreamEngine> srtStreamEngine;
  std::recursive_mutex sbtEngineLock;
  TnxInternalReadWritePortal srtContentPortal;
};

}  // namespace nx::server
