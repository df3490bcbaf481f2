#include "app/converter/converter.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"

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
    const std::vector<std::string> tableList = frontEnd_.CheckedTables();
    SetAuth();
    if (frontEnd_.DeleteTicked()) server_.DeleteDatabase(frontEnd_.UrlText(), kDBName);
    server_.CreateDatabase(frontEnd_.UrlText(), kDBName);
    // What the database held before this run, for the check of its doc_count at the end.
    summary_.docCountBefore = server_.DocumentCount(frontEnd_.UrlText(), kDBName);
    Run(frontEnd_.UrlText(), kDBName, bulkCount_, tableList);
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
        frontEnd_.ShowMessage("Canceled");
        break;
      default:
        outcome.end = StartEnd::Closing;
        break;
    }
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

void Converter::UpdateTableSeconds() {
  if (summary_.tables.empty()) return;
  summary_.tables.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - tableOpened_).count();
}

void Converter::FinishSummary(StartEnd aEnd) {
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
    outcome.statusCode = server_.TestConnection(frontEnd_.UrlText());
    if (outcome.statusCode == 200) {
      outcome.end = TestEnd::Success;
      frontEnd_.ShowMessage("Connection successful!");
    } else if (outcome.statusCode >= 300) {
      outcome.end = TestEnd::ProtocolError;
    } else {
      outcome.end = TestEnd::OtherStatus;
    }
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
  } catch (const std::exception& e) {
    const bool reached = MayHaveReached(e);
    if (reached) table.posted += static_cast<int64_t>(aJSonList.size());
    throw std::runtime_error(
        StoppedAtBatch(e.what(), batch, table.table, firstRecord, tableRecords_, reached));
  }
  CountOutcome(summary_.tables.size() - 1, batch, firstRecord, outcome);
  aJSonList.clear();
  batchCount_ = 0;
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
      CountOutcome(place.table, place.batch, place.firstRecord, answer.outcome);
      continue;
    }
    try {
      std::rethrow_exception(answer.error);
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
      tableOpened_ = std::chrono::steady_clock::now();
      tablesOpened_.push_back(tableOpened_);
      // Whatever ends the table (its end, a cancel, an error), its time is what it took so far.
      struct TableTime {
        Converter& self;
        ~TableTime() { self.UpdateTableSeconds(); }
      } tableTime{*this};
      OpenNextTable(aTableList[i]);
      ShowTableStatus();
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
          if (poster) {
            SubmitBatch(*poster, jsonList);
          } else {
            PostBatch(aUrl, aDBName, jsonList);
          }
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
