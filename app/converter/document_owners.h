// Which table of the data folder a document belongs to by its "_id": the longest table name
// that, followed by "-", begins it (tables with an "id" field), or the table whose name the
// digits of an id the converter chose stand for (records without one, document_ids.h). Each
// table carries a number of the caller's (its place among the tables compared, or a mark for
// a table that is not).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace converter {

class DocumentOwners {
public:
  static constexpr int kNoTable = -1;

  // Every table of aFolderTables, each with the number aNumber.
  DocumentOwners(const std::vector<std::string>& aFolderTables, int aNumber);

  void Set(const std::string& aTable, int aNumber);
  // The number of the table the id aId names; kNoTable when it names none.
  int Owner(const std::string& aId) const;
  // The number of the table aTable; none when it is no table of the folder.
  std::optional<int> NumberOf(const std::string& aTable) const;

private:
  std::unordered_map<std::string, int> byName_;
  std::unordered_map<std::string, int> byDigits_;
};

}  // namespace converter
