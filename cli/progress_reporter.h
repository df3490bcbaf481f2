// Shows a run's progress line (progress_line.h) on standard error: redrawn in place on a
// terminal at most kRedrawSeconds apart, or printed as a plain line every given number of
// seconds for logs, or not at all. The rate comes from the records done at the updates it is
// given, measured against its clock.
#pragma once

#include <functional>

#include "app/converter/rate_estimator.h"
#include "app/converter/run_standing.h"
#include "cli/progress_line.h"

namespace cli {

class ProgressReporter {
public:
  static constexpr double kRedrawSeconds = 0.2;

  // Seconds since any fixed point (a steady clock unless set).
  using Clock = std::function<double()>;
  // The terminal's columns; 0 when not known (then 80 are assumed).
  using Columns = std::function<int()>;

  ProgressReporter();

  // Nothing is shown.
  void Off() { mode_ = Mode::Off; }
  // Redrawn in place on the terminal.
  void OnTerminal() { mode_ = Mode::Terminal; }
  // A plain line at the first update and then every aSeconds (> 0).
  void PlainEvery(double aSeconds) {
    mode_ = Mode::Plain;
    everySeconds_ = aSeconds;
  }
  bool Shown() const { return mode_ != Mode::Off; }
  void SetClock(Clock aClock) { clock_ = std::move(aClock); }
  void SetColumns(Columns aColumns) { columns_ = std::move(aColumns); }

  // Takes where the run stands now; draws or prints when it is due.
  void Update(const converter::RunStanding& aProgress);
  // Clears the line from the terminal, so that a message takes its place; the next update
  // draws it again.
  void Clear();
  // Clears the line (the summary takes its place) and forgets the run's rate.
  void End();

private:
  enum class Mode { Off, Terminal, Plain };
  ProgressFacts Facts(const converter::RunStanding& aProgress) const;

  Mode mode_ = Mode::Off;
  double everySeconds_ = 0;
  Clock clock_;
  Columns columns_;
  converter::RateEstimator rate_;
  bool started_ = false;    // an update of this run came
  double lastSample_ = 0;   // when the rate last took a sample
  double lastShown_ = 0;    // when the line was last drawn or printed
  bool lineShown_ = false;  // a line is on the terminal
};

}  // namespace cli
