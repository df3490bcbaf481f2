#include "app/converter/converter.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"
#include "app/converter/server_welcome.h"

namespace converter {

Converter::Converter(RecordDatabase& aDatabase, RecordTable& aTable, DocumentServer& aServer,
                     FrontEnd& aFrontEnd)
    : database_(aDatabase), table_(aTable), server_(aServer), frontEnd_(aFrontEnd) {}

namespace {

// The message of a failed bulk upload, with where the run stopped and what became of the batch.
std::string StoppedAtBatch(const std::string& aWhat, int32_t aBatch, const std::string& aTable,
                           int32_t aFirstRecord, int32_t aLastRecord, bool aReached) {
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

std::string BatchName(int32_t aBatch, const std::string& aTable, int32_t aFirstRecord,
                      int32_t aDocuments) {
  return "Batch " + std::to_string(aBatch) + " of table " + aTable + " (records " +
         std::to_string(aFirstRecord) + " to " + std::to_string(aFirstRecord + aDocuments - 1) +
         ")";
}

}  // namespace

void Converter::SetParallelRequests(int aCount) {
  parallelRequests_ = std::clamp(aCount, 1, kMaxParallelRequests);
}

void Converter::SetAuth() {
  server_.SetAuth(frontEnd_.UsernameText(), frontEnd_.PasswordText());
  server_.SetCaFile(frontEnd_.CaFileText());
}

StartOutcome Converter::btStartClick() {
  StartOutcome outcome;
  summary_ = RunSummary();
  chosenTables_.clear();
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
      if (frontEnd_.DeleteTicked()) {
        // 404: there was none to delete.
        const ServerAnswer deleted = server_.DeleteDatabase(frontEnd_.UrlText(), kDBName);
        if (deleted.statusCode != 404) StopOnLastingRefusal("Deleting the database", deleted);
      }
      StopOnLastingRefusal("Creating the database",
                           server_.CreateDatabase(frontEnd_.UrlText(), kDBName));
      // What the database held before this run, for the check of its doc_count at the end.
      const DocumentCountAnswer before = server_.DocumentCount(frontEnd_.UrlText(), kDBName);
      StopOnLastingRefusal("Reading the database's information", before.answer);
      summary_.docCountBefore = before.docCount;
      Run(frontEnd_.UrlText(), kDBName, bulkCount_, chosenTables_);
    }
    switch (cancelFlag_.load()) {
      case kRunNormally: {
        summary_.completed = true;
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
  } catch (const std::exception& e) {
    outcome.end = StartEnd::Failed;
    outcome.error = e.what();
  } catch (...) {
    outcome.end = StartEnd::Failed;
    outcome.error = "Unknown error";
  }
  frontEnd_.SetRunning(false);
  if (outcome.end == StartEnd::Failed) frontEnd_.ShowError(outcome.error);
  if (outcome.end != StartEnd::Completed) {
    FinishSummary(outcome.end);
    frontEnd_.ShowRunSummary(summary_);
  }
  outcome.refused = summary_.refused.Count();
  outcome.outcome = summary_.outcome;
  return outcome;
}

bool Converter::CheckTablesOpen(const std::vector<std::string>& aTables) {
  database_.SetActive(true);
  for (const std::string& name : aTables) {
    if (cancelFlag_ != kRunNormally) break;
    table_.Close();
    table_.SetTableName(name);
    table_.Open();
  }
  table_.Close();
  return cancelFlag_ == kRunNormally;
}

void Converter::UpdateTableSeconds() {
  if (summary_.tables.empty()) return;
  summary_.tables.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - tableOpened_).count();
}

void Converter::FinishSummary(StartEnd aEnd) {
  for (TableSummary& table : summary_.tables) {
    // A batch without an answer, or one never sent after a failure.
    if (table.status == TableStatus::Converted &&
        (table.Unconfirmed() > 0 || table.posted < table.records))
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
    total.seconds += table.seconds;
  }
  // Tables posted in parallel overlap: the whole run is what it took from end to end.
  if (runSeconds_) total.seconds = *runSeconds_;
  switch (aEnd) {
    case StartEnd::Completed:
      summary_.outcome = total.refused == 0 && summary_.DocCountChecked() ? RunOutcome::Success
                                                                          : RunOutcome::Failed;
      break;
    case StartEnd::Canceled:
    case StartEnd::Closing:
      summary_.outcome = RunOutcome::Cancelled;
      break;
    case StartEnd::Failed:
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

void Converter::OpenNextTable(const std::string& aName) {
  table_.Close();
  table_.SetTableName(aName);
  table_.Open();
  table_.First();
  --tablesRemaining_;
  frontEnd_.SetBarPosition(ProgressBar::Records, 0);
  frontEnd_.SetBarMaximum(ProgressBar::Records, table_.RecordCount());
  frontEnd_.SetBarPosition(ProgressBar::Tables, ++tablesPosition_);
  if (table_.Eof()) {
    frontEnd_.SetBarMaximum(ProgressBar::Records, 10);
    frontEnd_.SetBarPosition(ProgressBar::Records, 10);
    frontEnd_.ProcessMessages();
  }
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

void Converter::PostBatch(const std::string& aUrl, const std::string& aDBName,
                          std::vector<std::string>& aJSonList) {
  TableSummary& table = summary_.tables.back();
  const int32_t batch = ++tableBatches_;
  const int32_t firstRecord = tableRecords_ - batchCount_ + 1;
  BulkOutcome outcome;
  try {
    outcome = server_.Save2CouchDb(aUrl, aDBName, aJSonList);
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
        StoppedAtBatch(e.what(), batch, table.table, firstRecord, tableRecords_, reached));
  }
  CountOutcome(summary_.tables.size() - 1, batch, firstRecord, outcome);
  aJSonList.clear();
  batchCount_ = 0;
  if (RefusalLasts(outcome.refusedStatus)) {
    throw std::runtime_error(LastingRefusal(BatchName(batch, table.table, firstRecord,
                                                      outcome.posted),
                                            outcome.refusedStatus, outcome.refusedStatusText));
  }
}

void Converter::CountOutcome(std::size_t aTable, int32_t aBatch, int32_t aFirstRecord,
                             const BulkOutcome& aOutcome) {
  TableSummary& table = summary_.tables[aTable];
  table.posted += aOutcome.posted;
  table.refused += aOutcome.refused;
  table.accepted += aOutcome.posted - aOutcome.refused;
  if (aOutcome.refusedStatus != 0) {
    summary_.refused.AddBatch(RefusedBatch{table.table, aBatch, aFirstRecord, aOutcome.posted,
                                           aOutcome.refusedStatus, aOutcome.refusedStatusText});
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
  return std::make_unique<ParallelPoster>(std::move(connections), aUrl, aDBName);
}

void Converter::SubmitBatch(ParallelPoster& aPoster, std::vector<std::string>& aJSonList) {
  ParallelPoster::BatchPlace place;
  place.table = summary_.tables.size() - 1;
  place.batch = ++tableBatches_;
  place.firstRecord = tableRecords_ - batchCount_ + 1;
  place.lastRecord = tableRecords_;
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
    if (!answer.sent) continue;
    if (!answer.error) {
      const BulkOutcome& outcome = answer.outcome;
      CountOutcome(place.table, place.batch, place.firstRecord, outcome);
      if (RefusalLasts(outcome.refusedStatus) && !postFailure_) {
        postFailure_ = LastingRefusal(
            BatchName(place.batch, table.table, place.firstRecord, outcome.posted),
            outcome.refusedStatus, outcome.refusedStatusText);
      }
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
  auto goOn = [&] { return cancelFlag_ == kRunNormally && !(poster && poster->Failed()); };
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
      OpenNextTable(aTableList[i]);
      ShowTableStatus();
      if (table_.Eof()) summary_.tables.back().status = TableStatus::Converted;
      while (!table_.Eof() && goOn()) {
        jsonList.push_back(RecordToJson(table_));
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
          if (poster) {
            SubmitBatch(*poster, jsonList);
          } else {
            PostBatch(aUrl, aDBName, jsonList);
          }
          // Every record is read and handed over; an answer that never comes makes it
          // incomplete again.
          if (lastBatch && cancelFlag_ == kRunNormally)
            summary_.tables[i].status = TableStatus::Converted;
        }
      }
    }
  } catch (...) {
    finishPosting();
    throw;
  }
  finishPosting();
  if (postFailure_) throw std::runtime_error(*postFailure_);
}

}  // namespace converter
