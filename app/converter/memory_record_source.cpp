/*
 * Serves tables held in memory through the database and table interfaces. Open finds the table by
 * name and sets up a pointer to it, row 0 and one field object per column; the fields store no
 * values but look up the owner's current row at each call. First, Eof and Next work on that row,
 * and a call that needs a table throws std::logic_error while none is open. The source must be
 * active before Open, and the table name can change only while closed.
 */
#include "app/converter/memory_record_source.h"

#include "app/converter/digest.h"

namespace converter {

MemoryRecordSource::MemoryRecordSource(std::vector<MemoryTable> aTables)
    : tables_(std::move(aTables)) {}

std::vector<std::string> MemoryRecordSource::TableNames() const {
  std::vector<std::string> names;
  for (const MemoryTable& table : tables_) names.push_back(table.name);
  return names;
}

void MemoryRecordSource::Close() {
  open_ = nullptr;
  fields_.clear();
  row_ = 0;
}

void MemoryRecordSource::SetTableName(const std::string& aName) {
  if (open_) throw std::logic_error("Cannot change the table name of an open table");
  tableName_ = aName;
}

void MemoryRecordSource::Open() {
  if (open_) return;
  if (!active_) throw std::runtime_error("The database is not open");
  for (const MemoryTable& table : tables_) {
    if (table.name != tableName_) continue;
    // Thrown before open_ is set, so a failed Open leaves the table closed and out of opened_.
    if (table.openError) throw std::runtime_error(*table.openError);
    open_ = &table;
    row_ = 0;
    fields_.clear();
    for (std::size_t i = 0; i < table.fieldNames.size(); ++i) fields_.emplace_back(*this, i);
    opened_.push_back(tableName_);
    return;
  }
  throw std::runtime_error("Table does not exist: " + tableName_);
}

const MemoryTable& MemoryRecordSource::OpenTable() const {
  if (!open_) throw std::logic_error("The table is not open");
  return *open_;
}

void MemoryRecordSource::First() {
  OpenTable();
  row_ = 0;
}

bool MemoryRecordSource::Eof() const { return row_ >= OpenTable().rows.size(); }

void MemoryRecordSource::Next() {
  if (Eof()) return;
  // The row is checked before it is entered: with an error set for row 3, Next on row 2 throws and
  // stays on row 2, so a second call throws again.
  if (readError_ && readError_->table == OpenTable().name && row_ + 1 == readError_->row)
    throw std::runtime_error(readError_->text);
  ++row_;
}

int32_t MemoryRecordSource::RecordCount() const {
  return static_cast<int32_t>(OpenTable().rows.size());
}

TableFingerprint MemoryRecordSource::Fingerprint() const {
  const MemoryTable& table = OpenTable();
  std::string content;
  for (const std::string& name : table.fieldNames) content += name + '\x1f';
  for (const auto& row : table.rows) {
    // The = before a value and the - for NULL keep NULL apart from an empty text. One field id
    // with one row holding 7 gives id, 1F, =7, 1F, 1E, a size of 7 bytes.
    for (const auto& value : row) content += (value ? "=" + *value : std::string("-")) + '\x1f';
    content += '\x1e';
  }
  TableFingerprint fingerprint;
  fingerprint.file = table.name;
  fingerprint.size = static_cast<int64_t>(content.size());
  fingerprint.header = HexDigest64(content);
  fingerprint.records = static_cast<int64_t>(table.rows.size());
  return fingerprint;
}

std::size_t MemoryRecordSource::FieldCount() const {
  OpenTable();
  return fields_.size();
}

RecordField& MemoryRecordSource::Fields(std::size_t aIndex) {
  OpenTable();
  return fields_.at(aIndex);
}

const std::string& MemoryRecordSource::Field::FieldName() const {
  return owner_.OpenTable().fieldNames.at(index_);
}

const std::optional<std::string>& MemoryRecordSource::Field::Value() const {
  const MemoryTable& table = owner_.OpenTable();
  if (owner_.row_ >= table.rows.size()) throw std::logic_error("No current record");
  return table.rows[owner_.row_].at(index_);
}

std::string MemoryRecordSource::Field::AsString() const {
  const std::optional<std::string>& value = Value();
  return value ? *value : std::string();
}

bool MemoryRecordSource::Field::IsNull() const { return !Value().has_value(); }

}  // namespace converter
