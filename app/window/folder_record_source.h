// The window's database and table components (nxDatabase1, nxTable1) as the conversion run reads
// them: one data folder at a time, named by AliasPath and opened through the data-folder seam.
//
// Changing AliasPath closes the folder; SetActive(true) opens the folder at AliasPath (the
// engine's error when it cannot be opened) and keeps it open until the next Close. The table
// calls go to the open folder's table dataset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/converter/record_source.h"
#include "app/data_folder/data_folder.h"

namespace window {

class FolderRecordSource : public converter::RecordDatabase, public converter::RecordTable {
public:
  // The AliasPath of the window's definition, used until a folder is picked.
  static constexpr const char* kDefaultAliasPath = "Z:\\ostrivel\\5to6";

  FolderRecordSource();

  // The folder's path, normalised as the database component normalises it.
  const std::string& AliasPath() const { return aliasPath_; }
  // Closes the folder and names the next one.
  void SetAliasPath(const std::string& aPath);
  // Passwords and cache limit for the next open; closes the folder when they change.
  void SetOpenOptions(const std::vector<std::string>& aTablePasswords, int32_t aMaxRamMegabytes);
  // Closes the table and the folder (harmless when closed).
  void CloseDatabase();
  // The folder's tables, sorted (the folder must be open).
  std::vector<std::string> TableNames();
  // One line per transaction journal that the last open recovered, discarded or left in place.
  const std::vector<std::string>& JournalLines() const { return journalLines_; }
  // The same for the status bar, e.g. "Transaction journals: 1 applied, 1 discarded, 0 left in
  // place"; empty when the folder had none.
  const std::string& JournalStatus() const { return journalStatus_; }

  // RecordDatabase
  void SetActive(bool aActive) override;
  bool Active() const override { return folder_ != nullptr; }

  // RecordTable (the folder must be open, except for Close and the table's name)
  void Close() override;
  void SetTableName(const std::string& aName) override;
  const std::string& TableName() const override;
  void Open() override;
  void First() override { Table().First(); }
  bool Eof() const override { return Table().Eof(); }
  void Next() override { Table().Next(); }
  int32_t RecordCount() const override { return Table().RecordCount(); }
  converter::TableFingerprint Fingerprint() const override { return Table().Fingerprint(); }
  std::size_t FieldCount() const override { return Table().FieldCount(); }
  converter::RecordField& Fields(std::size_t aIndex) override { return Table().Fields(aIndex); }
  void StartSalvage() override { Table().StartSalvage(); }
  void OpenWithoutReading() override;
  converter::SalvageCounts Salvage() const override { return folder_ ? Table().Salvage() : converter::SalvageCounts{}; }
  int32_t ErrorCode(const std::exception& aError) const override { return folder_ ? Table().ErrorCode(aError) : 0; }

private:
  converter::RecordTable& Table() const;

  std::string aliasPath_;
  app::DataFolderOptions options_;
  std::unique_ptr<app::DataFolder> folder_;
  std::string tableName_;  // as set while no folder was open
  std::vector<std::string> journalLines_;
  std::string journalStatus_;
};

}  // namespace window
