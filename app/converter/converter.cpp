#include "app/converter/converter.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "app/converter/document_ids.h"
#include "app/converter/document_match.h"
#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"
#include "app/converter/server_welcome.h"
#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace converter {

Converter::Converter(RecordDatabase& aDatabase, RecordTable& aTable, DocumentServer& aServer,
                     FrontEnd& aFrontEnd)
    : database_(aDatabase), table_(aTable), server_(aServer), frontEnd_(aFrontEnd) {}

namespace {

// A Start that must not begin: an interrupted conversion it may not finish or overwrite. The
// message is empty when the front end has said why already.
class RunRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The message of a failed bulk upload, with where the run stopped and what became of the batch.
std::string StoppedAtBatch(const std::string& aWhat, int32_t aBatch, const std::string& aTable,
                           int64_t aFirstRecord, int64_t aLastRecord, bool aReached) {
  return aWhat + " \xE2\x80\x94 the run stopped at batch " + std::to_string(aBatch) +
         " of table " + aTable + " (records " + std::to_string(aFirstRecord) + " to " +
         std::to_string(aLastRecord) + ")" +
         (aReached ? "; the server may or may not have stored them"
                   : ", which did not reach the server");
}

// Unless the request certainly never left, the documents went out and no answer tells what
// became of them.
bool MayHaveReached(const std::exception& aError) {
  const auto* requestError = dynamic_cast<const RequestError*>(&aError);
  return !requestError || requestError->MayHaveReachedServer();
}

// The message of a refusal that every later request would get as well (RefusalLasts).
std::string LastingRefusal(const std::string& aWhat, int aStatusCode,
                           const std::string& aStatusText) {
  return aWhat + " was refused: Response " + std::to_string(aStatusCode) + ": " + aStatusText +
         " \xE2\x80\x94 " + std::string(RefusalMeaning(aStatusCode)) +
         ". Every further request would be refused the same way, so the run stopped.";
}

// Stops the Start when aAnswer is a refusal that would repeat for every request.
void StopOnLastingRefusal(const std::string& aWhat, const ServerAnswer& aAnswer) {
  if (RefusalLasts(aAnswer.statusCode))
    throw std::runtime_error(LastingRefusal(aWhat, aAnswer.statusCode, aAnswer.statusText));
}

std::string BatchName(int32_t aBatch, const std::string& aTable, int64_t aFirstRecord,
                      int64_t aLastRecord) {
  return "Batch " + std::to_string(aBatch) + " of table " + aTable + " (records " +
         std::to_string(aFirstRecord) + " to " + std::to_string(aLastRecord) + ")";
}

}  // namespace

void Converter::SetParallelRequests(int aCount) {
  parallelRequests_ = std::clamp(aCount, 1, kMaxParallelRequests);
}

void Converter::SetAbortCheck(std::function<bool()> aCheck) {
  abortCheck_ = aCheck;
  retry_.stop = aCheck;
  server_.SetAbortCheck(std::move(aCheck));
}

void Converter::SetRetryFor(std::chrono::milliseconds aRetryFor,
                            std::chrono::milliseconds aFirstPause) {
  retry_.retryFor = aRetryFor;
  retry_.firstPause = aFirstPause;
}

void Converter::SetAuth() {
  server_.SetAuth(frontEnd_.UsernameText(), frontEnd_.PasswordText());
  server_.SetCaFile(frontEnd_.CaFileText());
}

StartOutcome Converter::btStartClick() {
  StartOutcome outcome;
  summary_ = RunSummary();
  chosenTables_.clear();
  progress_.reset();
  frontEnd_.SetRunning(true);
  try {
    std::this_thread::sleep_for(startPause_);
    frontEnd_.ProcessMessages();
    // The clean-up of the run proper: flag and bars back to rest, however the run ends.
    struct RunCleanUp {
      Converter& self;
      ~RunCleanUp() {
        self.cancelFlag_ = kRunNormally;
        self.frontEnd_.SetBarPosition(ProgressBar::Tables, 0);
        self.frontEnd_.SetBarPosition(ProgressBar::Records, 0);
      }
    } cleanUp{*this};
    frontEnd_.ProcessMessages();
    chosenTables_ = frontEnd_.CheckedTables();
    // Nothing on the server is touched before every chosen table has been opened.
    if (CheckTablesOpen(chosenTables_)) {
      SetAuth();
      PrepareDatabase(frontEnd_.DeleteTicked());
      PlanRun();
      Run(frontEnd_.UrlText(), kDBName, bulkCount_, chosenTables_);
    }
    switch (cancelFlag_.load()) {
      case kRunNormally: {
        summary_.completed = true;
        try {
          progress_->Complete();
        } catch (const RequestAborted&) {
          throw;
        } catch (const std::exception&) {
          // Everything is posted; a later run that finds the record unfinished finds every
          // document stored.
        }
        const DatabaseInfo info = server_.InfoDatabase(frontEnd_.UrlText(), kDBName);
        summary_.docCountAfter = info.docCount;
        outcome.end = StartEnd::Completed;
        FinishSummary(outcome.end);
        frontEnd_.ShowDatabaseInfo(info.lines, summary_);
        break;
      }
      case kCanceled:
        outcome.end = StartEnd::Canceled;
        frontEnd_.ShowCanceled();
        break;
      default:
        outcome.end = StartEnd::Closing;
        break;
    }
  } catch (const RequestAborted&) {
    // The user asked the run to stop while a request was under way.
    outcome.end = StartEnd::Canceled;
    frontEnd_.ShowCanceled();
  } catch (const RunRefused& e) {
    outcome.end = StartEnd::Refused;
    outcome.error = e.what();
  } catch (const std::exception& e) {
    outcome.end = StartEnd::Failed;
    outcome.error = e.what();
  } catch (...) {
    outcome.end = StartEnd::Failed;
    outcome.error = "Unknown error";
  }
  // A run that ended early leaves its record as exact as it can for the run that finishes it.
  if (progress_ && outcome.end != StartEnd::Completed && outcome.end != StartEnd::Refused)
    progress_->StoreLastTime();
  frontEnd_.SetRunning(false);
  if (outcome.end == StartEnd::Failed || (outcome.end == StartEnd::Refused && !outcome.error.empty()))
    frontEnd_.ShowError(outcome.error);
  if (outcome.end != StartEnd::Completed) FinishSummary(outcome.end);
  // A Start that did not begin has nothing to sum up.
  if (outcome.end != StartEnd::Completed && outcome.end != StartEnd::Refused)
    frontEnd_.ShowRunSummary(summary_);
  outcome.refused = summary_.refused.Count();
  outcome.outcome = summary_.outcome;
  return outcome;
}

bool Converter::CheckTablesOpen(const std::vector<std::string>& aTables) {
  fingerprints_.clear();
  openFailures_.clear();
  headerRecords_.clear();
  database_.SetActive(true);
  recordTotal_ = 0;  // the run's total, read from each table's header as it is opened
  for (const std::string& name : aTables) {
    if (cancelFlag_ != kRunNormally) break;
    table_.Close();
    table_.SetTableName(name);
    if (onDamaged_ == OnDamaged::Stop) {
      table_.Open();
    } else {
      try {
        table_.OpenWithoutReading();
      } catch (const std::exception& e) {
        openFailures_.push_back(DamageOf(table_, e, false));
        TableFingerprint unread;
        unread.file = name;
        fingerprints_.push_back(std::move(unread));
        headerRecords_.push_back(0);
        continue;
      }
    }
    openFailures_.emplace_back();
    fingerprints_.push_back(table_.Fingerprint());
    headerRecords_.push_back(table_.RecordCount());
    recordTotal_ += headerRecords_.back();
  }
  table_.Close();
  frontEnd_.SetRecordTotal(recordTotal_);
  return cancelFlag_ == kRunNormally;
}

void Converter::PrepareDatabase(bool aDelete) {
  const std::string url = frontEnd_.UrlText();
  if (aDelete) {
    // 404: there was none to delete.
    const ServerAnswer deleted = server_.DeleteDatabase(url, kDBName);
    if (deleted.statusCode != 404) StopOnLastingRefusal("Deleting the database", deleted);
  }
  StopOnLastingRefusal("Creating the database", server_.CreateDatabase(url, kDBName));
  // What the database held before this run, for the check of its doc_count at the end.
  const DocumentCountAnswer before = server_.DocumentCount(url, kDBName);
  StopOnLastingRefusal("Reading the database's information", before.answer);
  summary_.docCountBefore = before.docCount;
}

RunRecord Converter::CurrentRecord() const {
  RunRecord record;
  record.started = UtcTimestampNow();
  record.parallel = parallelRequests_;
  record.settings = CurrentDocumentSettings(bulkCount_);
  for (std::size_t i = 0; i < chosenTables_.size(); ++i)
    record.tables.push_back(RecordedTable{chosenTables_[i], fingerprints_[i], 0, 0});
  return record;
}

void Converter::PlanRun() {
  progress_ = std::make_unique<RunProgress>(server_, frontEnd_.UrlText(), kDBName);
  RunRecord current = CurrentRecord();
  const std::optional<RunRecord> recorded = progress_->Read();
  if (recorded && recorded->updated) {
    throw RunRefused(std::string("The database ") + kDBName +
                     " holds a conversion that convert --update brought up to date: a conversion "
                     "into it could store records without an \"id\" field twice. Update it again "
                     "(convert --update), or delete the database to convert anew (--delete)");
  }
  bool startedAnew = false;
  if (!recorded) {
    if (frontEnd_.ResumeRequested())
      throw RunRefused(std::string("The database ") + kDBName + " holds no conversion to resume");
    plan_ = RunPlan::Fresh(NewConversionIdentity(), chosenTables_.size());
  } else if (!recorded->complete) {
    switch (frontEnd_.OnInterruptedRun(
        DescribeInterruptedRun(*recorded, recorded->Differences(current)))) {
      case ResumeAnswer::Stop:
        throw RunRefused("");
      case ResumeAnswer::StartAnew:
        PrepareDatabase(true);
        startedAnew = true;
        plan_ = RunPlan::Fresh(NewConversionIdentity(), chosenTables_.size());
        break;
      case ResumeAnswer::Resume:
        plan_ = RunPlan::From(*recorded);
        current.parallel = std::max(current.parallel, recorded->parallel);
        current.started = recorded->started;
        break;
    }
  } else {
    // A finished conversion keeps its identity: its records of tables without an "id" field
    // get the same ids again, so that nothing is stored twice.
    const std::vector<std::string> differences = recorded->Differences(current);
    if (differences.empty()) {
      plan_ = RunPlan::From(*recorded);
      plan_.resumed = frontEnd_.ResumeRequested();
    } else if (frontEnd_.ResumeRequested()) {
      std::string what;
      for (const std::string& difference : differences) what += (what.empty() ? "" : "; ") + difference;
      throw RunRefused(std::string("The database ") + kDBName +
                       " holds a finished conversion, not one to resume, and this run differs "
                       "from it: " + what);
    } else {
      plan_ = RunPlan::Fresh(recorded->identity, chosenTables_.size());
    }
  }
  current.identity = plan_.identity;
  // The record replaces the one the database holds (unless that went with the database), and
  // so does the ledger, which keeps the chunks of the runs before.
  if (recorded && !startedAnew) current.revision = recorded->revision;
  ledgerBefore_ = recorded && !startedAnew ? recorded->ledger : std::vector<LedgerChunk>();
  current.ledger = ledgerBefore_;
  ledger_ = std::make_unique<LedgerWriter>(server_, frontEnd_.UrlText(), kDBName);
  ledgerPending_.clear();
  for (std::size_t i = 0; i < current.tables.size(); ++i) {
    current.tables[i].confirmed = plan_.storedBefore[i];
    current.tables[i].refused = plan_.refusedBefore[i];
  }
  summary_.resumed = plan_.resumed;
  summary_.refusedEarlier = plan_.RefusedBefore();
  try {
    progress_->Begin(std::move(current));
  } catch (const RequestAborted&) {
    throw;
  } catch (const std::exception& e) {
    // The conversion itself can go on; only finishing it after an interruption would not.
    summary_.recordProblem = e.what();
  }
}

void Converter::UpdateTableSeconds() {
  if (summary_.tables.empty()) return;
  summary_.tables.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - tableOpened_).count();
}

void Converter::FinishSummary(StartEnd aEnd) {
  for (TableSummary& table : summary_.tables) {
    // A batch without an answer, or one never sent after a failure.
    const int64_t handled = table.posted + table.alreadyStored - table.postedStored;
    if ((table.status == TableStatus::Converted || table.status == TableStatus::Salvaged) &&
        (table.Unconfirmed() > 0 || handled < table.records))
      table.status = TableStatus::Incomplete;
  }
  // Whatever ended the run, every chosen table is listed.
  for (std::size_t i = summary_.tables.size(); i < chosenTables_.size(); ++i) {
    TableSummary unreached{chosenTables_[i]};
    unreached.status = TableStatus::NotConverted;
    summary_.tables.push_back(std::move(unreached));
  }
  TableSummary& total = summary_.total;
  total = TableSummary{"Total"};
  for (const TableSummary& table : summary_.tables) {
    total.records += table.records;
    total.posted += table.posted;
    total.accepted += table.accepted;
    total.refused += table.refused;
    total.alreadyStored += table.alreadyStored;
    total.postedStored += table.postedStored;
    total.seconds += table.seconds;
  }
  // Tables posted in parallel overlap: the whole run is what it took from end to end.
  if (runSeconds_) total.seconds = *runSeconds_;
  switch (aEnd) {
    case StartEnd::Completed:
      summary_.outcome =
          total.refused == 0 && summary_.refusedEarlier == 0 && summary_.DocCountChecked() &&
                  std::none_of(summary_.tables.begin(), summary_.tables.end(),
                               [](const TableSummary& aTable) { return aTable.damage.has_value(); })
              ? RunOutcome::Success
              : RunOutcome::Failed;
      break;
    case StartEnd::Canceled:
    case StartEnd::Closing:
      summary_.outcome = RunOutcome::Cancelled;
      break;
    case StartEnd::Failed:
    case StartEnd::Refused:
      summary_.outcome = RunOutcome::Failed;
      break;
  }
}

TestOutcome Converter::btTestClick() {
  TestOutcome outcome;
  try {
    SetAuth();
    const std::string url = frontEnd_.UrlText();
    const ServerAnswer welcome = server_.TestConnection(url);
    outcome.statusCode = welcome.statusCode;
    if (outcome.statusCode >= 300) {
      outcome.end = TestEnd::ProtocolError;
      return outcome;
    }
    if (outcome.statusCode != 200) {
      outcome.end = TestEnd::OtherStatus;
      return outcome;
    }
    // Any web server answers 200: the welcome document tells a document server.
    if (!IsWelcomeDocument(welcome.body)) {
      outcome.end = TestEnd::NotADocumentServer;
      outcome.error = "The server answered, but it is not a CouchDB-compatible document server: "
                      "its answer is not a welcome document with a version (is the URL the "
                      "document server's base address?)";
      frontEnd_.ShowError(outcome.error);
      return outcome;
    }
    const std::string user = frontEnd_.UsernameText();
    if (!user.empty()) {
      const ServerAnswer session = server_.SessionInfo(url);
      if (session.statusCode != 200 || SessionUserName(session.body) != user) {
        outcome.end = TestEnd::CredentialsRefused;
        outcome.error = "The server answered, but did not accept the user name and password";
        if (session.statusCode != 200) {
          outcome.error += ": Response " + std::to_string(session.statusCode) + ": " +
                           session.statusText;
        }
        outcome.error += " \xE2\x80\x94 check the user name and password";
        frontEnd_.ShowError(outcome.error);
        return outcome;
      }
    }
    outcome.end = TestEnd::Success;
    frontEnd_.ShowMessage("Connection successful!");
  } catch (const std::exception& e) {
    outcome.end = TestEnd::Failed;
    outcome.error = e.what();
    frontEnd_.ShowError(outcome.error);
  }
  return outcome;
}

void Converter::PrepareRun(std::size_t aTableCount) {
  batchCount_ = 0;
  database_.SetActive(true);
  tablesRemaining_ = static_cast<int32_t>(aTableCount);
  totalRecords_ = 0;
  tablesPosition_ = 0;
  frontEnd_.SetBarPosition(ProgressBar::Tables, 0);
  frontEnd_.SetBarMaximum(ProgressBar::Tables, static_cast<int>(aTableCount));
  frontEnd_.SetBarPosition(ProgressBar::Records, 0);
}

std::optional<TableDamage> Converter::OpenNextTable(const std::string& aName) {
  --tablesRemaining_;
  const std::size_t index = summary_.tables.size() - 1;
  std::optional<TableDamage> damage;
  if (index < openFailures_.size() && openFailures_[index]) {
    table_.Close();
    damage = openFailures_[index];
  } else {
    bool stopped = false;
    damage = OpenForOutput(table_, aName, onDamaged_, [this] { return cancelFlag_ != kRunNormally; }, stopped);
  }
  // A skipped table counts as done for the tables bar, as any other.
  if (damage && !damage->salvaged) {
    frontEnd_.SetBarPosition(ProgressBar::Tables, ++tablesPosition_);
    return damage;
  }
  clientIds_ = !HasIdentityField(table_);
  frontEnd_.SetBarPosition(ProgressBar::Records, 0);
  frontEnd_.SetBarMaximum(ProgressBar::Records, table_.RecordCount());
  frontEnd_.SetBarPosition(ProgressBar::Tables, ++tablesPosition_);
  if (table_.Eof()) {
    frontEnd_.SetBarMaximum(ProgressBar::Records, 10);
    frontEnd_.SetBarPosition(ProgressBar::Records, 10);
    frontEnd_.ProcessMessages();
  }
  return damage;
}

void Converter::LeaveOutOfTotal(std::size_t aTable) {
  if (aTable >= headerRecords_.size()) return;
  recordTotal_ -= std::max<int64_t>(headerRecords_[aTable] - summary_.tables[aTable].records, 0);
  headerRecords_[aTable] = summary_.tables[aTable].records;
  frontEnd_.SetRecordTotal(recordTotal_);
}

void Converter::ShowTableStatus() {
  frontEnd_.SetStatusText(0, "Table remains: " + std::to_string(tablesRemaining_) +
                                 " in progress: " + table_.TableName());
  frontEnd_.SetStatusText(1, "Total records: " + std::to_string(totalRecords_));
  frontEnd_.ProcessMessages();
}

void Converter::ShowBatchProgress() {
  frontEnd_.SetBarPosition(ProgressBar::Records, tableRecords_);
  frontEnd_.SetStatusText(1, "Total records: " + std::to_string(totalRecords_));
  frontEnd_.ProcessMessages();
}

std::string Converter::CurrentDocument(int64_t aRecordNumber) {
  if (!clientIds_) return RecordToJson(table_);
  return RecordToJson(table_, ClientDocumentId(plan_.identity, table_.TableName(), aRecordNumber));
}

void Converter::SkipStoredRecords(int64_t aCount) {
  TableSummary& table = summary_.tables.back();
  for (int64_t i = 0; i < aCount && !table_.Eof(); ++i) {
    table_.Next();
    ++tableRecords_;
    ++totalRecords_;
    ++table.records;
    ++table.alreadyStored;
  }
}

bool Converter::TakeOutStored(std::vector<std::string>& aJSonList) {
  std::vector<std::string> ids;
  for (const std::string& document : aJSonList) ids.push_back(DocumentIdOf(document));
  const std::vector<std::optional<std::string>> stored =
      server_.StoredDocuments(frontEnd_.UrlText(), kDBName, ids);
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < aJSonList.size(); ++i) {
    if (i < stored.size() && stored[i] && SameDocument(aJSonList[i], *stored[i])) continue;
    missing.push_back(std::move(aJSonList[i]));
  }
  summary_.tables.back().alreadyStored += static_cast<int64_t>(aJSonList.size() - missing.size());
  const bool someMissing = !missing.empty();
  aJSonList = std::move(missing);
  return someMissing;
}

void Converter::Confirm(std::size_t aTable, int64_t aThrough, int64_t aRefused) {
  if (!progress_) return;
  progress_->Confirm(aTable, aThrough, aRefused);
  progress_->StoreWhenDue();
}

void Converter::EndBatch(ParallelPoster* aPoster, const std::string& aUrl,
                         const std::string& aDBName, std::vector<std::string>& aJSonList) {
  if (checking_) {
    // Batches an interrupted run may have posted: what the database holds of them is not sent
    // again. Every earlier batch is answered first, so that the record stays in order.
    if (aPoster) CountAnswers(aPoster->Finish());
    if (TakeOutStored(aJSonList)) {
      // At most the interrupted run's batches under way at once after the first batch that was
      // not stored whole can hold documents.
      if (checksLeft_ < 0) checksLeft_ = plan_.batchesUnderWayBefore;
    }
    if (checksLeft_ >= 0 && --checksLeft_ <= 0) checking_ = false;
  }
  if (aJSonList.empty()) {
    ++tableBatches_;
    batchCount_ = 0;
    Confirm(summary_.tables.size() - 1, tableRecords_, 0);
    return;
  }
  if (aPoster) {
    SubmitBatch(*aPoster, aJSonList);
  } else {
    PostBatch(aUrl, aDBName, aJSonList);
  }
}

void Converter::PostBatch(const std::string& aUrl, const std::string& aDBName,
                          std::vector<std::string>& aJSonList) {
  TableSummary& table = summary_.tables.back();
  const int32_t batch = ++tableBatches_;
  const int32_t firstRecord = batchFirst_;
  const int32_t lastRecord = tableRecords_;
  NoteForLedger(summary_.tables.size() - 1, batch, aJSonList);
  BulkOutcome outcome;
  try {
    outcome = UploadBatch(server_, aUrl, aDBName, aJSonList, retry_);
  } catch (const RequestAborted& e) {
    // Abandoned at the user's request: the batch is unconfirmed and the run ends cancelled.
    if (e.MayHaveReachedServer()) table.posted += static_cast<int64_t>(aJSonList.size());
    cancelFlag_ = kCanceled;
    aJSonList.clear();
    batchCount_ = 0;
    return;
  } catch (const std::exception& e) {
    const bool reached = MayHaveReached(e);
    if (reached) table.posted += static_cast<int64_t>(aJSonList.size());
    throw std::runtime_error(
        StoppedAtBatch(e.what(), batch, table.table, firstRecord, lastRecord, reached));
  }
  CountOutcome(summary_.tables.size() - 1, batch, firstRecord, outcome);
  aJSonList.clear();
  batchCount_ = 0;
  if (RefusalLasts(outcome.refusedStatus)) {
    throw std::runtime_error(LastingRefusal(BatchName(batch, table.table, firstRecord, lastRecord),
                                            outcome.refusedStatus, outcome.refusedStatusText));
  }
  Confirm(summary_.tables.size() - 1, lastRecord, outcome.refused);
}

void Converter::CountOutcome(std::size_t aTable, int32_t aBatch, int64_t aFirstRecord,
                             const BulkOutcome& aOutcome) {
  LedgerAnswered(aTable, aBatch, aOutcome);
  TableSummary& table = summary_.tables[aTable];
  table.posted += aOutcome.posted;
  table.refused += aOutcome.refused;
  table.alreadyStored += aOutcome.alreadyStored;
  table.postedStored += aOutcome.alreadyStored;
  table.accepted += aOutcome.posted - aOutcome.refused - aOutcome.alreadyStored;
  summary_.retries += aOutcome.retries;
  if (aOutcome.refusedStatus != 0) {
    summary_.refused.AddBatch(RefusedBatch{table.table, aBatch, static_cast<int32_t>(aFirstRecord),
                                           aOutcome.posted, aOutcome.refusedStatus,
                                           aOutcome.refusedStatusText});
  } else {
    summary_.refused.Merge(aOutcome.details);
  }
}

std::unique_ptr<ParallelPoster> Converter::OpenPoster(const std::string& aUrl,
                                                      const std::string& aDBName) {
  if (parallelRequests_ <= 1) return nullptr;
  std::vector<std::unique_ptr<DocumentServer>> connections;
  for (int i = 0; i < parallelRequests_; ++i) {
    std::unique_ptr<DocumentServer> connection = server_.OpenBulkConnection();
    if (!connection) break;
    connections.push_back(std::move(connection));
  }
  if (connections.empty()) return nullptr;
  return std::make_unique<ParallelPoster>(std::move(connections), aUrl, aDBName, retry_);
}

void Converter::SubmitBatch(ParallelPoster& aPoster, std::vector<std::string>& aJSonList) {
  ParallelPoster::BatchPlace place;
  place.table = summary_.tables.size() - 1;
  place.batch = ++tableBatches_;
  place.firstRecord = batchFirst_;
  place.lastRecord = tableRecords_;
  NoteForLedger(place.table, place.batch, aJSonList);
  aPoster.Submit(place, std::move(aJSonList));
  aJSonList.clear();
  batchCount_ = 0;
  CountAnswers(aPoster.TakeAnswered());
}

void Converter::CountAnswers(std::vector<ParallelPoster::Answer> aAnswers) {
  const auto now = std::chrono::steady_clock::now();
  for (const ParallelPoster::Answer& answer : aAnswers) {
    const ParallelPoster::BatchPlace& place = answer.place;
    TableSummary& table = summary_.tables[place.table];
    // A table takes from its opening until its last answer.
    table.seconds = std::max(
        table.seconds,
        std::chrono::duration<double>(now - tablesOpened_[place.table]).count());
    // Answers come in the order of the batches: while none failed, every batch up to this one
    // is answered.
    if (!answer.sent || answer.error || RefusalLasts(answer.outcome.refusedStatus))
      answersInOrder_ = false;
    if (!answer.sent) continue;
    if (!answer.error) {
      const BulkOutcome& outcome = answer.outcome;
      CountOutcome(place.table, place.batch, place.firstRecord, outcome);
      if (RefusalLasts(outcome.refusedStatus) && !postFailure_) {
        postFailure_ = LastingRefusal(
            BatchName(place.batch, table.table, place.firstRecord, place.lastRecord),
            outcome.refusedStatus, outcome.refusedStatusText);
      }
      if (answersInOrder_) Confirm(place.table, place.lastRecord, outcome.refused);
      continue;
    }
    try {
      std::rethrow_exception(answer.error);
    } catch (const RequestAborted& e) {
      if (e.MayHaveReachedServer()) table.posted += static_cast<int64_t>(answer.documents);
      if (cancelFlag_ == kRunNormally) cancelFlag_ = kCanceled;
    } catch (const std::exception& e) {
      const bool reached = MayHaveReached(e);
      if (reached) table.posted += static_cast<int64_t>(answer.documents);
      if (!postFailure_) {
        postFailure_ = StoppedAtBatch(e.what(), place.batch, table.table, place.firstRecord,
                                      place.lastRecord, reached);
      }
    } catch (...) {
      table.posted += static_cast<int64_t>(answer.documents);
      if (!postFailure_) postFailure_ = "Unknown error";
    }
  }
}

void Converter::Run(const std::string& aUrl, const std::string& aDBName, int32_t aBulkCount,
                    const std::vector<std::string>& aTableList) {
  std::vector<std::string> jsonList;
  PrepareRun(aTableList.size());
  tablesOpened_.clear();
  postFailure_.reset();
  runSeconds_.reset();
  answersInOrder_ = true;
  if (plan_.storedBefore.size() != aTableList.size())
    plan_ = RunPlan::Fresh(NewConversionIdentity(), aTableList.size());
  // What an interrupted run may have posted beyond what its record confirms is asked for. Its
  // batches went out in order, so once a window of batches after the first one not stored whole
  // has been asked for, no later batch of any table can be on the server.
  checking_ = plan_.resumed;
  checksLeft_ = -1;
  const auto runStarted = std::chrono::steady_clock::now();
  std::unique_ptr<ParallelPoster> poster = OpenPoster(aUrl, aDBName);
  // Whatever ends the run, every request under way is answered and counted first.
  auto finishPosting = [&] {
    if (!poster) return;
    CountAnswers(poster->Finish());
    runSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted)
                      .count();
  };
  // A failed upload stops the reading at the next batch end.
  auto goOn = [&] {
    return cancelFlag_ == kRunNormally && !(poster && poster->Failed()) && !postFailure_;
  };
  try {
    for (std::size_t i = 0; i < aTableList.size() && goOn(); ++i) {
      tableRecords_ = 0;
      tableBatches_ = 0;
      summary_.tables.push_back(TableSummary{aTableList[i]});
      summary_.tables.back().status = TableStatus::Incomplete;
      tableOpened_ = std::chrono::steady_clock::now();
      tablesOpened_.push_back(tableOpened_);
      // Whatever ends the table (its end, a cancel, an error), its time is what it took so far.
      struct TableTime {
        Converter& self;
        ~TableTime() { self.UpdateTableSeconds(); }
      } tableTime{*this};
      const std::optional<TableDamage> damage = OpenNextTable(aTableList[i]);
      if (damage) {
        summary_.tables.back().damage = damage;
        if (!damage->salvaged) {
          summary_.tables.back().status = TableStatus::Damaged;
          LeaveOutOfTotal(i);
          continue;
        }
      }
      SkipStoredRecords(plan_.storedBefore[i]);
      ShowTableStatus();
      if (table_.Eof()) summary_.tables.back().status = TableStatus::Converted;
      while (!table_.Eof() && goOn()) {
        if (batchCount_ == 0) batchFirst_ = tableRecords_ + 1;
        jsonList.push_back(CurrentDocument(tableRecords_ + 1));
        ++summary_.tables.back().records;
        table_.Next();
        ++totalRecords_;
        ++tableRecords_;
        ++batchCount_;
        if (batchCount_ == aBulkCount || table_.Eof()) {
          ShowBatchProgress();
          // A cancel noticed here keeps the batch in hand unposted; the loop then ends.
          if (cancelFlag_ > kRunNormally) continue;
          const bool lastBatch = table_.Eof();
          EndBatch(poster.get(), aUrl, aDBName, jsonList);
          // Every record is read and handed over; an answer that never comes makes it
          // incomplete again.
          if (lastBatch && cancelFlag_ == kRunNormally)
            summary_.tables[i].status = TableStatus::Converted;
        }
      }
      if (damage) {
        summary_.tables[i].damage->counts = table_.Salvage();
        if (summary_.tables[i].status == TableStatus::Converted) summary_.tables[i].status = TableStatus::Salvaged;
        LeaveOutOfTotal(i);
      }
    }
  } catch (...) {
    finishPosting();
    try {
      FlushLedger();
    } catch (...) {
    }
    throw;
  }
  finishPosting();
  FlushLedger();
  if (postFailure_) throw std::runtime_error(*postFailure_);
}

void Converter::NoteForLedger(std::size_t aTable, int32_t aBatch,
                              const std::vector<std::string>& aJSonList) {
  if (!ledger_) return;
  std::vector<std::pair<uint64_t, uint64_t>>& digests = ledgerPending_[{aTable, aBatch}];
  digests.reserve(aJSonList.size());
  for (const std::string& document : aJSonList) {
    digests.emplace_back(LedgerIdDigest(EncodedDocumentId(document)),
                         LedgerContentDigest(document, clientIds_));
  }
}

void Converter::LedgerAnswered(std::size_t aTable, int32_t aBatch, const BulkOutcome& aOutcome) {
  const auto pending = ledgerPending_.find({aTable, aBatch});
  if (pending == ledgerPending_.end()) return;
  const std::vector<std::pair<uint64_t, uint64_t>> digests = std::move(pending->second);
  ledgerPending_.erase(pending);
  // Only documents the server gave a revision are known to hold what was posted; the answer
  // names them by id.
  std::unordered_map<uint64_t, uint64_t> contents(digests.begin(), digests.end());
  const std::size_t chunks = ledger_->Chunks().size();
  for (const IdRevision& stored : aOutcome.storedRevisions) {
    const uint64_t id = LedgerStoredIdDigest(stored.id);
    const auto content = contents.find(id);
    if (content == contents.end()) continue;
    ledger_->Add(summary_.tables[aTable].table, LedgerEntry{id, LedgerRevisionDigest(stored.rev), content->second});
  }
  if (ledger_->Chunks().size() != chunks) NameLedgerInRecord();
}

void Converter::FlushLedger() {
  ledgerPending_.clear();
  if (!ledger_) return;
  ledger_->Flush();
  NameLedgerInRecord();
}

void Converter::NameLedgerInRecord() {
  if (!progress_) return;
  std::vector<LedgerChunk> all = ledgerBefore_;
  all.insert(all.end(), ledger_->Chunks().begin(), ledger_->Chunks().end());
  progress_->SetLedger(std::move(all));
}

}  // namespace converter
