#include "app/window/folder_record_source.h"

#include <stdexcept>

#include "client/nxdbDatabase.h"

namespace window {

FolderRecordSource::FolderRecordSource() : aliasPath_(nxdb::nxNormalizeAliasPath(kDefaultAliasPath)) {}

void FolderRecordSource::SetAliasPath(const std::string& aPath) {
  CloseDatabase();
  aliasPath_ = nxdb::nxNormalizeAliasPath(aPath);
}

void FolderRecordSource::SetOpenOptions(const std::vector<std::string>& aTablePasswords,
                                        int32_t aMaxRamMegabytes) {
  // Equal options return early, so repeating the call before each run keeps the folder open.
  if (aTablePasswords == options_.tablePasswords && aMaxRamMegabytes == options_.maxRamMegabytes)
    return;
  CloseDatabase();
  options_.tablePasswords = aTablePasswords;
  options_.maxRamMegabytes = aMaxRamMegabytes;
}

void FolderRecordSource::CloseDatabase() {
  // The table is closed while the folder that provides it still exists.
  if (folder_) folder_->Table().Close();
  folder_.reset();
}

std::vector<std::string> FolderRecordSource::TableNames() {
  if (!folder_) throw std::logic_error("the data folder is not open");
  return folder_->TableNames();
}

void FolderRecordSource::SetActive(bool aActive) {
  if (!aActive) {
    CloseDatabase();
    return;
  }
  if (folder_) return;
  options_.path = aliasPath_;
  // Cleared before the open, so a failed one leaves no journal lines of the previous folder.
  journalLines_.clear();
  journalStatus_.clear();
  folder_ = app::OpenDataFolder(options_);
  journalLines_ = app::JournalRecoveryLines(*folder_);
  int counts[3] = {0, 0, 0};
  // The outcome's numeric value is the index, so 0, 1 and 2 must stay applied, discarded and left
  // in place.
  for (const nx::storage::TnxJournalRecovery& recovery : folder_->JournalRecovery())
    ++counts[static_cast<int>(recovery.outcome)];
  if (!journalLines_.empty()) {
    journalStatus_ = "Transaction journals: " + std::to_string(counts[0]) + " applied, " +
                     std::to_string(counts[1]) + " discarded, " + std::to_string(counts[2]) +
                     " left in place";
  }
  folder_->Database().SetActive(true);
  // Passes on a name that was set while no folder was open.
  if (!tableName_.empty()) folder_->Table().SetTableName(tableName_);
}

void FolderRecordSource::Close() {
  if (folder_) folder_->Table().Close();
}

void FolderRecordSource::SetTableName(const std::string& aName) {
  tableName_ = aName;
  if (folder_) folder_->Table().SetTableName(aName);
}

const std::string& FolderRecordSource::TableName() const {
  return folder_ ? folder_->Table().TableName() : tableName_;
}

void FolderRecordSource::Open() { Table().Open(); }

void FolderRecordSource::OpenWithoutReading() { Table().OpenWithoutReading(); }

converter::RecordTable& FolderRecordSource::Table() const {
  if (!folder_) throw std::logic_error("the data folder is not open");
  return folder_->Table();
}

}  // namespace window
