// What a conversion run achieved, table by table: records read, documents posted to the server,
// of them accepted (stored) and refused, and the seconds taken; the totals; whether the
// database's doc_count confirmed the accepted documents; and how the run ended.
//
// The run fills it (Converter::Summary) and hands it to the front end at the end of every Start.
// Lines() is the text that every front end shows; SummaryJson() the same for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter/damaged_tables.h"
#include "app/converter/refused_documents.h"

namespace converter {

enum class RunOutcome { Success, Failed, Cancelled };

// "success", "failed", "cancelled".
std::string_view OutcomeName(RunOutcome aOutcome);

// How far a run got with a chosen table.
enum class TableStatus {
  Converted,     // every record read, every batch answered
  Incomplete,    // the run ended inside the table, or a batch of it got no answer
  NotConverted,  // the run never reached the table
  Damaged,       // the table failed while it was read and was skipped (--on-damaged skip)
  Salvaged,      // the table failed and its sound records were converted (--on-damaged salvage)
};

// "converted", "incomplete", "not converted", "damaged", "salvaged".
std::string_view TableStatusName(TableStatus aStatus);

struct TableSummary {
  std::string table;
  int64_t records = 0;   // records gone through: read, or passed over as stored before
  int64_t posted = 0;    // documents sent in bulk requests
  int64_t accepted = 0;  // of them, stored now (the server's answer said so)
  int64_t refused = 0;   // of them, not stored (refused one by one or with the whole request)
  double seconds = 0;
  TableStatus status = TableStatus::Converted;
  // Records whose documents the database held already, with the same content (stored by an
  // earlier run, an interrupted one, or an attempt of a batch sent again), not stored twice;
  // postedStored of them were posted and answered as conflicts.
  int64_t alreadyStored = 0;
  int64_t postedStored = 0;
  // Posted documents whose fate no answer told: the request got no answer or status 500 and
  // above. The server may or may not have stored them.
  int64_t Unconfirmed() const { return posted - accepted - refused - postedStored; }
  // Why reading the table failed, and what salvage made of it (status Damaged or Salvaged).
  std::optional<TableDamage> damage{};
};

struct RunSummary {
  // Every chosen table in reading order: those the run opened, then those it never reached.
  std::vector<TableSummary> tables;
  TableSummary total;                // the sums; seconds: the whole reading and posting
  bool completed = false;            // every chosen table was read and all of it posted
  // The database's doc_count after it was created (before any post) and in the final
  // information; absent when it could not be read.
  std::optional<int64_t> docCountBefore;
  std::optional<int64_t> docCountAfter;
  RunOutcome outcome = RunOutcome::Failed;
  RefusedDocuments refused;  // details of the refused documents
  bool resumed = false;      // the run finished a conversion an earlier run had begun
  int64_t retries = 0;       // batches sent again after a failure
  // Documents that the earlier runs of this conversion had refused (their reports listed them).
  int64_t refusedEarlier = 0;
  // Why the run's record could not be stored in the database; empty when it was.
  std::string recordProblem;

  // The check made at the end of a completed run: doc_count grew by the accepted documents.
  bool DocCountChecked() const;

  // One line per table and the totals, in aligned columns under a heading line
  // ("Table  Records  Posted  Accepted  Already stored  Refused  Seconds", and "Status" when
  // some table was not converted; a table never reached shows "-" for its numbers); a line for
  // unconfirmed documents when there are any, for retries, and for documents refused by earlier
  // runs; "Damaged: " and the lines of each damaged table
  // (DamageLines); the doc_count check ("doc_count: ...");
  // "Outcome: <name>".
  std::vector<std::string> Lines() const;
};

// {"tables": [{"table", "status", "records", "posted", "accepted", "already_stored", "refused",
//  "seconds", and for a damaged table "damage": {"code", "error", "salvaged", "records_salvaged",
//  "records_lost" (a number or "unknown"), "damaged_blocks": [...], "blob_fields_emptied"}}, ...],
//  "total": {"records", "posted", "accepted", "already_stored", "refused",
//  "seconds"}, "resumed": true|false, "retries": N, "refused_earlier": N,
//  "run_record_stored": true|false,
//  "doc_count_checked": true|false, "outcome": "success"|"failed"|"cancelled"}
std::string SummaryJson(const RunSummary& aSummary);

}  // namespace converter
