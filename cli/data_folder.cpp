/*
 * Opens a data folder through a replaceable function kept in one process-wide slot. While the slot
 * is empty, a fallback only counts the folder's table files: none gives an empty source, one or
 * more throws, so unread tables are not taken for an empty folder. A replacement affects later
 * opens only.
 */
#include "cli/data_folder.h"

#include <algorithm>
#include <filesystem>

#include "app/converter/memory_record_source.h"

namespace cli {
namespace {

// A folder that holds no tables.
class EmptyDataFolder : public DataFolder {
public:
  std::vector<std::string> TableNames() override { return {}; }
  converter::RecordDatabase& Database() override { return source_; }
  converter::RecordTable& Table() override { return source_; }

private:
  // One object is both database and table, so the two references share its state.
  converter::MemoryRecordSource source_;
};

bool IsTableFile(const std::filesystem::path& aPath) {
  std::string extension = aPath.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Orders.NX1 matches once lowered; Orders.nx1.bak does not, its extension being .bak.
  return extension == ".nx1";
}

std::unique_ptr<DataFolder> OpenWithoutEngine(const SharedOptions& aOptions) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::size_t tableFiles = 0;
  // A folder that cannot be listed gives an end iterator: the loop is skipped and error is
  // reported below.
  for (const fs::directory_entry& entry : fs::directory_iterator(aOptions.dataFolder, error)) {
    if (entry.is_regular_file(error) && IsTableFile(entry.path())) ++tableFiles;
  }
  if (error) {
    throw DataFolderUnavailable("The data folder " + aOptions.dataFolder +
                                " cannot be read: " + error.message());
  }
  if (tableFiles > 0) {
    throw DataFolderUnavailable(
        "Reading tables is not available yet: this build has no table engine (the data folder " +
        aOptions.dataFolder + " holds " + std::to_string(tableFiles) + " table files)");
  }
  return std::make_unique<EmptyDataFolder>();
}

DataFolderOpener& CurrentOpener() {
  static DataFolderOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<DataFolder> OpenDataFolder(const SharedOptions& aOptions) {
  const DataFolderOpener& opener = CurrentOpener();
  return opener ? opener(aOptions) : OpenWithoutEngine(aOptions);
}

DataFolderOpener SetDataFolderOpener(DataFolderOpener aOpener) {
  // Moved out before the slot is overwritten, so the caller can restore it later.
  DataFolderOpener previous = std::move(CurrentOpener());
  CurrentOpener() = std::move(aOpener);
  return previous;
}

}  // namespace cli
