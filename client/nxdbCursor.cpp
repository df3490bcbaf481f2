/*
 * Ties a dataset into the start and stop order of components by holding the link to its database
 * and passing a component stop on to the dataset.
 */
#include "client/nxdbCursor.h"

#include "client/nxdbDatabase.h"
#include "client/nxdbDataset.h"

namespace nxdb {

TnxCursor::TnxCursor(TnxDataset& aDataSet) : crDataSet(aDataSet) {}

TnxCursor::~TnxCursor() { CloseQuietly(); }

void TnxCursor::SetDatabase(TnxDatabase* aDatabase) {
  if (aDatabase == crDatabase) return;
  CheckInactive();
  if (crDatabase) Unlink(crDatabase);
  crDatabase = aDatabase;
  if (aDatabase) Link(aDatabase);
}

bool TnxCursor::DependsOn(const nx::server::TnxStateComponent* aOther) const {
  return aOther != nullptr && aOther == crDatabase;
}

void TnxCursor::scInitialize() {
  if (!crDatabase) throw nx::errors::EnxDatabaseError(&crDataSet, "DataSet cannot open its database");
}

void TnxCursor::scStop() { crDataSet.ShutdownFromCursor(); }

void TnxCursor::nxcLinkedDestroying(nx::server::TnxComponent* aOther) {
  if (aOther == crDatabase) {
    // Closes while crDatabase is still set, so DependsOn keeps answering true for that database
    // until the close is done.
    CloseQuietly();
    crDatabase = nullptr;
  }
}

}  // namespace nxdb
