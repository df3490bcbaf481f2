// TnxIndexDataSet: a dataset that reads through one index of its table.
//
// Without IndexName or IndexFieldNames (the default) the table's default index is read, or the
// storage order when the table has none. IndexName names an index; IndexFieldNames ("A;B")
// takes the first index, by number, whose key starts with those fields in that order (letter
// case ignored). Either one that the table does not have makes Open raise 9997 ("Index does
// not exist."). Setting one clears the other. An index whose stored keys were built under another national-language
// version cannot be used for reading in key order; the dataset then reads that table in storage
// order instead of failing, and IndexName stays empty.
#pragma once

#include <string>

#include "client/nxdbDataset.h"

namespace nxdb {

class TnxIndexDataSet : public TnxDataset {
public:
  explicit TnxIndexDataSet(std::string aName = {}) : TnxDataset(std::move(aName)) {}
  const char* ClassName() const override { return "TnxIndexDataSet"; }

  // The index read; while open, the name of the index selected (empty: storage order).
  const std::string& IndexName() const { return idIndexName; }
  // Chooses an index by name (empty: the default index again). Only while closed.
  void SetIndexName(const std::string& aName);
  // The key fields the index was chosen by, separated by ";" (empty: not chosen by fields).
  const std::string& IndexFieldNames() const { return idIndexFieldNames; }
  // Chooses the first index over aNames (empty: the default index again). Only while closed.
  void SetIndexFieldNames(const std::string& aNames);
  // Whether the last open fell back to storage order because the index's keys were built under
  // another national-language version.
  bool IndexFellBack() const { return idIndexFellBack; }

protected:
  void SelectIndex() override;
  void AfterClose() override;

private:
  // The name of the first index whose key starts with the fields of IndexFieldNames.
  std::string IndexNameForFields() const;

  bool idDefaultIndex = true;
  std::string idIndexName;
  std::string idIndexFieldNames;
  bool idIndexFellBack = false;
};

}  // namespace nxdb
