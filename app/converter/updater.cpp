#include "app/converter/updater.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/converter/converter.h"
#include "app/converter/document_ids.h"
#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"
#include "app/converter/run_progress.h"
#include "app/converter/verify_tally.h"

namespace converter {
namespace {

// What each kind of write is, for the counts and the listed refusals.
enum class WriteKind { Add, Update, Delete };

// The record's document with the revision it writes over: the revision becomes its first member
// after "{", so that the rest of the text is exactly what a conversion posts.
std::string WithRevision(const std::string& aDocument, const std::string& aRev) {
  const std::string member = "\"_rev\":" + nlohmann::json(aRev).dump();
  if (aDocument.size() < 2 || aDocument.front() != '{') return aDocument;
  const bool empty = aDocument.find_first_not_of(" \t\r\n", 1) == aDocument.size() - 1;
  return "{" + member + (empty ? "" : ",") + aDocument.substr(1);
}

std::string Deletion(const StoredRevision& aDocument) {
  return nlohmann::json{{"_id", aDocument.id}, {"_rev", aDocument.rev}, {"_deleted", true}}.dump();
}

std::string ConflictReason(WriteKind aKind) {
  return aKind == WriteKind::Add
             ? "the database holds a document with this id already (409 conflict)"
             : "the document changed on the server since it was read (409 conflict); it was "
               "not overwritten";
}

// Sends one batch of writes of the kind aKind; the refused ones are counted into aTable and
// listed. Returns the documents stored.
int64_t SendBatch(CouchClient& aServer, const std::string& aUrl,
                  const std::vector<std::string>& aDocuments, WriteKind aKind,
                  UpdateReport& aReport, UpdatedTable& aTable) {
  const BulkOutcome outcome = aServer.Save2CouchDb(aUrl, Converter::kDBName, aDocuments);
  auto list = [&aReport](std::string aId, std::string aReason) {
    if (aReport.refusedWrites.size() < Updater::kListedRefusals)
      aReport.refusedWrites.push_back(RefusedWrite{std::move(aId), std::move(aReason)});
  };
  for (const std::string& id : outcome.conflicts) list(id, ConflictReason(aKind));
  if (outcome.refusedStatus != 0) {
    list("(a batch of " + std::to_string(aDocuments.size()) + " documents)",
         "Response " + std::to_string(outcome.refusedStatus) + ": " + outcome.refusedStatusText);
  }
  for (const RefusedDocument& document : outcome.details.Documents())
    list(document.id, document.error + ": " + document.reason);
  const int64_t refused = outcome.refused + static_cast<int64_t>(outcome.conflicts.size());
  aTable.refused += refused;
  return static_cast<int64_t>(aDocuments.size()) - refused;
}

}  // namespace

// The writes of one table waiting for their batch.
struct Updater::Writes {
  std::vector<std::string> add;
  std::vector<std::string> update;
};

Updater::Updater(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
                 VerifyProgress& aProgress)
    : database_(aDatabase), table_(aTable), server_(aServer), progress_(aProgress) {}

UpdateReport Updater::Run(const UpdateInputs& aInputs) {
  UpdateReport report;
  report.dryRun = aInputs.dryRun;
  server_.SetAbortCheck(stop_);
  Verifier verifier(database_, table_, server_, progress_);
  verifier.SetStopCheck(stop_);
  const bool wholeFolder = aInputs.verify.tables.size() == aInputs.verify.folderTables.size();
  VerifyTally tally(aInputs.verify.folderTables, wholeFolder);
  tally.KeepRevisions();
  std::unique_ptr<RunProgress> record;
  try {
    // The folder's fingerprint as the tables are now, each opened before the server is asked.
    RunRecord current;
    current.identity = NewConversionIdentity();
    current.started = UtcTimestampNow();
    current.settings = CurrentDocumentSettings(aInputs.batchSize);
    database_.SetActive(true);
    for (const std::string& name : aInputs.verify.tables) {
      table_.Close();
      table_.SetTableName(name);
      table_.Open();
      current.tables.push_back(RecordedTable{name, table_.Fingerprint(), 0, 0});
    }
    table_.Close();

    verifier.Compare(aInputs.verify, tally);
    if (Stopped()) throw RequestAborted("stopped");
    if (!aInputs.dryRun) {
      record = std::make_unique<RunProgress>(server_, aInputs.verify.url, Converter::kDBName);
      if (const std::optional<RunRecord> earlier = record->Read()) current.revision = earlier->revision;
      record->Begin(current);
    }

    for (std::size_t i = 0; i < tally.Tables().size(); ++i) {
      const TableTally& compared = tally.Tables()[i];
      const auto began = std::chrono::steady_clock::now();
      UpdatedTable table;
      table.table = compared.name;
      table.records = compared.records;
      table.unchanged = compared.matched;
      std::vector<uint32_t> add = tally.MissingRecords(i);
      std::vector<StoredRevision> update = compared.toUpdate;
      std::sort(update.begin(), update.end(),
                [](const StoredRevision& a, const StoredRevision& b) { return a.record < b.record; });

      // One pass over the table for the records whose documents are written.
      Writes writes;
      auto nextAdd = add.begin();
      auto nextUpdate = update.begin();
      const uint32_t last = std::max(add.empty() ? 0u : add.back(),
                                     update.empty() ? 0u : update.back().record);
      auto flush = [&](std::vector<std::string>& aBatch, WriteKind aKind, int64_t& aCount,
                       bool aAlways) {
        if (aBatch.empty() || (!aAlways && static_cast<int32_t>(aBatch.size()) < aInputs.batchSize)) return;
        if (aInputs.dryRun) {
          aCount += static_cast<int64_t>(aBatch.size());
        } else {
          aCount += SendBatch(server_, aInputs.verify.url, aBatch, aKind, report, table);
        }
        aBatch.clear();
      };
      if (last > 0) {
        table_.Close();
        table_.SetTableName(compared.name);
        table_.Open();
        table_.First();
        for (uint32_t number = 1; number <= last && !table_.Eof(); ++number, table_.Next()) {
          const bool adding = nextAdd != add.end() && *nextAdd == number;
          const bool updating = nextUpdate != update.end() && nextUpdate->record == number;
          if (!adding && !updating) continue;
          if (Stopped()) throw RequestAborted("stopped");
          if (adding) {
            ++nextAdd;
            std::string document =
                compared.byId ? RecordToJson(table_)
                              : RecordToJson(table_, ClientDocumentId(current.identity, compared.name, number));
            if (aInputs.dryRun) report.planned.push_back("add " + DocumentIdOf(document));
            writes.add.push_back(std::move(document));
            flush(writes.add, WriteKind::Add, table.added, false);
          }
          if (updating) {
            if (aInputs.dryRun) report.planned.push_back("update " + nextUpdate->id);
            writes.update.push_back(WithRevision(RecordToJson(table_), nextUpdate->rev));
            ++nextUpdate;
            flush(writes.update, WriteKind::Update, table.updated, false);
          }
        }
        table_.Close();
      }
      flush(writes.add, WriteKind::Add, table.added, true);
      flush(writes.update, WriteKind::Update, table.updated, true);
      std::vector<std::string> deletions;
      for (const StoredRevision& document : compared.toDelete) {
        if (Stopped()) throw RequestAborted("stopped");
        if (aInputs.dryRun) report.planned.push_back("delete " + document.id);
        deletions.push_back(Deletion(document));
        flush(deletions, WriteKind::Delete, table.deleted, false);
      }
      flush(deletions, WriteKind::Delete, table.deleted, true);
      table.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      report.total.records += table.records;
      report.total.unchanged += table.unchanged;
      report.total.added += table.added;
      report.total.updated += table.updated;
      report.total.deleted += table.deleted;
      report.total.refused += table.refused;
      report.total.seconds += table.seconds;
      report.tables.push_back(std::move(table));
    }

    if (aInputs.dryRun) {
      report.outcome = UpdateOutcome::Planned;
    } else {
      if (report.total.refused == 0) {
        // Every record of every chosen table is now stored: the record says so.
        for (std::size_t i = 0; i < tally.Tables().size(); ++i)
          record->Confirm(i, tally.Tables()[i].records, 0);
        record->Complete();
      }
      report.check = verifier.Run(aInputs.verify);
      report.checked = true;
      if (report.check.outcome == VerifyOutcome::Cancelled) {
        report.outcome = UpdateOutcome::Cancelled;
      } else {
        const bool matches = report.check.outcome == VerifyOutcome::Match;
        report.outcome = matches && report.total.refused == 0 ? UpdateOutcome::Success
                                                              : UpdateOutcome::Failed;
      }
    }
  } catch (const RequestAborted&) {
    report.outcome = UpdateOutcome::Cancelled;
  } catch (const std::exception& e) {
    report.outcome = Stopped() ? UpdateOutcome::Cancelled : UpdateOutcome::Failed;
    if (report.outcome == UpdateOutcome::Failed) report.error = e.what();
  } catch (...) {
    report.outcome = UpdateOutcome::Failed;
    report.error = "Unknown error";
  }
  try {
    table_.Close();
  } catch (...) {
  }
  return report;
}

}  // namespace converter
