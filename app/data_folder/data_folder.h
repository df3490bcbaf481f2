// The seam between the front ends (the window and the command line) and the table engine: what
// a front end needs of a data folder (its table list, a record source over it, what opening it
// did with left-over transaction journals), and the one factory that opens one.
//
// The default opener is the single place where the table engine is connected: it opens the
// folder with the components of the converter's window (engine, session, database and table
// dataset). Tests put an in-memory folder in its place.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/converter/record_source.h"
#include "app/data_folder/data_folder_options.h"
#include "engine/storage/nxsrJournalReport.h"

namespace app {

// A data folder opened for reading.
class DataFolder {
public:
  virtual ~DataFolder() = default;
  // The folder's tables, sorted as the table list shows them.
  virtual std::vector<std::string> TableNames() = 0;
  // The database and the table dataset the run reads through; valid while this object lives.
  virtual converter::RecordDatabase& Database() = 0;
  virtual converter::RecordTable& Table() = 0;
  // What opening the folder did with the transaction journals an interrupted writer left in it
  // (applied, discarded, left in place and why); none unless the opener recovers journals.
  virtual nx::storage::TnxJournalReport JournalRecovery() const { return {}; }
};

// The folder cannot be read by this build.
class DataFolderUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Opens aOptions.path (an existing folder) with the table passwords and the block cache limit of
// aOptions (the code page and regional formats are the process's). Throws the engine's error
// (nx::errors::EnxDatabaseError) when the folder cannot be opened, or DataFolderUnavailable from
// an opener that cannot read it.
using DataFolderOpener = std::function<std::unique_ptr<DataFolder>(const DataFolderOptions&)>;

std::unique_ptr<DataFolder> OpenDataFolder(const DataFolderOptions& aOptions);

// Replaces the opener (an empty function restores the default); returns the previous one.
DataFolderOpener SetDataFolderOpener(DataFolderOpener aOpener);

// One line per journal of aFolder's recovery, in the order they were found (none when there
// were none).
std::vector<std::string> JournalRecoveryLines(const DataFolder& aFolder);

// Writes JournalRecoveryLines(aFolder) to aOut, one a line.
void PrintJournalRecovery(const DataFolder& aFolder, std::ostream& aOut);

}  // namespace app
