// The seam between the command line and the table engine: what a command needs of a data
// folder (its table list and a record source over it), and the one factory that opens one.
//
// The opener in use is the single place where the table engine is connected. Until it is, the
// default opener opens a folder without table files as an empty source and fails with
// DataFolderUnavailable for a folder with table files. Tests put an in-memory folder in its place.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/converter/record_source.h"
#include "cli/cli_context.h"

namespace cli {

// A data folder opened for reading.
class DataFolder {
public:
  virtual ~DataFolder() = default;
  // The folder's tables, sorted as the table list shows them.
  virtual std::vector<std::string> TableNames() = 0;
  // The database and the table dataset the run reads through; valid while this object lives.
  virtual converter::RecordDatabase& Database() = 0;
  virtual converter::RecordTable& Table() = 0;
};

// The folder cannot be read by this build.
class DataFolderUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Opens aOptions.dataFolder (an existing folder) with the code page, regional formats and table
// passwords of aOptions. Throws DataFolderUnavailable, or the engine's error when the folder
// cannot be opened.
using DataFolderOpener = std::function<std::unique_ptr<DataFolder>(const SharedOptions&)>;

std::unique_ptr<DataFolder> OpenDataFolder(const SharedOptions& aOptions);

// Replaces the opener (an empty function restores the default); returns the previous one.
DataFolderOpener SetDataFolderOpener(DataFolderOpener aOpener);

}  // namespace cli
