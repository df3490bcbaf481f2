// TnxCursor: the state component that each dataset owns to take part in the component life
// cycle. It depends on the dataset's database: activating it opens the database (and with it
// the session and the engine) first, and closing the database stops it first, which closes its
// dataset.
#pragma once

#include "client/nxdbDataAccessComponent.h"

namespace nxdb {

class TnxDatabase;
class TnxDataset;

class TnxCursor : public TnxDataAccessStateComponent {
public:
  // aDataSet owns the cursor and outlives it.
  explicit TnxCursor(TnxDataset& aDataSet);
  ~TnxCursor() override;
  const char* ClassName() const override { return "TnxCursor"; }

  TnxDatabase* Database() const { return crDatabase; }
  // Links the cursor to aDatabase (not owned); a different database needs an inactive cursor.
  void SetDatabase(TnxDatabase* aDatabase);

  bool DependsOn(const nx::server::TnxStateComponent* aOther) const override;

protected:
  // Requires a database ("DataSet cannot open its database", naming the dataset).
  void scInitialize() override;
  // Closes the dataset (as a shutdown started by the cursor).
  void scStop() override;
  void nxcLinkedDestroying(nx::server::TnxComponent* aOther) override;

private:
  TnxDataset& crDataSet;
  TnxDatabase* crDatabase = nullptr;
};

}  // namespace nxdb
