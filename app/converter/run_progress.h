// The run record (run_record.h) as a run keeps it on the server: read before the run begins,
// stored when it begins, again as batches are answered (at most once a second, and less often
// when the server is slow to store it, so that keeping it costs the run next to nothing), and
// when the run completes. A stored record may lag behind the run: the records it calls
// confirmed are stored, and a later run finds what the server holds beyond them by asking.
//
// Every request goes through the given server connection, from the run's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/converter/document_server.h"
#include "app/converter/run_record.h"

namespace converter {

class RunProgress {
public:
  static constexpr std::chrono::milliseconds kInterval{1000};

  RunProgress(DocumentServer& aServer, std::string aUrl, std::string aDBName);

  // The record the database holds; nothing when it holds none. Throws std::runtime_error when
  // the database holds one this program cannot read or refuses to give it (the refusal with its
  // hint, as for 401 and 403), RequestError when no answer comes or the server fails.
  std::optional<RunRecord> Read();

  // Makes aRecord the record of this run and stores it at once; throws when the server does not
  // take it (RequestError, or std::runtime_error with its answer).
  void Begin(RunRecord aRecord);
  // The records of table aTable from the first through aThrough have been answered, aRefused
  // more of them refused.
  void Confirm(std::size_t aTable, int64_t aThrough, int64_t aRefused);
  // Stores the record when it changed and kInterval has passed since it was last stored. Never
  // throws: a failure is left for the next time.
  void StoreWhenDue();
  // The ledger chunks the record names from now on (stored with the record's next store).
  void SetLedger(std::vector<LedgerChunk> aChunks) {
    if (aChunks == record_.ledger) return;
    record_.ledger = std::move(aChunks);
    changed_ = true;
  }
  // Marks the record complete and stores it; throws as Begin does.
  void Complete();
  // Stores the record if it changed since it was last stored, for a run that ends early; every
  // failure is left alone (a later run asks the server what the record lacks).
  void StoreLastTime();

  const RunRecord& Record() const { return record_; }

private:
  // Stores the record; throws as Begin does.
  void Store();

  DocumentServer& server_;
  const std::string url_;
  const std::string dbName_;
  RunRecord record_;
  bool changed_ = false;
  std::chrono::steady_clock::time_point stored_;
  std::chrono::steady_clock::duration lastStoreTook_{};
};

}  // namespace converter
