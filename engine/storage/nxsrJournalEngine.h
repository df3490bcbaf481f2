// Transaction journal recovery: the journal engine classes, the process-wide journal engine
// class reference, and the check that the server runs on the first database open of a writable
// folder.
//
// A writer that commits a fail-safe transaction writes images of the blocks it changes into a
// journal (nxsrJournalLayout.h), marks the journal complete, writes the tables and deletes the
// journal. A journal still present when a folder is opened therefore belongs to a writer that was
// interrupted. Check applies or discards every journal of the folder, in the order of the
// directory listing, and deletes it:
//   - an incomplete journal (complete flag 0): the writer stopped before it wrote any table
//     block, so nothing is applied;
//   - a complete journal: its images are written back into the table files, in file order, each
//     through a write-through open of its table file that is closed again: the after-images of a
//     commit journal (redo), the before-images of a rollback journal (undo); a journal of
//     undetermined kind takes the kind of the recovering class (undetermined: redo).
// A journal that fails stays in the folder and the check goes on with the next one.
//
// Recovery writes only the table files of the folder (nxsrJournalTargets.h). A journal is read
// and checked whole before its first image is written, so a damaged journal, a record that names
// no table file of the folder, or a block beyond its table file's end leaves every table as it
// was; only a failure while writing can leave the images written before it in place. In a folder
// that this process may not write, every journal is left in place unapplied and the report says
// whether the tables may hold a half-written transaction.
//
// Class references: each journal engine class is represented at run time by a
// TnxJournalEngineClass object that carries its name, its journal kind and its class-level
// Check. The classes are registered under their names; the process-wide class reference starts
// as the rollback engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/nxsrFile.h"
#include "engine/storage/nxsrJournalReport.h"
#include "engine/storage/nxsrJournalTargets.h"

namespace nx::storage {

// The base of the journal engines: one engine object per journal file.
class TnxBaseJournalEngine {
public:
  virtual ~TnxBaseJournalEngine() = default;
  TnxBaseJournalEngine(const TnxBaseJournalEngine&) = delete;
  TnxBaseJournalEngine& operator=(const TnxBaseJournalEngine&) = delete;

  // The journal file's full path.
  const std::string& FileName() const { return bjeFileName; }

protected:
  explicit TnxBaseJournalEngine(std::string aFileName) : bjeFileName(std::move(aFileName)) {}

  std::string bjeFileName;
};

// The journal engine of undetermined kind, and the recovery that its two descendants share.
class Tnx1xJournalEngine : public TnxBaseJournalEngine {
public:
  static constexpr const char* kClassName = "Tnx1xJournalEngine";
  static constexpr TnxJournalKind kJournalKind = jkUndetermined;

  // Applies or discards the journals of the folder aPath (its alias name aAlias, empty when
  // opened by path) as a class of aRecoveringKind would, for tables with the extension
  // aTableExtension, and reports what became of each. Raises 0x2722 (10018,
  // Enx1xJournalEngineException) when the folder does not exist; every other failure is that
  // journal's and is reported. A folder without journals is only listed.
  static TnxJournalReport Check(const std::string& aAlias, const std::string& aPath,
                                const std::string& aTableExtension, TnxJournalKind aRecoveringKind);

  // Opens the journal aFileName for reading, exclusively; raises the file layer's open error
  // when it cannot.
  explicit Tnx1xJournalEngine(std::string aFileName);
  ~Tnx1xJournalEngine() override;

  // Reads the journal's header into aRecovery (kind, complete flag). A header that does not begin
  // with "NXJH" raises 0x2708 (9992) naming the journal; a file too short the short-read error.
  void ReadHeader(TnxJournalRecovery& aRecovery);

  // Writes the images of this complete journal that aRecoveringKind selects into the table files
  // of aTargets, counting them in aRecovery (redo, blocksWritten). Raises on the first failure.
  void Recover(TnxJournalKind aRecoveringKind, const TnxJournalTargets& aTargets, TnxJournalRecovery& aRecovery);

  // Closes the journal file (so that it can be deleted).
  void Close();

protected:
  std::unique_ptr<TnxBaseFile> jeJournalFile;
};

// Commit journals: after-images.
class Tnx1xCommitJournalEngine : public Tnx1xJournalEngine {
public:
  static constexpr const char* kClassName = "Tnx1xCommitJournalEngine";
  static constexpr TnxJournalKind kJournalKind = jkCommit;
  using Tnx1xJournalEngine::Tnx1xJournalEngine;
};

// Rollback journals: before-images.
class Tnx1xRollbackJournalEngine : public Tnx1xJournalEngine {
public:
  static constexpr const char* kClassName = "Tnx1xRollbackJournalEngine";
  static constexpr TnxJournalKind kJournalKind = jkRollback;
  using Tnx1xJournalEngine::Tnx1xJournalEngine;
};

// A journal engine class as a value, what a class reference points to.
class TnxJournalEngineClass {
public:
  virtual ~TnxJournalEngineClass() = default;
  virtual const char* ClassName() const = 0;
  virtual TnxJournalKind JournalKind() const = 0;
  // The class-level check of the folder aPath (see Tnx1xJournalEngine::Check).
  virtual TnxJournalReport Check(const std::string& aAlias, const std::string& aPath,
                                 const std::string& aTableExtension) const = 0;
};

// The class objects of the three engine classes, and the registered class of a name (ignoring
// letter case; null when none). Registered: Tnx1xJournalEngine, Tnx1xCommitJournalEngine,
// Tnx1xRollbackJournalEngine.
const TnxJournalEngineClass& nxJournalEngineClassOf(TnxJournalKind aKind);
const TnxJournalEngineClass* nxFindJournalEngineClass(const std::string& aClassName);
std::vector<std::string> nxJournalEngineClassNames();

// The process-wide journal engine class reference: the class whose Check the server runs when
// it opens a writable folder; the rollback engine unless set otherwise. Null turns the check off.
// Setting returns the previous reference. Thread-safe.
const TnxJournalEngineClass* nxJournalEngineClass();
const TnxJournalEngineClass* nxSetJournalEngineClass(const TnxJournalEngineClass* aClass);

}  // namespace nx::storage
