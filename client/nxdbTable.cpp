/*
 * Opens the server cursor for a table dataset from the stored name, password and mode flags. The
 * setters only record values while the dataset is closed, apart from a change of letter case in
 * the name, and OpenCursor reads them at the next open.
 */
#include "client/nxdbTable.h"

#include <strings.h>

#include "client/nxdbDatabase.h"

namespace nxdb {

namespace {
constexpr TnxResult kDatabaseReadOnly = 0x2905;  // 10501
constexpr TnxResult kTableReadOnly = 0x2A0B;     // 10763
}  // namespace

// Closes here because virtual calls made from a base destructor no longer reach this class's
// overrides.
TnxTable::~TnxTable() { Close(); }

void TnxTable::SetTableName(const std::string& aName) {
  if (strcasecmp(aName.c_str(), tbTableName.c_str()) != 0) CheckInactive();
  tbTableName = aName;
}

void TnxTable::SetPassword(const std::string& aPassword) {
  CheckInactive();
  tbPassword = aPassword;
}

void TnxTable::SetReadOnly(bool aReadOnly) {
  CheckInactive();
  tbReadOnly = aReadOnly;
}

void TnxTable::SetExclusive(bool aExclusive) {
  CheckInactive();
  tbExclusive = aExclusive;
}

void TnxTable::OpenCursor(nx::server::TnxServerTableCursor*& aCursor) {
  TnxDatabase* database = Database();
  nx::server::TnxServerDatabase* engineDatabase = database ? database->AbstractDatabase() : nullptr;
  if (!engineDatabase) Raise("DataSet cannot open its database");
  for (;;) {
    const bool readOnly = tbReadOnly || database->ReadOnly();
    aCursor = nullptr;
    const TnxResult result = engineDatabase->CursorOpen(
        aCursor, tbTableName, tbPassword, readOnly ? nx::server::omReadOnly : nx::server::omReadWrite,
        tbExclusive ? nx::server::smExclusive : nx::server::smShared, EffectiveTimeout(), false);
    // Retries at most once: with tbReadOnly set, the same answer goes on to Check. The flag stays
    // set, so later opens start read-only.
    if ((result == kDatabaseReadOnly || result == kTableReadOnly) && !tbReadOnly) {
      tbReadOnly = true;
      continue;
    }
    Check(result);
    return;
  }
}

}  // namespace nxdb
