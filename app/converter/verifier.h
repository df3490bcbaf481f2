// The verification of a conversion, independent of the front ends: reads the chosen tables as a
// conversion reads them (same order, same documents), keeps a few digests per record
// (verify_tally.h), then reads the database page by page and matches its documents with the
// records; the first missing and different records are read once more for their ids and the
// first member that differs. Nothing is written anywhere.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/converter/couch_client.h"
#include "app/converter/damaged_tables.h"
#include "app/converter/record_source.h"
#include "app/converter/verify_report.h"

namespace converter {

class VerifyTally;
struct TableTally;

// Where a verification shows its progress: each table as it is opened (number aNumber of aTotal,
// the database being the last), then the records or documents done of it.
class VerifyProgress {
public:
  virtual ~VerifyProgress() = default;
  virtual void Step(int aNumber, int aTotal, const std::string& aName, int64_t aCount) = 0;
  virtual void Done(int64_t aDone) = 0;
};

struct VerifyInputs {
  std::string url;
  std::string username;
  std::string password;
  std::string caFile;
  std::vector<std::string> tables;        // the tables to verify, in reading order
  std::vector<std::string> folderTables;  // every table of the folder
  // What a table that fails while it is read does (damaged_tables.h): stop the verification,
  // leave the table out of it, or compare the records salvage reading gives.
  OnDamaged onDamaged = OnDamaged::Stop;
};

class Verifier {
public:
  // Documents read from the database per request.
  static constexpr int kPageSize = 1000;
  // Records or documents between two progress updates.
  static constexpr int kProgressStep = 500;

  Verifier(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
           VerifyProgress& aProgress);

  // Asked at every progress update, and by the server while a request is under way (it becomes
  // the server's abort check when Run begins): true ends the verification as cancelled.
  void SetStopCheck(std::function<bool()> aStop) { stop_ = std::move(aStop); }

  // Verifies the database Converter::kDBName against the tables of aInputs. Never throws: a
  // failure of the folder or the server ends it as failed, with the message in the report.
  VerifyReport Run(const VerifyInputs& aInputs);

private:
  bool Stopped() const { return stop_ && stop_(); }
  // Throws VerifyStopped when the user asked to stop.
  void CheckStop() const;
  void ReadRecords(const VerifyInputs& aInputs, VerifyTally& aTally, std::vector<DamagedTable>& aDamaged);
  // Opens table aName for reading as the verification reads it; its damage when it failed.
  std::optional<TableDamage> OpenTable(const std::string& aName);
  void ReadDatabase(const VerifyInputs& aInputs, VerifyTally& aTally, VerifyReport& aReport);
  // The ids of the first missing records and the first differences of the table aTally.
  void ReadDetails(const TableTally& aTally, VerifiedTable& aTable);

  RecordDatabase& database_;
  RecordTable& table_;
  CouchClient& server_;
  VerifyProgress& progress_;
  std::function<bool()> stop_;
  OnDamaged onDamaged_ = OnDamaged::Stop;
};

}  // namespace converter
