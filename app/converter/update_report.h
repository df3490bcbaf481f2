// What an update of a converted database did, table by table: its records, those whose document
// was stored already (unchanged), and the documents added, updated, deleted and refused, with
// the seconds each table took; then the refused documents with their reasons, the check of what
// was written that followed, and the outcome. A dry run lists the writes it
// would have made instead. Lines() is the text every front end shows; UpdateJson() the same for
// scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace converter {

// How an update ended: the database now matches the folder; it does not (a write was refused,
// or the check found differences); it could not be done; the user stopped it. A dry run that
// read everything ends Planned.
enum class UpdateOutcome { Success, Failed, Cancelled, Planned };

// "success", "failed", "cancelled", "planned".
std::string_view UpdateOutcomeName(UpdateOutcome aOutcome);

struct UpdatedTable {
  std::string table;
  int64_t records = 0;
  int64_t unchanged = 0;
  int64_t added = 0;
  int64_t updated = 0;
  int64_t deleted = 0;
  int64_t refused = 0;
  double seconds = 0;
};

// A write that the server refused: the document, and why ("changed on the server since it was
// read" for a conflict).
struct RefusedWrite {
  std::string id;
  std::string reason;
};

struct UpdateReport {
  bool dryRun = false;
  std::vector<UpdatedTable> tables;
  UpdatedTable total;  // the sums
  std::vector<RefusedWrite> refusedWrites;  // the first ones
  // A dry run's writes, one a line: "add Orders-17", "update Orders-3", "delete Orders-9".
  std::vector<std::string> planned;
  // How the database was read: through the ledger of stored documents (ids and revisions, the
  // documents it did not know read whole), or every document whole.
  bool readWhole = false;
  int64_t documentsRead = 0;  // documents read whole
  // The check after the writes: every document written read back (and every deleted one found
  // gone), with the first that were not as written.
  bool checked = false;
  int64_t checkedDocuments = 0;
  std::vector<std::string> checkProblems;
  int64_t checkFailures = 0;
  UpdateOutcome outcome = UpdateOutcome::Failed;
  std::string error;  // why it failed

  // The writes were all made and read back as written.
  bool Matches() const { return checked && total.refused == 0 && checkFailures == 0; }

  std::vector<std::string> Lines() const;
};

// {"dry_run": bool, "tables": [{"table", "records", "unchanged", "added", "updated", "deleted",
//  "refused", "seconds"}, ...], "total": {...}, "refused": [{"id", "reason"}], "planned": [...],
//  "read_whole": bool, "documents_read_whole": N, "check": {"documents", "failures", "first_failures": [...]} or null,
//  "matches": bool, "error": "...", "outcome": "..."}
std::string UpdateJson(const UpdateReport& aReport);

}  // namespace converter
