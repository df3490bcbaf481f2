// A record source held in memory: a list of tables with their field names and rows. Used where
// no data folder is read: by tests, by benchmarks, and by the command line for a folder without
// tables.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/converter/record_source.h"

namespace converter {

struct MemoryTable {
  std::string name;
  std::vector<std::string> fieldNames;
  // One value per field; std::nullopt is NULL.
  std::vector<std::vector<std::optional<std::string>>> rows;
  // When set, Open of this table throws std::runtime_error with this text.
  std::optional<std::string> openError;
};

// The database and the table dataset over a set of in-memory tables. Table names are matched
// exactly. Open of a name that is not held throws std::runtime_error.
class MemoryRecordSource : public RecordDatabase, public RecordTable {
public:
  MemoryRecordSource() = default;
  explicit MemoryRecordSource(std::vector<MemoryTable> aTables);
  MemoryRecordSource(const MemoryRecordSource&) = delete;
  MemoryRecordSource& operator=(const MemoryRecordSource&) = delete;

  void AddTable(MemoryTable aTable) { tables_.push_back(std::move(aTable)); }
  // From now on, Next onto the row aRow (0-based) of the table aTable throws std::runtime_error
  // with aText, as a table damaged inside does.
  void SetReadError(const std::string& aTable, std::size_t aRow, std::string aText) {
    readError_ = ReadError{aTable, aRow, std::move(aText)};
  }
  // The names of the held tables, in the order they were added.
  std::vector<std::string> TableNames() const;
  // The names of the tables opened so far, in the order of opening.
  const std::vector<std::string>& OpenedTables() const { return opened_; }

  void SetActive(bool aActive) override { active_ = aActive; }
  bool Active() const override { return active_; }

  void Close() override;
  void SetTableName(const std::string& aName) override;
  const std::string& TableName() const override { return tableName_; }
  void Open() override;
  void First() override;
  bool Eof() const override;
  void Next() override;
  int32_t RecordCount() const override;
  // The table's name, its record count and a digest of its field names and rows.
  TableFingerprint Fingerprint() const override;
  std::size_t FieldCount() const override;
  RecordField& Fields(std::size_t aIndex) override;

private:
  class Field : public RecordField {
  public:
    Field(const MemoryRecordSource& aOwner, std::size_t aIndex) : owner_(aOwner), index_(aIndex) {}
    const std::string& FieldName() const override;
    std::string AsString() const override;
    bool IsNull() const override;

  private:
    const std::optional<std::string>& Value() const;
    const MemoryRecordSource& owner_;
    std::size_t index_;
  };

  const MemoryTable& OpenTable() const;

  struct ReadError {
    std::string table;
    std::size_t row = 0;
    std::string text;
  };

  std::vector<MemoryTable> tables_;
  std::optional<ReadError> readError_;
  std::vector<std::string> opened_;
  bool active_ = false;
  std::string tableName_;
  const MemoryTable* open_ = nullptr;
  std::size_t row_ = 0;
  std::vector<Field> fields_;
};

}  // namespace converter
