// The conversion run's front end on a terminal: the inputs come from the command line; the
// progress line (progress_reporter.h: tables, records of the whole run, share, rate, time left)
// is drawn on standard error when it is a terminal, at most a few times a second; messages, the
// information lines and the run's summary go to standard output, errors and refused documents to
// standard error. Export, which reads without converting, draws the same line through
// ShowTable / ShowRecords / EndProgress.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/converter/front_end.h"
#include "app/converter/run_standing.h"
#include "app/converter/verifier.h"
#include "cli/progress_reporter.h"

namespace cli {

struct RunInputs {
  std::string url;
  std::string username;
  std::string password;
  std::string caFile;
  bool deleteDatabase = false;
  bool resume = false;  // finish the interrupted conversion the database records
  std::vector<std::string> tables;
};

class TerminalFrontEnd : public converter::FrontEnd {
public:
  // aOnProcessMessages runs at each processing point (the command hands Ctrl-C to the run there).
  TerminalFrontEnd(RunInputs aInputs, std::function<void()> aOnProcessMessages);

  // Whether the progress line is drawn (initially: standard error is a terminal).
  void SetShowProgress(bool aShow) {
    if (aShow) reporter_.OnTerminal();
    else reporter_.Off();
  }
  // How the progress is shown, for logs (PlainEvery) and tests (its clock and width).
  ProgressReporter& Progress() { return reporter_; }

  std::string UrlText() override { return inputs_.url; }
  std::string UsernameText() override { return inputs_.username; }
  std::string PasswordText() override { return inputs_.password; }
  std::string CaFileText() override { return inputs_.caFile; }
  bool DeleteTicked() override { return inputs_.deleteDatabase; }
  std::vector<std::string> CheckedTables() override { return inputs_.tables; }
  bool ResumeRequested() override { return inputs_.resume; }
  // With --resume an interrupted conversion of the same folder is finished; every other one
  // stops the run before anything is posted, with what to do on standard error.
  converter::ResumeAnswer OnInterruptedRun(const converter::InterruptedRun& aRun) override;

  void SetRunning(bool aRunning) override;
  void SetBarMaximum(converter::ProgressBar aBar, int aMaximum) override;
  void SetBarPosition(converter::ProgressBar aBar, int aPosition) override;
  void SetStatusText(int aPanel, const std::string& aText) override;
  void SetRecordTotal(int64_t aRecords) override { progress_.SetRecordTotal(aRecords); }
  void ProcessMessages() override;

  void ShowMessage(const std::string& aText) override;
  void ShowError(const std::string& aText) override;
  // "Cancelled", on standard error (standard output may carry exported documents).
  void ShowCanceled() override;
  void ShowDatabaseInfo(const std::vector<std::string>& aLines,
                        const converter::RunSummary& aSummary) override;
  void ShowRunSummary(const converter::RunSummary& aSummary) override;

  // Progress of a run outside the converter: the run's records (SetRecordTotal), then table
  // aNumber of aTotal, named aName, holding aRecords records, none done yet; then aDone records
  // of it done. Each call draws the line when it is due. EndProgress clears it.
  void ShowTable(int aNumber, int aTotal, const std::string& aName, int aRecords);
  void ShowRecords(int aDone);
  void EndProgress() { reporter_.End(); }

private:
  void ClearProgressLine() { reporter_.Clear(); }
  void DrawProgressLine() { reporter_.Update(progress_); }

  RunInputs inputs_;
  std::function<void()> onProcessMessages_;
  converter::RunStanding progress_;
  ProgressReporter reporter_;  // on a terminal: redrawn in place; elsewhere: nothing unless asked
};

// The steps of a verification or an update (each table, then the database) on a terminal front
// end's progress line.
class TerminalStepProgress : public converter::VerifyProgress {
public:
  explicit TerminalStepProgress(TerminalFrontEnd& aFront) : front_(aFront) {}
  void Step(int aNumber, int aTotal, const std::string& aName, int64_t aCount) override {
    front_.ShowTable(aNumber, aTotal, aName, static_cast<int>(aCount));
  }
  void Done(int64_t aDone) override { front_.ShowRecords(static_cast<int>(aDone)); }

private:
  TerminalFrontEnd& front_;
};

}  // namespace cli
