// What a conversion run needs of the program that drives it: the user's inputs, the controls it
// enables and disables, two progress bars, two status panels, the points where pending user
// input is processed, and the boxes it shows. The window and the command line implement it.
//
// All calls come from the thread that runs the conversion. The Cancel button and the window's
// close reach the run only through ProcessMessages (which may call Converter::btCancelClick or
// Converter::FormClose).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/converter/run_summary.h"

namespace converter {

enum class ProgressBar { Tables, Records };

// An unfinished conversion that the target database records, for the front end to decide on.
struct InterruptedRun {
  // What differs between it and this run (tables, table files, settings), one line each; empty
  // when this run would convert the same folder in the same way.
  std::vector<std::string> differences;
  int64_t stored = 0;   // records stored, over all its tables
  int64_t records = 0;  // records of all its tables
  // The first table not stored whole: "Orders: 120,000 of 250,000 records stored".
  std::string progress;
};

// What a Start does about an interrupted conversion: finish it, delete the database and start
// anew, or stop (the front end has said why).
enum class ResumeAnswer { Resume, StartAnew, Stop };

class FrontEnd {
public:
  virtual ~FrontEnd() = default;

  // Inputs, read afresh for each use.
  virtual std::string UrlText() = 0;
  virtual std::string UsernameText() = 0;
  virtual std::string PasswordText() = 0;
  // A PEM file of certificate authorities to trust besides the system's; empty for none.
  virtual std::string CaFileText() = 0;
  virtual bool DeleteTicked() = 0;
  // The names of the ticked tables in the order shown.
  virtual std::vector<std::string> CheckedTables() = 0;
  // Whether the user asked to finish an interrupted conversion (and nothing else).
  virtual bool ResumeRequested() { return false; }
  // The database records an unfinished conversion: the front end asks the user or decides, and
  // says why when it answers Stop.
  virtual ResumeAnswer OnInterruptedRun(const InterruptedRun& aRun) = 0;

  // true: the inputs, the table list, Start, Test and the data folder are disabled and Cancel
  // enabled; false: the opposite.
  virtual void SetRunning(bool aRunning) = 0;
  virtual void SetBarMaximum(ProgressBar aBar, int aMaximum) = 0;
  virtual void SetBarPosition(ProgressBar aBar, int aPosition) = 0;
  // Panel 0 or 1 of the status bar.
  virtual void SetStatusText(int aPanel, const std::string& aText) = 0;
  // The records of all chosen tables, known once they were opened before the run proper.
  virtual void SetRecordTotal(int64_t aRecords) { (void)aRecords; }
  // Lets pending user input (Cancel, close) take effect.
  virtual void ProcessMessages() = 0;

  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& aText) = 0;
  // The standard error box.
  virtual void ShowError(const std::string& aText) = 0;
  // The end of a cancelled Start: the message "Canceled".
  virtual void ShowCanceled() { ShowMessage("Canceled"); }
  // The end of a Start hands over the run's summary (what reached the server, table by table,
  // and the refused documents) exactly once, through one of these two:
  //
  // The result dialog of a run that read every table: the database information lines, then
  // the summary's lines (aSummary.Lines(), then aSummary.refused.ReportLines()).
  virtual void ShowDatabaseInfo(const std::vector<std::string>& aLines,
                                const RunSummary& aSummary) = 0;
  // The summary of a Start that ended any other way (cancelled, closing, failed), after the
  // controls are idle again and after the "Canceled" message or the error box.
  virtual void ShowRunSummary(const RunSummary& aSummary) = 0;
};

}  // namespace converter
