#include "app/converter/run_progress.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/converter/couch_client.h"
#include "app/converter/rest_client.h"

namespace converter {

RunProgress::RunProgress(DocumentServer& aServer, std::string aUrl, std::string aDBName)
    : server_(aServer), url_(std::move(aUrl)), dbName_(std::move(aDBName)) {}

std::optional<RunRecord> RunProgress::Read() {
  const ServerAnswer answer = server_.GetDocument(url_, dbName_, RunRecord::kDocumentId);
  if (answer.statusCode == 404) return std::nullopt;
  // A refusal (wrong credentials, no rights) says nothing about the record itself.
  if (answer.statusCode != 200)
    throw std::runtime_error("The run's record could not be read: " + DatabaseReadRefusal(answer, dbName_));
  std::optional<RunRecord> record = RunRecord::FromJson(answer.body);
  if (!record) {
    throw std::runtime_error("The database holds a record of an earlier run that cannot be read; "
                             "deleting the database starts anew");
  }
  return record;
}

void RunProgress::Begin(RunRecord aRecord) {
  record_ = std::move(aRecord);
  Store();
}

void RunProgress::Confirm(std::size_t aTable, int64_t aThrough, int64_t aRefused) {
  RecordedTable& table = record_.tables.at(aTable);
  table.confirmed = aThrough;
  table.refused += aRefused;
  changed_ = true;
}

void RunProgress::StoreWhenDue() {
  // A slow server is asked less often: the run spends at most about 2 % of its time on its record.
  const auto interval = std::max<std::chrono::steady_clock::duration>(kInterval, 50 * lastStoreTook_);
  if (!changed_ || std::chrono::steady_clock::now() - stored_ < interval) return;
  try {
    Store();
  } catch (const std::exception&) {
    // The next answered batch tries again; a later run asks the server what the record lacks.
    // (A run being stopped learns it from its own requests, not from its record's.)
  }
}

void RunProgress::Complete() {
  record_.complete = true;
  Store();
}

void RunProgress::StoreLastTime() {
  if (!changed_) return;
  try {
    Store();
  } catch (const std::exception&) {
  }
}

void RunProgress::Store() {
  stored_ = std::chrono::steady_clock::now();
  const ServerAnswer answer =
      server_.PutDocument(url_, dbName_, RunRecord::kDocumentId, record_.ToJson());
  lastStoreTook_ = std::chrono::steady_clock::now() - stored_;
  if (answer.statusCode != 201 && answer.statusCode != 200) {
    throw std::runtime_error("The server did not store the run's record: Response " +
                             std::to_string(answer.statusCode) + ": " + answer.statusText);
  }
  const nlohmann::json stored = nlohmann::json::parse(answer.body, nullptr, false);
  if (stored.is_object() && stored.contains("rev") && stored["rev"].is_string())
    record_.revision = stored["rev"].get<std::string>();
  changed_ = false;
}

}  // namespace converter
