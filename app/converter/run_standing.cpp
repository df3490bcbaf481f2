#include "app/converter/run_standing.h"

namespace converter {

void RunStanding::SetBarMaximum(ProgressBar aBar, int aMaximum) {
  if (aBar == ProgressBar::Tables) {
    tablesTotal_ = aMaximum;
    return;
  }
  ++recordMaximaSinceReset_;
  emptyTable_ = recordMaximaSinceReset_ == 2 && recordsMax_ == 0 && aMaximum == 10;
  if (!emptyTable_) recordsMax_ = aMaximum;
}

void RunStanding::SetBarPosition(ProgressBar aBar, int aPosition) {
  if (aBar == ProgressBar::Tables) {
    if (aPosition == 0) {
      // The bars go back to rest at the start and at the end of a run.
      tablesDone_ = 0;
      earlierRecords_ = 0;
      recordsDone_ = 0;
      return;
    }
    if (aPosition != tablesDone_) {
      earlierRecords_ += recordsDone_;
      recordsDone_ = 0;
    }
    tablesDone_ = aPosition;
    namePending_ = true;  // a new table, named by the next status text
    return;
  }
  if (aPosition == 0) {
    // The record bar is reset as a table opens; the records of the table before are kept
    // until the table bar steps.
    emptyTable_ = false;
    recordMaximaSinceReset_ = 0;
    recordsMax_ = 0;
    return;
  }
  if (!emptyTable_) recordsDone_ = aPosition;
}

void RunStanding::SetStatusText(int aPanel, const std::string& aText) {
  static const std::string kMarker = " in progress: ";
  if (aPanel != 0) return;
  namePending_ = false;
  const std::size_t at = aText.find(kMarker);
  tableName_ = at == std::string::npos ? std::string() : aText.substr(at + kMarker.size());
}

void RunStanding::StartTable(int aNumber, int aTotal, const std::string& aName, int aRecords) {
  if (aNumber != tablesDone_) {
    earlierRecords_ += recordsDone_;
    recordsDone_ = 0;
  }
  tablesDone_ = aNumber;
  tablesTotal_ = aTotal;
  tableName_ = aName;
  recordsMax_ = aRecords;
  namePending_ = false;
}

void RunStanding::SetTableDone(int aDone) { recordsDone_ = aDone; }

}  // namespace converter
