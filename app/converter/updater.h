// The update of a converted database, independent of the front ends: compares the chosen tables
// with the database as a verification does (verifier.h, verify_tally.h), then writes only what
// differs: the records no document holds are posted (records without an "id" field with ids of
// a new conversion identity, document_ids.h), the documents stored with other content are
// written over with their current revision, and the documents of the chosen tables that no
// record accounts for are deleted, all in bulk. Documents of other tables are never touched. A
// write the server refuses (a 409: the document changed since it was read) is reported and never
// forced; the run then ends failed. Afterwards the verification's check runs again and says
// whether the database now matches the folder.
//
// The run record (run_record.h) is kept true: before the first write it describes the current
// folder and settings as an incomplete run, and once every write is accepted as a complete one.
// A dry run reads and compares only; it lists the writes it would make.
#pragma once

#include <functional>
#include <string>

#include "app/converter/couch_client.h"
#include "app/converter/record_source.h"
#include "app/converter/update_report.h"
#include "app/converter/verifier.h"

namespace converter {

struct UpdateInputs {
  VerifyInputs verify;  // the server, its credentials and the tables
  int32_t batchSize = 500;
  bool dryRun = false;
};

class Updater {
public:
  // Refused writes listed by id, at most.
  static constexpr std::size_t kListedRefusals = 20;

  Updater(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
          VerifyProgress& aProgress);

  // Asked between steps and by the server during requests: true ends the update as cancelled.
  void SetStopCheck(std::function<bool()> aStop) { stop_ = std::move(aStop); }

  // Updates the database Converter::kDBName from the tables of aInputs. Never throws.
  UpdateReport Run(const UpdateInputs& aInputs);

private:
  struct Writes;
  bool Stopped() const { return stop_ && stop_(); }

  RecordDatabase& database_;
  RecordTable& table_;
  CouchClient& server_;
  VerifyProgress& progress_;
  std::function<bool()> stop_;
};

}  // namespace converter
