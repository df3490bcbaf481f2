// What a verification found, table by table: records, matched, missing (in the folder, not in the
// database), different (stored under the record's "_id" with other content), with the first
// ids of the missing and different ones and, for the different ones, the first member that
// differs with both values; at the end the documents of the database that no verified record
// accounts for (extra). Lines() is the text every front end shows; VerifyJson() the same for
// scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter/damaged_tables.h"

namespace converter {

// How a verification ended: everything matched and nothing is extra; differences were found;
// it could not be done (the folder or the server failed); the user stopped it.
enum class VerifyOutcome { Match, Differences, Failed, Cancelled };

// "match", "differences", "failed", "cancelled".
std::string_view VerifyOutcomeName(VerifyOutcome aOutcome);

struct VerifiedDifference {
  std::string id;
  std::string member;
  std::string folder;    // the value the record gives (JSON text; empty: no such member)
  std::string database;  // the value the database holds (JSON text; empty: no such member)
};

struct VerifiedTable {
  std::string table;
  int64_t records = 0;
  int64_t matched = 0;
  int64_t missing = 0;
  int64_t different = 0;
  int64_t extra = 0;
  // The first missing records: their "_id" (tables with an "id" field) or "record N".
  std::vector<std::string> firstMissing;
  std::vector<VerifiedDifference> firstDifferent;
};

// A table that failed while it was read (with --on-damaged skip or salvage): skipped, it is not
// compared at all; salvaged, its salvaged records are.
struct DamagedTable {
  std::string table;
  TableDamage damage;
};

struct VerifyReport {
  std::vector<VerifiedTable> tables;
  std::vector<DamagedTable> damaged;
  VerifiedTable total;  // the sums
  int64_t extra = 0;
  std::vector<std::string> firstExtra;  // "_id (table)"
  int64_t storedDocuments = 0;          // documents of the database read
  VerifyOutcome outcome = VerifyOutcome::Failed;
  std::string error;  // why it failed

  // The table of counts in aligned columns ("Table  Records  Matched  Missing  Different
  // Extra"), the totals, the first missing and different records of each table, the extra
  // documents, the damaged tables (DamageLines), the error when it failed, and
  // "Outcome: <name>".
  std::vector<std::string> Lines() const;
};

// {"tables": [{"table", "records", "matched", "missing", "different", "extra", "missing_ids":
//  [...], "differences": [{"id", "member", "folder", "database"}]}, ...], "total": {...},
//  "extra": N, "extra_ids": [...], "stored_documents": N, "damaged": [{"table", and the
//  members of DamageJson}], "error": "...",
//  "outcome": "match"|"differences"|"failed"|"cancelled"}
std::string VerifyJson(const VerifyReport& aReport);

}  // namespace converter
