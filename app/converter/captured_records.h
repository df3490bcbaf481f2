// Records of one table read now and turned into documents later, possibly on another thread:
// the table's name and field names once, then the texts of each record's fields in field order.
// The export reads and captures on its main thread and leaves encoding and writing to its
// writer thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter/record_source.h"

namespace converter {

class CapturedRecords {
public:
  // Forgets every record held and takes aTable's name and field names for the records to come.
  void Begin(RecordTable& aTable);
  // Adds the texts of aTable's current record. When reading a field fails, nothing of the
  // record is kept and the error is raised.
  void Capture(RecordTable& aTable);
  // Forgets every record held; the room stays for the next ones.
  void Clear();

  const std::string& TableName() const { return tableName_; }
  std::size_t Records() const { return records_; }
  std::size_t TextBytes() const { return texts_.size(); }

  // Appends the document of every record held, each followed by a line feed, in the order
  // captured (the text RecordToJson gives of each).
  void AppendDocumentLines(std::string& aOut) const;

private:
  std::string tableName_;
  std::vector<std::string> fieldNames_;
  std::string texts_;               // every text of every record, one after another
  std::vector<std::size_t> ends_;   // where each text ends in texts_
  std::size_t records_ = 0;
};

}  // namespace converter
