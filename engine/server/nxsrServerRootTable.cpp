/*
 * Carries one open table through its life in a folder: it is registered by name, its files are
 * opened, cursors come and go, and everything is unwound at the end. Opening runs from main file
 * to header, dictionary, further files and finally the table's engines, each step resting on the
 * ones before. A failure on the way becomes a result code and closes whatever was opened. The
 * cursor count tells the engine when the table comes into use or falls idle, and CanClose uses it
 * to decide whether the table may be freed.
 */
#include "engine/server/nxsrServerRootTable.h"

#include <cerrno>

#include <strings.h>

#include <algorithm>

#include "engine/errors/nxllMessageText.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerFolder.h"

namespace nx::server {

namespace {

using nx::errors::kOrgMarker;

// The file name without directory and without its last extension.
std::string BaseName(const std::string& aPath) {
  // "/data/Orders.nx1" gives "Orders". Without a slash, npos + 1 wraps to 0 and the whole path is
  // kept.
  std::string name = aPath.substr(aPath.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

// A name already open in the folder makes TableAdd throw; construction then fails and the
// destructor does not run.
TnxServerRootTable::TnxServerRootTable(TnxServerFolder* aFolder, const std::string& aName, TnxOpenMode aOpenMode,
                                       TnxShareMode aShareMode, TnxTableScope aTableScope)
    : TnxServerBaseTable(this, nullptr, aName),
      srtFolder(aFolder),
      srtName(aName),
      srtOpenMode(aOpenMode),
      srtShareMode(aShareMode),
      srtTableScope(aTableScope) {
  srtFolder->TableAdd(srtName, this);
}

TnxServerRootTable::~TnxServerRootTable() {
  // The table leaves the engine's inactive list before its files are closed, and the folder's list
  // last, so its name stays taken until the files are gone.
  srtFolder->ServerEngine()->RemoveFromInactiveTables(this);
  CloseFiles();
  srtFolder->TableRemove(this);
}

TnxResult TnxServerRootTable::OpenFiles(const nx::storage::TnxUnicodeStrings& aPasswords, bool aForServer,
                                        bool& aReadOnlyForCaller) {
  aReadOnlyForCaller = false;
  // OpenFilesImpl takes srtFiles[0] for the main file, so files from an earlier open must be gone
  // first.
  CloseFiles();
  srtForServer = aForServer;
  TnxResult result = 0;
  try {
    OpenFilesImpl(aPasswords, aReadOnlyForCaller);
  } catch (...) {
    result = nxsrConvertCurrentException();
    // A table file that is in place but may not be read keeps the system's reason: "Table does
    // not exist" would send the user looking for a file that is there.
    if (result == 0x2405 && !srtOpenRefused)
      result = nxsrSetMessage(0x2728, std::string(kOrgMarker) + " Error opening files for root table \"" + FullName() +
                                          "\"");
  }
  if (result != 0) CloseFiles();
  return result;
}

// Raises on every failure; the header's own codes are raised as engine exceptions too.
void TnxServerRootTable::OpenFilesImpl(const nx::storage::TnxUnicodeStrings& aPasswords, bool& aReadOnlyForCaller) {
  using namespace nx::storage;
  TnxServerEngine* engine = srtFolder->ServerEngine();
  TnxBufferManager* bufMgr = engine->BufferManager();
  const std::string& extension = engine->TableExtension();

  // The main file.
  auto mainFile = TnxBaseFile::Alloc(true, srtFolder->TableFileName(srtName, extension), bufMgr);
  mainFile->fiForServer = srtForServer;
  srtOpenRefused = false;
  try {
    mainFile->OpenFile(static_cast<nx::storage::TnxOpenMode>(srtOpenMode),
                       static_cast<nx::storage::TnxShareMode>(srtShareMode), false, false);
  } catch (...) {
    // The error number has to be read here, because rethrowing destroys mainFile. A file object of
    // another class leaves the flag false.
    if (const auto* file = dynamic_cast<const TnxLinuxFile*>(mainFile.get()))
      srtOpenRefused = file->dfiOpenError == EACCES || file->dfiOpenError == EPERM;
    throw;
  }
  // Once in srtFiles, the file is closed by CloseFiles if a later step throws. The reference below
  // is to the file object, not the vector slot, so it survives later growth of the vector.
  srtFiles.push_back(std::move(mainFile));
  TnxBaseFile& main = *srtFiles[0];
  if (main.fiOpenMode == nx::storage::omReadOnly) srtOpenMode = omReadOnly;
  srtFileIsLink = main.fiIsLink;

  // The table takes the letter case of its file on disk.
  const std::string onDisk = BaseName(main.fiName);
  // Asking for "orders" when the file is "Orders.nx1" renames the table to "Orders". This comes
  // before the further file names are built from srtName, which matters on a case-sensitive file
  // system.
  if (onDisk != srtName && strcasecmp(onDisk.c_str(), srtName.c_str()) == 0) Rename(onDisk);

  // Header: block 0 is read, checked and cached (not marked changed).
  {
    FetchedBlock header;
    bool readOnly = false;
    if (TnxResult r = bufMgr->AddFile(main, aPasswords, header, readOnly)) throw nx::errors::EnxServerEngineException(r);
    if (readOnly) aReadOnlyForCaller = true;
    // Tested again so that a file mode lowered during AddFile also reaches the table.
    if (main.fiOpenMode == nx::storage::omReadOnly) srtOpenMode = omReadOnly;
  }

  sbtBlockAccess.push_back(std::make_unique<TnxBlockAccess>(main, nullptr, FullName(), 0));
  srtStreamEngine = TnxBaseStreamEngine::CreateEngine(*sbtBlockAccess[0]);

  // The data dictionary.
  std::vector<uint8_t> stored;
  if (srtStreamEngine->ReadNamedStream(stream_block::kDictionaryStreamName, stored) != 0)
    throw nx::errors::EnxServerDataDictException(
        0x2708, nx::errors::nxFormat("The data dictionary is missing (%s)", main.FileName().c_str()));
  auto dictionary = std::make_unique<nx::structure::TnxDataDictionary>();
  nx::structure::TnxMemoryInputStream input(stored);
  dictionary->ReadFromStream(input, srtName);
  dictionary->HeaderSignature.assign(main.fiHeaderSignature.begin(), main.fiHeaderSignature.end());
  dictionary->MakeReadOnly();
  srtDictionary = std::move(dictionary);
  // The stream engine could read the dictionary with block access alone; its full set-up needs the
  // stream descriptor, which is stored in that dictionary.
  srtStreamEngine->Initialize(srtDictionary->ddStreamDescriptor.get());

  // Further files: the same name with the extension of each file descriptor.
  const auto& files = srtDictionary->Files();
  // File 0 is the main file, already open. Further files take the mode it really got, not the one
  // asked for.
  for (int32_t i = 1; i < files.FileCount(); ++i) {
    const auto* descriptor = files.FileDescriptor(i);
    auto file = TnxBaseFile::Alloc(true, srtFolder->TableFileName(srtName, descriptor->fdExtension), bufMgr);
    file->fiForServer = srtForServer;
    file->OpenFile(main.fiOpenMode, main.fiShareMode, main.fiWriteThru, false);
    srtFiles.push_back(std::move(file));
    TnxBaseFile& further = *srtFiles.back();
    if (further.fiIsLink) srtFileIsLink = true;
    FetchedBlock header;
    bool readOnly = false;
    if (TnxResult r = bufMgr->AddFile(further, aPasswords, header, readOnly))
      throw nx::errors::EnxServerEngineException(r);
    // The files of a table must be all writable or all read-only; a mix is refused.
    if ((further.fiOpenMode == nx::storage::omReadOnly) != (main.fiOpenMode == nx::storage::omReadOnly))
      throw nx::errors::EnxServerEngineException(
          0x2405, nx::errors::nxFormat("Read-only state of %s differs from the main file", further.FileName().c_str()));
  }
  for (size_t i = 1; i < srtFiles.size(); ++i)
    sbtBlockAccess.push_back(std::make_unique<TnxBlockAccess>(*srtFiles[i], sbtBlockAccess[0].get(), FullName(),
                                                              static_cast<int32_t>(i)));

  // The table from its dictionary: engines, then the nested tables.
  SetUpTable(*srtDictionary, srtFiles[0]->fiEngineVersion);
}

// The stream engine and table parts go before the files they work on, and the dictionary last,
// because the stream engine was given a pointer into it. Files close in reverse order, the main
// file last. Each step catches its own exception, so one failure does not keep the remaining files
// open.
void TnxServerRootTable::CloseFiles() noexcept {
  srtStreamEngine.reset();
  FreeTable();
  nx::storage::TnxBufferManager* bufMgr = srtFolder->ServerEngine()->BufferManager();
  while (!srtFiles.empty()) {
    std::unique_ptr<nx::storage::TnxBaseFile> file = std::move(srtFiles.back());
    srtFiles.pop_back();
    try {
      file->CloseFile();
    } catch (...) {
      nxsrConvertCurrentException();
    }
    try {
      if (bufMgr) bufMgr->RemoveFile(*file);
    } catch (...) {
      nxsrConvertCurrentException();
    }
  }
  srtDictionary.reset();
}

// The tables lock is held across remove and add, so other threads taking it never find the table
// missing. The map key must change together with srtName. A scope name that already differs from
// the table name is kept.
void TnxServerRootTable::Rename(const std::string& aNewName) {
  std::lock_guard lock(srtFolder->TablesPadlock());
  srtFolder->TableRemove(this);
  if (NameInScope() == srtName) RenameInScope(aNewName);
  srtName = aNewName;
  srtFolder->TableAdd(srtName, this);
}

// aExpectedInactive is the exact lock count the caller accounts for; any other value refuses.
// Named in-memory tables close only when aIgnoreKeepInMemory is set, and no table closes while it
// has a cursor.
bool TnxServerRootTable::CanClose(bool aIgnoreKeepInMemory, int aExpectedInactive) const {
  if (sbtLockIsInactive.load() != aExpectedInactive) return false;
  if (!aIgnoreKeepInMemory && srtTableScope != tsPersistent && srtTableScope != tsTempUnnamed) return false;
  return srtCursorCount.load() == 0;
}

void TnxServerRootTable::RootCursorAttached() {
  // The old value is compared, so only the step from 0 to 1 tells the engine.
  if (srtCursorCount++ == 0) srtFolder->ServerEngine()->TableBecameActive(this);
}

void TnxServerRootTable::RootCursorDetached() {
  // With two cursors, the first detach leaves 1 and does nothing, and the second reaches 0 and
  // reports the table idle. The test for more than 0 stops an extra detach from going negative.
  // Only persistent tables are reported.
  if (srtCursorCount > 0 && --srtCursorCount == 0 && srtTableScope == tsPersistent)
    srtFolder->ServerEngine()->TableBecameInactive(this);
}

}  // namespace nx::server
