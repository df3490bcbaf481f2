// The update of a converted database, independent of the front ends: compares the chosen tables
// with the database (update_comparison.h), then writes only what differs, in bulk: the records
// no document holds are posted (records without an "id" field with ids of a new conversion
// identity, document_ids.h), the documents stored with other content are written over at their
// current revision, and the documents of the chosen tables that no record accounts for are
// deleted. Documents of other tables are never touched. A write the server refuses (a 409: the
// document changed since it was read) is reported and never forced; the update then ends
// failed. Afterwards every document written is read back, and every deleted one looked for.
//
// The run record (run_record.h) says before the first write that an update is under way, and
// at the end what it left: the folder and settings, complete once every write was accepted,
// and a new ledger of the stored documents (document_ledger.h) that names every document the
// database now holds for the chosen tables. Failed batches are sent again as a conversion sends
// them (batch_upload.h). A dry run reads and compares only, and lists the writes it would make.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/converter/batch_upload.h"
#include "app/converter/couch_client.h"
#include "app/converter/record_source.h"
#include "app/converter/update_report.h"
#include "app/converter/verifier.h"

namespace converter {

struct UpdateInputs {
  VerifyInputs verify;  // the server, its credentials and the tables
  int32_t batchSize = 500;
  bool dryRun = false;
  std::chrono::milliseconds retryFor{300000};  // how long a failed batch is sent again
};

class Updater {
public:
  // Refused writes and check failures listed by id, at most.
  static constexpr std::size_t kListedRefusals = 20;

  Updater(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
          VerifyProgress& aProgress);

  // Asked between steps and by the server during requests: true ends the update as cancelled.
  void SetStopCheck(std::function<bool()> aStop) { stop_ = std::move(aStop); }

  // Updates the database Converter::kDBName from the tables of aInputs. Never throws.
  UpdateReport Run(const UpdateInputs& aInputs);

private:
  class Writes;
  bool Stopped() const { return stop_ && stop_(); }

  RecordDatabase& database_;
  RecordTable& table_;
  CouchClient& server_;
  VerifyProgress& progress_;
  std::function<bool()> stop_;
};

}  // namespace converter
