// The conversion run's front end in the window: the inputs are the window's edits and table
// list, the progress bars and status panels are the window's, pending window messages are
// processed at the run's points, and the boxes are the window's modal boxes. The result dialog
// lists the database information, the run's summary, the refused documents and the
// transaction journals that opening the data folder recovered; after a failed run that had
// posted documents, the same dialog follows the error box with the run's summary.
//
// While a run is going, the status bar's second panel shows the rate and the time left beside
// its text, and the progress bars and the status bar are painted at most kPaintSeconds apart:
// painting them after every batch cost the run a tenth of its speed.
#pragma once

#include <functional>

#include "app/converter/front_end.h"
#include "app/converter/rate_estimator.h"
#include "app/converter/run_standing.h"

namespace window {

class TForm1;

class WindowFrontEnd : public converter::FrontEnd {
public:
  static constexpr const char* kResumeButton = "Resume";
  static constexpr const char* kStartAnewButton = "Start anew";

  // The caption of the result dialog after a failed run that had posted documents.
  static constexpr const char* kFailedRunCaption = "Run stopped: what reached the server";

  static constexpr double kPaintSeconds = 0.1;

  explicit WindowFrontEnd(TForm1& aForm);

  // Seconds since any fixed point (a steady clock unless set; tests set a fixed one).
  void SetClock(std::function<double()> aClock) { clock_ = std::move(aClock); }

  std::string UrlText() override;
  std::string UsernameText() override;
  std::string PasswordText() override;
  std::string CaFileText() override;
  bool DeleteTicked() override;
  std::vector<std::string> CheckedTables() override;
  // "Resume the interrupted conversion? (N of M records stored)" with Resume, Start anew
  // (deletes the database) and Cancel; an interrupted conversion of another folder is shown in
  // the error box and stops the Start.
  converter::ResumeAnswer OnInterruptedRun(const converter::InterruptedRun& aRun) override;

  void SetRunning(bool aRunning) override;
  void SetBarMaximum(converter::ProgressBar aBar, int aMaximum) override;
  void SetBarPosition(converter::ProgressBar aBar, int aPosition) override;
  void SetStatusText(int aPanel, const std::string& aText) override;
  void SetRecordTotal(int64_t aRecords) override { progress_.SetRecordTotal(aRecords); }
  void ProcessMessages() override;

  void ShowMessage(const std::string& aText) override;
  void ShowError(const std::string& aText) override;
  void ShowDatabaseInfo(const std::vector<std::string>& aLines,
                        const converter::RunSummary& aSummary) override;
  void ShowRunSummary(const converter::RunSummary& aSummary) override;

  // The lines of the result dialog for the given information and summary.
  std::vector<std::string> ResultLines(const std::vector<std::string>& aLines,
                                       const converter::RunSummary& aSummary) const;

private:
  // Lets the bars and the status bar paint, or holds their painting back.
  void SetProgressPainting(bool aPaint);

  TForm1& form_;
  std::function<double()> clock_;
  bool running_ = false;
  converter::RunStanding progress_;
  converter::RateEstimator rate_;
  double lastSample_ = -1e9;  // when the rate last took a sample
  double lastPaint_ = -1e9;   // when the bars were last let paint
  std::string recordsText_;   // the second panel's own text, without the rate
};

}  // namespace window
