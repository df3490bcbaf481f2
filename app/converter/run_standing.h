// Where a run stands, gathered from the progress calls a front end receives (front_end.h): the
// current table and tables begun of all, records done of the current table and of the whole
// run, and the run's record total when the converter gave it before the run.
//
// A table without records shows its bar full (a second maximum of 10 after a first of 0); that
// counts as no records. The table bar steps before the new table's name arrives with the next
// status text of panel 0 ("... in progress: NAME"); until then NamePending() is true.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/converter/front_end.h"

namespace converter {

class RunStanding {
public:
  // A new run: nothing done, no total known.
  void Reset() { *this = RunStanding(); }

  // The front end's calls, handed on.
  void SetRecordTotal(int64_t aRecords) { recordsTotal_ = aRecords; }
  void SetBarMaximum(ProgressBar aBar, int aMaximum);
  void SetBarPosition(ProgressBar aBar, int aPosition);
  void SetStatusText(int aPanel, const std::string& aText);

  // For runs outside the converter (export): table aNumber of aTotal, named aName, holding
  // aRecords records, is begun; then aDone records of it are done.
  void StartTable(int aNumber, int aTotal, const std::string& aName, int aRecords);
  void SetTableDone(int aDone);

  int TablesDone() const { return tablesDone_; }  // tables begun, the current one included
  int TablesTotal() const { return tablesTotal_; }
  const std::string& TableName() const { return tableName_; }
  bool NamePending() const { return namePending_; }
  int TableRecordsDone() const { return recordsDone_; }
  int TableRecords() const { return recordsMax_; }
  // Records done in the whole run: the tables before the current one and the current one's.
  int64_t RecordsDone() const { return earlierRecords_ + recordsDone_; }
  // Records of all chosen tables; nothing when not known (a front end that was not told).
  std::optional<int64_t> RecordsTotal() const { return recordsTotal_; }

private:
  int tablesDone_ = 0;
  int tablesTotal_ = 0;
  int recordsMax_ = 0;
  int recordsDone_ = 0;
  int64_t earlierRecords_ = 0;
  std::optional<int64_t> recordsTotal_;
  int recordMaximaSinceReset_ = 0;
  bool emptyTable_ = false;
  bool namePending_ = false;
  std::string tableName_;
};

}  // namespace converter
