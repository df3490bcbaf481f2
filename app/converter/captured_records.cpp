#include "app/converter/captured_records.h"

#include "app/converter/json_encoding.h"

namespace converter {

void CapturedRecords::Begin(RecordTable& aTable) {
  Clear();
  tableName_ = aTable.TableName();
  fieldNames_.clear();
  for (std::size_t i = 0; i < aTable.FieldCount(); ++i) fieldNames_.push_back(aTable.Fields(i).FieldName());
}

void CapturedRecords::Capture(RecordTable& aTable) {
  const std::size_t textBytes = texts_.size();
  const std::size_t texts = ends_.size();
  try {
    for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
      texts_ += aTable.Fields(i).AsString();
      ends_.push_back(texts_.size());
    }
  } catch (...) {
    texts_.resize(textBytes);
    ends_.resize(texts);
    throw;
  }
  ++records_;
}

void CapturedRecords::Clear() {
  texts_.clear();
  ends_.clear();
  records_ = 0;
}

void CapturedRecords::AppendDocumentLines(std::string& aOut) const {
  const std::size_t fields = fieldNames_.size();
  std::vector<std::string_view> views(fields);
  // Each document is built on its own and then appended: the encoder makes room by doubling the
  // text it writes into, which on a batch of a megabyte would clear that much for every record.
  std::string document;
  std::size_t text = 0;
  std::size_t start = 0;
  for (std::size_t record = 0; record < records_; ++record) {
    for (std::size_t i = 0; i < fields; ++i, ++text) {
      views[i] = std::string_view(texts_).substr(start, ends_[text] - start);
      start = ends_[text];
    }
    document.clear();
    AppendDocumentJson(tableName_, fieldNames_, views.data(), document);
    aOut += document;
    aOut += '\n';
  }
}

}  // namespace converter
