#include "app/converter/converter.h"

#include <exception>
#include <thread>

#include "app/converter/json_encoding.h"

namespace converter {

Converter::Converter(RecordDatabase& aDatabase, RecordTable& aTable, DocumentServer& aServer,
                     FrontEnd& aFrontEnd)
    : database_(aDatabase), table_(aTable), server_(aServer), frontEnd_(aFrontEnd) {}

void Converter::SetAuth() { server_.SetAuth(frontEnd_.UsernameText(), frontEnd_.PasswordText()); }

StartOutcome Converter::btStartClick() {
  StartOutcome outcome;
  refused_.Clear();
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
    Run(frontEnd_.UrlText(), kDBName, kBulkCount, tableList);
    switch (cancelFlag_.load()) {
      case kRunNormally: {
        const std::vector<std::string> lines = server_.InfoDatabase(frontEnd_.UrlText(), kDBName);
        outcome.end = StartEnd::Completed;
        frontEnd_.ShowDatabaseInfo(lines, refused_);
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
  outcome.refused = refused_.Count();
  if (!refused_.Empty() &&
      (outcome.end == StartEnd::Failed || outcome.end == StartEnd::Canceled)) {
    frontEnd_.ShowRefusedDocuments(refused_);
  }
  return outcome;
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
  const BulkOutcome outcome = server_.Save2CouchDb(aUrl, aDBName, aJSonList);
  if (!outcome.refusedStatusLine.empty()) {
    refused_.AddBatch(RefusedBatch{table_.TableName(), outcome.posted, outcome.refusedStatusLine});
  } else {
    refused_.Merge(outcome.details);
  }
  aJSonList.clear();
  batchCount_ = 0;
}

void Converter::Run(const std::string& aUrl, const std::string& aDBName, int32_t aBulkCount,
                    const std::vector<std::string>& aTableList) {
  std::vector<std::string> jsonList;
  PrepareRun(aTableList.size());
  for (std::size_t i = 0; i < aTableList.size() && cancelFlag_ == kRunNormally; ++i) {
    tableRecords_ = 0;
    OpenNextTable(aTableList[i]);
    ShowTableStatus();
    while (!table_.Eof() && cancelFlag_ == kRunNormally) {
      jsonList.push_back(RecordToJson(table_));
      table_.Next();
      ++totalRecords_;
      ++tableRecords_;
      ++batchCount_;
      if (batchCount_ == aBulkCount || table_.Eof()) {
        ShowBatchProgress();
        // A cancel noticed here keeps the batch in hand unposted; the loop then ends.
        if (cancelFlag_ > kRunNormally) continue;
        PostBatch(aUrl, aDBName, jsonList);
      }
    }
  }
}

}  // namespace converter
