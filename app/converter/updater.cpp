/*
 * Carries out an update: it compares the chosen tables with the database, then writes the
 * differences and reports on them. Run plans everything first, then takes one table at a time and
 * hands its documents to Writes, which batches them by kind, uploads them, reads them back and
 * counts the results. Both work on one report and one ledger writer, which has to be stored before
 * the run's record names its chunks. The record is begun before the first document is written and
 * completed only when all writes are confirmed. A dry run follows the same path through the tables
 * but sends no document and leaves record and ledger alone. Exceptions end in the report's outcome
 * and do not leave Run.
 */
#include "app/converter/updater.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/converter/converter.h"
#include "app/converter/document_ids.h"
#include "app/converter/document_ledger.h"
#include "app/converter/document_match.h"
#include "app/converter/json_encoding.h"
#include "app/converter/refused_documents.h"
#include "app/converter/rest_client.h"
#include "app/converter/run_progress.h"
#include "app/converter/update_comparison.h"

namespace converter {
namespace {

// What each kind of write is, for the counts and the listed refusals.
enum class WriteKind { Add, Update, Delete };

// The record's document with the revision it writes over: the revision becomes its first member
// after "{", so that the rest of the text is exactly what a conversion posts.
std::string WithRevision(const std::string& aDocument, const std::string& aRev) {
  // dump() adds the quotes and any escapes the revision needs. With revision 2-ab, {"x":1} becomes
  // {"_rev":"2-ab","x":1}.
  const std::string member = "\"_rev\":" + nlohmann::json(aRev).dump();
  if (aDocument.size() < 2 || aDocument.front() != '{') return aDocument;
  // True when the first character after "{" that is not white space is also the last of the text,
  // as in "{ }". No comma may follow the member then, or the result would not be JSON.
  const bool empty = aDocument.find_first_not_of(" \t\r\n", 1) == aDocument.size() - 1;
  return "{" + member + (empty ? "" : ",") + aDocument.substr(1);
}

std::string Deletion(const StoredRevision& aDocument) {
  return nlohmann::json{{"_id", aDocument.id}, {"_rev", aDocument.rev}, {"_deleted", true}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ConflictReason(WriteKind aKind) {
  return aKind == WriteKind::Add
             ? "the database holds a document with this id already (409 conflict)"
             : "the document changed on the server since it was read (409 conflict); it was "
               "not overwritten";
}

const char* KindName(WriteKind aKind) {
  switch (aKind) {
    case WriteKind::Add: return "add";
    case WriteKind::Update: return "update";
    case WriteKind::Delete: break;
  }
  return "delete";
}

}  // namespace

// The writes of the update, collected into batches of one kind and sent with the batch upload
// of a conversion; each batch is read back once answered. In a dry run nothing is sent.
class Updater::Writes {
public:
  // aInputs and aReport are kept as references and aLedger as a plain pointer, so all three must
  // outlive this object. aLedger is null in a dry run.
  Writes(CouchClient& aServer, const UpdateInputs& aInputs, UpdateReport& aReport, LedgerWriter* aLedger,
         RetryPolicy aRetry)
      : server_(aServer), inputs_(aInputs), report_(aReport), ledger_(aLedger), retry_(std::move(aRetry)) {}

  // Must come before the first Add of a table, because the counts go straight into aTable. Finish
  // has to follow before aTable goes away or another table begins, else the waiting documents
  // would be counted for the wrong one.
  void Begin(UpdatedTable& aTable) { table_ = &aTable; }
  // A document to write; aContent its ledger content digest (adds and updates).
  void Add(WriteKind aKind, std::string aDocument, std::string aId, uint64_t aContent) {
    // The write is counted as if it had succeeded, so the totals of a dry run are those of the
    // plan.
    if (inputs_.dryRun) {
      report_.planned.push_back(std::string(KindName(aKind)) + " " + aId);
      ++Count(aKind);
      return;
    }
    Batch& batch = batches_[static_cast<int>(aKind)];
    batch.documents.push_back(std::move(aDocument));
    batch.ids.push_back(std::move(aId));
    batch.contents.push_back(aContent);
    if (static_cast<int32_t>(batch.documents.size()) >= inputs_.batchSize) Send(aKind);
  }
  // Sends what is left in the batches, which hold fewer documents than the batch size. Send passes
  // over the empty ones.
  void Finish() {
    for (WriteKind kind : {WriteKind::Add, WriteKind::Update, WriteKind::Delete}) Send(kind);
  }

private:
  // The three vectors run in parallel: place i of each is about the same document.
  struct Batch {
    std::vector<std::string> documents;
    std::vector<std::string> ids;  // as the server gives them
    std::vector<uint64_t> contents;
  };

  // Gives a reference into the current table, so that callers add to the right counter directly.
  int64_t& Count(WriteKind aKind) {
    switch (aKind) {
      case WriteKind::Add: return table_->added;
      case WriteKind::Update: return table_->updated;
      case WriteKind::Delete: break;
    }
    return table_->deleted;
  }
  void ListRefusal(std::string aId, std::string aReason) {
    // Only the list is capped; the number of refusals is kept in the table's count.
    if (report_.refusedWrites.size() < kListedRefusals)
      report_.refusedWrites.push_back(RefusedWrite{std::move(aId), std::move(aReason)});
  }
  void ListCheckFailure(const std::string& aId, const std::string& aWhat) {
    ++report_.checkFailures;
    if (report_.checkProblems.size() < kListedRefusals) report_.checkProblems.push_back(aId + ": " + aWhat);
  }

  // Uploads one batch and settles it completely: refusals first, then counts, ledger entries and
  // the reading back. The ids decide what became of each document, so they must be spelled as the
  // server spells them.
  void Send(WriteKind aKind) {
    Batch batch = std::move(batches_[static_cast<int>(aKind)]);
    // A moved-from vector has no promised content, so the slot is reset before it collects again.
    batches_[static_cast<int>(aKind)] = Batch{};
    if (batch.documents.empty()) return;
    BulkOutcome outcome = UploadBatch(server_, inputs_.verify.url, Converter::kDBName, batch.documents, retry_);
    // A refusal of the whole request is either lasting, and the exception ends the run, or listed
    // as one entry for the batch, after which the run goes on. In the second case the loop below
    // skips all of the batch's documents.
    if (outcome.refusedStatus != 0) {
      if (RefusalLasts(outcome.refusedStatus)) {
        throw std::runtime_error("The server refused to store the update's documents: " +
                                 ProtocolErrorMessage(outcome.refusedStatus, outcome.refusedStatusText));
      }
      ListRefusal("(a batch of " + std::to_string(batch.documents.size()) + " documents)",
                  ProtocolErrorMessage(outcome.refusedStatus, outcome.refusedStatusText));
    }
    // Which documents the server refused, and why; a deletion refused as a conflict whose
    // document is gone after all was made (by an earlier attempt of the same batch).
    std::unordered_set<std::string> refused;
    // Conflicting deletions are set aside, since the conflict alone does not tell whether the
    // document still exists.
    std::vector<std::string> conflicted;
    for (const RefusedDocument& document : outcome.details.Documents()) {
      if (aKind == WriteKind::Delete && document.error == "conflict") {
        conflicted.push_back(document.id);
        continue;
      }
      refused.insert(document.id);
      ListRefusal(document.id, document.error == "conflict" ? ConflictReason(aKind)
                                                            : document.error + ": " + document.reason);
    }
    // The doubtful deletions are taken out of the count here and those still stored are put back
    // below. With 3 refused, 2 of them conflicts and one of these gone, the count goes from 3 to 1
    // and ends at 2.
    int64_t refusedCount = outcome.refused - static_cast<int64_t>(conflicted.size());
    if (!conflicted.empty()) {
      const std::vector<std::optional<std::string>> stored =
          server_.StoredDocuments(inputs_.verify.url, Converter::kDBName, conflicted);
      for (std::size_t i = 0; i < conflicted.size(); ++i) {
        // An empty answer means the document is gone, so its deletion counts as made. An id
        // without an answer stays refused.
        if (i < stored.size() && !stored[i]) continue;
        ++refusedCount;
        refused.insert(conflicted[i]);
        ListRefusal(conflicted[i], ConflictReason(aKind));
      }
    }
    table_->refused += refusedCount;
    // Whatever was not refused counts as made: a batch of 10 with 2 refusals adds 8.
    Count(aKind) += static_cast<int64_t>(batch.documents.size()) - refusedCount;

    // The ledger learns the new revisions; then what was written is read back.
    std::unordered_map<std::string, std::string> revisions;
    for (const IdRevision& stored : outcome.storedRevisions) revisions[stored.id] = stored.rev;
    std::vector<std::string> written;
    // Maps a place in written back to its place in the batch, as refused documents leave gaps. If
    // the second of three was refused, written has two ids and places holds 0 and 2.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < batch.documents.size(); ++i) {
      if (outcome.refusedStatus != 0 || refused.count(batch.ids[i])) continue;
      const auto revision = revisions.find(batch.ids[i]);
      // An entry ties a content to a revision, so a deletion gets none, nor does a document whose
      // new revision was not returned. Such a document is still read back.
      if (aKind != WriteKind::Delete && ledger_ && revision != revisions.end()) {
        ledger_->Add(table_->table,
                     LedgerEntry{LedgerStoredIdDigest(batch.ids[i]), LedgerRevisionDigest(revision->second),
                                 batch.contents[i]});
      }
      written.push_back(batch.ids[i]);
      places.push_back(i);
    }
    if (written.empty()) return;
    // The answers are matched to the ids by position; a short answer counts as the document not
    // being there.
    const std::vector<std::optional<std::string>> stored =
        server_.StoredDocuments(inputs_.verify.url, Converter::kDBName, written);
    report_.checkedDocuments += static_cast<int64_t>(written.size());
    for (std::size_t k = 0; k < written.size(); ++k) {
      const bool held = k < stored.size() && stored[k].has_value();
      if (aKind == WriteKind::Delete) {
        if (held) ListCheckFailure(written[k], "still in the database after its deletion");
      } else if (!held) {
        ListCheckFailure(written[k], "not in the database after it was written");
      } else if (!SameDocument(batch.documents[places[k]], *stored[k])) {
        ListCheckFailure(written[k], "the database holds other content than was written");
      }
    }
  }

  CouchClient& server_;
  const UpdateInputs& inputs_;
  UpdateReport& report_;
  LedgerWriter* ledger_;
  RetryPolicy retry_;
  UpdatedTable* table_ = nullptr;
  Batch batches_[3];
};

Updater::Updater(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
                 VerifyProgress& aProgress)
    : database_(aDatabase), table_(aTable), server_(aServer), progress_(aProgress) {}

// Runs the whole update and returns its report, also after an error or a stop. The phases depend
// on their order: fingerprints, earlier record and ledger, comparison, beginning of the record,
// writes table by table, then the new ledger and the end of the record.
UpdateReport Updater::Run(const UpdateInputs& aInputs) {
  UpdateReport report;
  report.dryRun = aInputs.dryRun;
  const std::string& url = aInputs.verify.url;
  server_.SetAuth(aInputs.verify.username, aInputs.verify.password);
  server_.SetCaFile(aInputs.verify.caFile);
  server_.SetAbortCheck(stop_);
  // Declared outside the try block so that the cleanup after the handlers can still reach the
  // chunks.
  std::unique_ptr<LedgerWriter> ledger;
  bool ledgerRecorded = false;
  try {
    // The folder as it is now, each table opened before the server is asked.
    RunRecord current;
    current.identity = NewConversionIdentity();
    current.started = UtcTimestampNow();
    current.settings = CurrentDocumentSettings(aInputs.batchSize);
    current.updated = true;
    database_.SetActive(true);
    // A table that cannot be opened ends the run here, before any request. The fingerprints go
    // into the record in the order of aInputs.verify.tables.
    for (const std::string& name : aInputs.verify.tables) {
      table_.Close();
      table_.SetTableName(name);
      table_.Open();
      current.tables.push_back(RecordedTable{name, table_.Fingerprint(), 0, 0});
    }
    table_.Close();

    // The ledger of the documents earlier runs stored holds for documents of the same shape.
    RunProgress record(server_, url, Converter::kDBName);
    const std::optional<RunRecord> earlier = record.Read();
    Ledger known;
    // With another document shape the old digests would describe texts this run does not produce,
    // so known stays empty and the comparison gets no help from it.
    if (earlier && SameDocumentShape(earlier->settings, current.settings))
      known = Ledger::Read(server_, url, Converter::kDBName, earlier->ledger);
    UpdateComparison comparison(database_, table_, server_, progress_, stop_);
    const std::vector<PlannedTable> plans = comparison.Compare(aInputs.verify, &known);
    report.readWhole = comparison.ReadWhole();
    report.documentsRead = comparison.DocumentsRead();
    // Last point at which a stop leaves the database untouched.
    if (Stopped()) throw RequestAborted("stopped", false);

    if (!aInputs.dryRun) {
      // Before the first write the record says that an update is under way.
      if (earlier) {
        // CouchDB accepts a new version of a document only with its current revision, so the
        // earlier record's is taken over. Its ledger is carried along too, so the old chunks stay
        // named until SetLedger replaces them.
        current.revision = earlier->revision;
        current.ledger = earlier->ledger;
      }
      record.Begin(current);
      // The new ledger replaces the old one: it keeps what the old one knows of the tables not
      // updated, and takes the rest from this update.
      ledger = std::make_unique<LedgerWriter>(server_, url, Converter::kDBName);
      const std::set<std::string> updated(aInputs.verify.tables.begin(), aInputs.verify.tables.end());
      known.ForEach([&](const std::string& aTable, const LedgerEntry& aEntry) {
        // Entries of the tables being updated are left out: the comparison's kept entries and the
        // writes supply them afresh, and the old ones may name revisions that are about to be
        // replaced.
        if (!updated.count(aTable)) ledger->Add(aTable, aEntry);
      });
    }
    RetryPolicy retry;
    retry.retryFor = aInputs.retryFor;
    retry.stop = stop_;
    Writes writes(server_, aInputs, report, ledger.get(), retry);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const PlannedTable& plan = plans[i];
      const auto began = std::chrono::steady_clock::now();
      UpdatedTable table;
      table.table = plan.name;
      table.records = plan.records;
      table.unchanged = plan.unchanged;
      writes.Begin(table);
      // Unchanged documents are not written, so their entries must be handed over here or the new
      // ledger would lack them.
      if (ledger)
        for (const LedgerEntry& entry : plan.kept) ledger->Add(plan.name, entry);
      const int64_t count = static_cast<int64_t>(plan.add.size() + plan.update.size() + plan.remove.size());
      progress_.Step(static_cast<int>(i) + 1, static_cast<int>(plans.size()), plan.name, count);

      // One pass over the table for the records whose documents are written; each must be the
      // record the comparison found there.
      auto nextAdd = plan.add.begin();
      auto nextUpdate = plan.update.begin();
      // The pass can stop at the highest record needed: adds 3 and 8 with update 5 give 8. Zero
      // means that nothing is added or updated, and the table is not opened at all.
      const uint32_t last = std::max(plan.add.empty() ? 0u : plan.add.back().record,
                                     plan.update.empty() ? 0u : plan.update.back().record);
      int64_t done = 0;
      if (last > 0) {
        const auto changed = [&plan](uint32_t aRecord) {
          return std::runtime_error("The table " + plan.name + " changed while it was being updated (record " +
                                    std::to_string(aRecord) + "); run the update again");
        };
        table_.Close();
        table_.SetTableName(plan.name);
        table_.Open();
        table_.First();
        // Numbers start at 1, as in the plan. The step to the next record stands in the loop head
        // so that the continue below cannot skip it.
        for (uint32_t number = 1; number <= last && !table_.Eof(); ++number, table_.Next()) {
          const bool adding = nextAdd != plan.add.end() && nextAdd->record == number;
          const bool updating = nextUpdate != plan.update.end() && nextUpdate->record == number;
          if (!adding && !updating) continue;
          if (Stopped()) throw RequestAborted("stopped", false);
          const std::string document = RecordToJson(table_);
          const uint64_t content = LedgerContentDigest(document, false);
          if (adding) {
            // The digest was planned from the same record; another one means that the table has
            // been edited or reordered since, and the planned number no longer points at the right
            // record.
            if (content != nextAdd->content) throw changed(number);
            ++nextAdd;
            if (plan.byId) {
              writes.Add(WriteKind::Add, document, DocumentIdOf(document), content);
            } else {
              // A table without an "id" field gets an id made from this run's identity, the table
              // name and the record number. The document is built again to include it, while the
              // digest remains that of the text without it.
              const std::string id = ClientDocumentId(current.identity, plan.name, number);
              writes.Add(WriteKind::Add, RecordToJson(table_, id), id, content);
            }
          }
          if (updating) {
            // An update is checked by its id alone, so the document takes the content the record
            // has at this moment. The digest given to the ledger is computed from that same text.
            if (LedgerIdDigest(EncodedDocumentId(document)) != LedgerStoredIdDigest(nextUpdate->id))
              throw changed(number);
            writes.Add(WriteKind::Update, WithRevision(document, nextUpdate->rev), nextUpdate->id, content);
            ++nextUpdate;
          }
          if (++done % Verifier::kProgressStep == 0) progress_.Done(done);
        }
        table_.Close();
        // Planned records left over mean that the table ended early, for instance when record 8
        // was planned and only 6 are there now.
        if (nextAdd != plan.add.end() || nextUpdate != plan.update.end()) throw changed(last);
      }
      // Deletions need only the id and revision from the plan, not the table. Their digest is 0
      // because Send enters no deletion in the ledger.
      for (const StoredRevision& document : plan.remove) {
        if (Stopped()) throw RequestAborted("stopped", false);
        writes.Add(WriteKind::Delete, Deletion(document), document.id, 0);
        if (++done % Verifier::kProgressStep == 0) progress_.Done(done);
      }
      // The last partial batches must be sent before the time and the totals are taken, as Send is
      // what raises the table's counts.
      writes.Finish();
      progress_.Done(count);
      table.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      report.total.records += table.records;
      report.total.unchanged += table.unchanged;
      report.total.added += table.added;
      report.total.updated += table.updated;
      report.total.deleted += table.deleted;
      report.total.refused += table.refused;
      report.total.seconds += table.seconds;
      // Moved only after its numbers are in the totals. A table is listed once it is finished, so
      // a run ended by an exception shows the tables before that point.
      report.tables.push_back(std::move(table));
    }

    if (aInputs.dryRun) {
      report.outcome = UpdateOutcome::Planned;
    } else {
      // Set only after every table went through, so Matches() cannot be true for a run that broke
      // off.
      report.checked = true;
      // The chunks have to be stored before the record below names them.
      ledger->Flush();
      // The new ledger names every document the chosen tables now have; when a chunk of it
      // could not be stored, the old chunks still hold for what they name.
      std::vector<LedgerChunk> chunks = ledger->Chunks();
      if (ledger->Short() && earlier) chunks.insert(chunks.begin(), earlier->ledger.begin(), earlier->ledger.end());
      record.SetLedger(chunks);
      for (std::size_t i = 0; i < plans.size(); ++i) record.Confirm(i, plans[i].records, 0);
      // Only a run without refusals or check failures is marked complete; otherwise the record is
      // stored as it stands.
      if (report.Matches()) {
        record.Complete();
      } else {
        record.StoreLastTime();
      }
      // From here the record names the new chunks, so the cleanup below must leave them alone even
      // if deleting the old ones throws.
      ledgerRecorded = true;
      // The old chunks go last: an interruption before this leaves surplus chunks, never a record
      // that names deleted ones. They are kept when the new ledger is short, because the record
      // still lists them.
      if (!ledger->Short() && earlier) DeleteLedgerChunks(server_, url, Converter::kDBName, earlier->ledger);
      report.outcome = report.Matches() ? UpdateOutcome::Success : UpdateOutcome::Failed;
    }
  } catch (const RequestAborted&) {
    report.outcome = UpdateOutcome::Cancelled;
  } catch (const std::exception& e) {
    // A request cut off by the user's stop may surface as another exception, so the stop is asked
    // again before the run is called failed. A cancelled run carries no error text.
    report.outcome = Stopped() ? UpdateOutcome::Cancelled : UpdateOutcome::Failed;
    if (report.outcome == UpdateOutcome::Failed) report.error = e.what();
  } catch (...) {
    report.outcome = UpdateOutcome::Failed;
    report.error = "Unknown error";
  }
  // Chunks of an update that did not finish are named by no record.
  if (ledger && !ledgerRecorded && report.outcome != UpdateOutcome::Cancelled) {
    // Errors are swallowed here so that the report keeps the reason the update itself failed.
    try {
      DeleteLedgerChunks(server_, url, Converter::kDBName, ledger->Chunks());
    } catch (...) {
    }
  }
  // The table may still be open after an exception. Closing it may throw as well, and that must
  // not cost the caller the report.
  try {
    table_.Close();
  } catch (...) {
  }
  return report;
}

}  // namespace converter
