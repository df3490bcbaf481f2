// The conversion run and the Test button, independent of the window: the Start button's steps,
// the reading of the ticked tables in batches, and the server requests around them.
//
// A Converter works with a record source (record_source.h), a document server
// (document_server.h) and a front end (front_end.h), all owned by the caller and outliving it.
// Everything runs on the caller's thread, except, with more than one parallel request, the bulk
// uploads themselves: they go out on further connections of the server (parallel_poster.h)
// while the caller reads on; the front end is still called from the caller's thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/converter/document_server.h"
#include "app/converter/front_end.h"
#include "app/converter/parallel_poster.h"
#include "app/converter/record_source.h"
#include "app/converter/batch_upload.h"
#include "app/converter/damaged_tables.h"
#include "app/converter/document_ledger.h"
#include "app/converter/run_plan.h"
#include "app/converter/run_progress.h"
#include "app/converter/run_summary.h"

namespace converter {

// How a Start ended. Refused: it did not begin, for a reason the front end or the error box
// gave (an interrupted conversion that it may not finish or overwrite).
enum class StartEnd { Completed, Canceled, Closing, Failed, Refused };

struct StartOutcome {
  StartEnd end = StartEnd::Completed;
  std::string error;      // the message shown when the run failed
  int64_t refused = 0;    // documents the server did not store
  RunOutcome outcome = RunOutcome::Failed;  // as in the summary
};

// How a Test ended: success; an answer from 300 to 499 (the protocol-error message was shown);
// another status below 300 than 200; a 200 that is no document server's welcome; credentials
// the server did not accept; no answer or 500 and above.
enum class TestEnd { Success, ProtocolError, OtherStatus, NotADocumentServer, CredentialsRefused, Failed };

struct TestOutcome {
  TestEnd end = TestEnd::Failed;
  int statusCode = 0;
  std::string error;  // the message shown when the test failed
};

class Converter {
public:
  static constexpr const char* kDBName = "ostrivel5to6";
  static constexpr int32_t kBulkCount = 500;
  static constexpr int kMaxParallelRequests = 16;
  // Values of the cancel flag.
  static constexpr int kRunNormally = 0;
  static constexpr int kCanceled = 1;
  static constexpr int kClosing = 2;

  Converter(RecordDatabase& aDatabase, RecordTable& aTable, DocumentServer& aServer,
            FrontEnd& aFrontEnd);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The Start button: disables the controls, opens every ticked table once (a table that cannot
  // be opened stops the Start before anything on the server is touched), deletes (if ticked)
  // and creates the target database, runs, then shows "Canceled", the result dialog, or nothing
  // when closing; a failure is shown in the error box after the clean-ups. The summary goes to
  // the front end with the result dialog or, for every other end, after the rest. The cancel
  // flag is 0 afterwards. Never throws.
  //
  // A refusal that every later request would get as well (RefusalLasts: 401, 403, 404) of the
  // delete, the create, the first information request or a batch stops the run at once. A
  // request abandoned through the server's abort check ends the Start as cancelled.
  //
  // The run keeps its record in the database (run_progress.h). A record of an unfinished
  // conversion is put to the front end (finish it, start anew, or stop); a finished one of the
  // same folder and settings leaves nothing to post; records without an "id" field get the ids
  // the conversion's identity gives them (document_ids.h), and every batch is uploaded with
  // retries (batch_upload.h).
  //
  // The summary's outcome is success only when every table was read and posted, no document
  // was refused, and the database's doc_count grew by exactly the accepted documents.
  StartOutcome btStartClick();
  // The Cancel button and the window's close: set the cancel flag to 1 and 2. Safe from a
  // signal handler (the flag is a lock-free atomic).
  void btCancelClick() { cancelFlag_ = kCanceled; }
  void FormClose() { cancelFlag_ = kClosing; }
  int CancelFlag() const { return cancelFlag_; }
  // The Test button: the base URL must answer 200 with a document server's welcome document,
  // and, with a user name, the server's session must name that user (the credentials are
  // accepted). Shows "Connection successful!" or says which check failed. Never throws.
  TestOutcome btTestClick();

  // Asked while a request is under way or a retry waits: true abandons it, and the Start ends
  // as cancelled. None by default.
  void SetAbortCheck(std::function<bool()> aCheck);
  // How long a batch is sent again after failures (0, the default: the first failure stops the
  // run), and the first pause between attempts.
  void SetRetryFor(std::chrono::milliseconds aRetryFor,
                   std::chrono::milliseconds aFirstPause = std::chrono::seconds(1));

  // The pause of the Start button before it first processes messages (100 ms).
  void SetStartPause(std::chrono::milliseconds aPause) { startPause_ = aPause; }
  // The documents per bulk request of a Start (kBulkCount unless set).
  void SetBulkCount(int32_t aBulkCount) { bulkCount_ = aBulkCount; }
  // Bulk requests under way at once (1 unless set; kept within 1 .. kMaxParallelRequests).
  // With 1 every batch is posted and answered before the next record is read. With more, the
  // batches go out on as many connections of their own while reading goes on: batches are the
  // same, their answers are counted in the same order, requests under way carry on from one
  // table to the next, and a cancel or a failure stops the reading at a batch end and waits
  // for every request under way to be answered.
  void SetParallelRequests(int aCount);
  int ParallelRequests() const { return parallelRequests_; }
  // What a table that fails while it is read does (damaged_tables.h); stop unless set. With skip
  // or salvage a table whose header or dictionary cannot be read does not stop the Start either:
  // it is reported damaged, and the run goes on with the next table.
  void SetOnDamaged(OnDamaged aPolicy) { onDamaged_ = aPolicy; }

  // The user's credentials become the server's basic authentication, and the CA file is
  // trusted besides the system's certificates.
  void SetAuth();
  // Reads the tables of aTableList in order and posts their documents in batches of
  // aBulkCount; throws whatever the record source or the server throws.
  void Run(const std::string& aUrl, const std::string& aDBName, int32_t aBulkCount,
           const std::vector<std::string>& aTableList);
  // What the current (or last) Start achieved.
  const RunSummary& Summary() const { return summary_; }

private:
  // Opens every table of aTables once (and closes it again), taking its fingerprint; throws
  // what opening throws. False when the run was cancelled meanwhile.
  bool CheckTablesOpen(const std::vector<std::string>& aTables);
  // Deletes the target database (when aDelete), creates it and reads its doc_count.
  void PrepareDatabase(bool aDelete);
  // Decides from the database's run record how this run carries on, and stores the run's own
  // record. Throws RunRefused when it must not begin.
  void PlanRun();
  // This run's record as it begins: its tables, their fingerprints, the document settings.
  RunRecord CurrentRecord() const;
  // The document of the table's current record, number aRecordNumber of the table.
  std::string CurrentDocument(int64_t aRecordNumber);
  // Passes over the records of the open table that an earlier run stored.
  void SkipStoredRecords(int64_t aCount);
  // Takes the documents of aJSonList that the database holds already, with the same content,
  // out of the list. True when some document of the batch was missing.
  bool TakeOutStored(std::vector<std::string>& aJSonList);
  // The records of the current table through aThrough are answered, aRefused of them refused.
  void Confirm(std::size_t aTable, int64_t aThrough, int64_t aRefused);
  void PrepareRun(std::size_t aTableCount);
  // Opens the next table for output under the damage policy; the damage when it failed (a table
  // that is skipped is left closed).
  std::optional<TableDamage> OpenNextTable(const std::string& aName);
  // The ledger of stored documents: the id and content digests of the documents of batch aBatch
  // of table aTable (of the current table, whose ids the converter may choose), kept until the
  // batch is answered; then the answered ones with their revisions join the ledger.
  void NoteForLedger(std::size_t aTable, int32_t aBatch, const std::vector<std::string>& aJSonList);
  void LedgerAnswered(std::size_t aTable, int32_t aBatch, const BulkOutcome& aOutcome);
  // Stores what the ledger holds and names its chunks in the run record.
  void FlushLedger();
  // The run record names the chunks of the runs before and this run's stored so far.
  void NameLedgerInRecord();
  // The records of damaged table aTable that the run did not read leave the run's total.
  void LeaveOutOfTotal(std::size_t aTable);
  void ShowTableStatus();
  void ShowBatchProgress();
  void PostBatch(const std::string& aUrl, const std::string& aDBName,
                 std::vector<std::string>& aJSonList);
  // Ends the batch in hand: posts it, or (with a poster) hands it over; an empty batch (every
  // document stored already) counts as answered at once.
  void EndBatch(ParallelPoster* aPoster, const std::string& aUrl, const std::string& aDBName,
                std::vector<std::string>& aJSonList);
  // The parallel form of PostBatch: hands the batch to the poster and counts what has been
  // answered so far.
  void SubmitBatch(ParallelPoster& aPoster, std::vector<std::string>& aJSonList);
  // The poster of a run with more than one parallel request; null when the run posts one batch
  // at a time.
  std::unique_ptr<ParallelPoster> OpenPoster(const std::string& aUrl, const std::string& aDBName);
  // Counts answers of the poster into the summary; the first failure's message is kept.
  void CountAnswers(std::vector<ParallelPoster::Answer> aAnswers);
  // Counts one answered batch of the table with index aTable.
  void CountOutcome(std::size_t aTable, int32_t aBatch, int64_t aFirstRecord,
                    const BulkOutcome& aOutcome);
  // The current table's seconds, from its opening until now.
  void UpdateTableSeconds();
  // The totals and the outcome, once the Start has ended as aEnd.
  void FinishSummary(StartEnd aEnd);

  RecordDatabase& database_;
  RecordTable& table_;
  DocumentServer& server_;
  FrontEnd& frontEnd_;
  std::atomic<int> cancelFlag_{kRunNormally};
  std::chrono::milliseconds startPause_{100};
  int32_t bulkCount_ = kBulkCount;

  // Counters of one call of Run.
  int32_t tablesRemaining_ = 0;
  int32_t totalRecords_ = 0;
  int32_t tableRecords_ = 0;
  int32_t batchCount_ = 0;
  int tablesPosition_ = 0;
  int32_t tableBatches_ = 0;  // batches posted of the current table
  int32_t batchFirst_ = 0;    // the current table's record number of the batch's first record
  std::chrono::steady_clock::time_point tableOpened_;
  int parallelRequests_ = 1;
  OnDamaged onDamaged_ = OnDamaged::Stop;
  // Tables of the current Start that could not even be opened (skip and salvage only).
  std::vector<std::optional<TableDamage>> openFailures_;
  // The record count of each chosen table's header (0 for one that could not be opened), and
  // their sum: the run's record total.
  std::vector<int64_t> headerRecords_;
  int64_t recordTotal_ = 0;
  // The ledger this run writes, the chunks earlier runs into the database wrote, and the digests
  // (id, content) of the documents of the batches not answered yet, by table and batch.
  std::unique_ptr<LedgerWriter> ledger_;
  std::vector<LedgerChunk> ledgerBefore_;
  std::map<std::pair<std::size_t, int32_t>, std::vector<std::pair<uint64_t, uint64_t>>> ledgerPending_;
  // Of a run with parallel requests: when each table was opened, the message of the first
  // batch that failed, and the seconds from the first opening to the last answer.
  std::vector<std::chrono::steady_clock::time_point> tablesOpened_;
  std::optional<std::string> postFailure_;
  std::optional<double> runSeconds_;
  std::vector<std::string> chosenTables_;  // the ticked tables of the current Start
  std::vector<TableFingerprint> fingerprints_;  // of the ticked tables, as they were opened
  RunPlan plan_;
  std::unique_ptr<RunProgress> progress_;
  bool clientIds_ = false;  // the current table has no "id" field: the run chooses the ids
  // Checking before posting which documents the database holds already: on for the batches of
  // a resumed run that an interrupted run may have posted; checksLeft_ batches after the first
  // that was not stored whole (-1 until then), whatever table they belong to.
  bool checking_ = false;
  int checksLeft_ = -1;
  bool answersInOrder_ = true;  // no batch of the poster has failed yet
  std::function<bool()> abortCheck_;
  RetryPolicy retry_;
  RunSummary summary_;
};

}  // namespace converter
