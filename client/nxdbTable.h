// TnxTable: the dataset of one table of a database, opened by name.
//
// Open asks the engine database for a cursor on TableName (read-only when ReadOnly of the table
// or of the database is set; exclusive with Exclusive). A table or folder that can only be read
// answers 10501 or 10763; the table then sets ReadOnly and opens again read-only. Everything
// else is TnxIndexDataSet / TnxDataset.
#pragma once

#include <string>

#include "client/nxdbIndexDataSet.h"

namespace nxdb {

class TnxTable : public TnxIndexDataSet {
public:
  explicit TnxTable(std::string aName = {}) : TnxIndexDataSet(std::move(aName)) {}
  ~TnxTable() override;
  const char* ClassName() const override { return "TnxTable"; }

  const std::string& TableName() const { return tbTableName; }
  // The same name in another letter case is only stored again; another name needs a closed
  // dataset ("Cannot perform this operation on an open dataset").
  void SetTableName(const std::string& aName);
  const std::string& Password() const { return tbPassword; }
  void SetPassword(const std::string& aPassword);
  bool ReadOnly() const { return tbReadOnly; }
  void SetReadOnly(bool aReadOnly);
  bool Exclusive() const { return tbExclusive; }
  void SetExclusive(bool aExclusive);

protected:
  void OpenCursor(nx::server::TnxServerTableCursor*& aCursor) override;

private:
  std::string tbTableName;
  std::string tbPassword;
  bool tbReadOnly = false;
  bool tbExclusive = false;
};

}  // namespace nxdb
