// The progress line: its content and its shortened forms at fixed widths, the rate over the
// last seconds, and how often the line is drawn or printed against a fixed clock.
#include <gtest/gtest.h>

#include "app/converter/rate_estimator.h"
#include "app/converter/run_standing.h"
#include "cli/progress_line.h"
#include "cli/progress_reporter.h"

namespace {

// Checks the progress display from the inside out, without a real clock or terminal. ProgressLine
// turns a set of facts into text for a given width, RateEstimator derives speed and time left from
// samples, and ProgressReporter decides when a line is written. The reporter tests share the
// helper Report, which moves a variable read by the reporter's clock and captures standard error.
// The clock and width functions must therefore be set on the reporter before Report is called.
cli::ProgressFacts Running() {
  return {"Customers", 3, 12, 1417500, 6000000, 41250.0, 111.0};
}
cli::ProgressFacts Estimating(const std::string& aTable) {
  // The two empty values are the rate and the time left, as at the start of a run.
  return {aTable, 1, 2, 0, 1200, std::nullopt, std::nullopt};
}

TEST(ProgressLine, ContentAndShortenedFormsAtEachWidth) {
  struct Case {
    const char* what;
    cli::ProgressFacts facts;
    // The width of the terminal, where 0 means no limit.
    int columns;
    std::string line;
  };
  // This line is 79 columns wide. It fits a terminal of 80 with the last column free, but not one
  // of 79, where 78 columns remain: 70 for the part before the name and 8 for "Custo...". At 75
  // only 4 would be left for the name, so it is dropped.
  const std::string full =
      "Tables 3/12  Records 1417500/6000000  23.6%  41250 rec/s  1m51s left  Customers";
  // Shares are cut and not rounded: 9999 of 10000 shows 99.9%, so 100% appears only when all is
  // done. The time left is rounded up below a minute, 0.1 s giving 1s, while 3999 s is 1 h 6 min
  // 39 s and shows as 1h06m.
  const Case cases[] = {
      {"a log: no limit", Running(), 0, full},
      {"the last column stays free", Running(), 80, full},
      {"the name cut", Running(), 79,
       "Tables 3/12  Records 1417500/6000000  23.6%  41250 rec/s  1m51s left  Custo..."},
      {"no room for a useful name", Running(), 75,
       "Tables 3/12  Records 1417500/6000000  23.6%  41250 rec/s  1m51s left"},
      {"without words", Running(), 60, "3/12  1417500/6000000  23.6%  41250/s  1m51s left"},
      {"share, rate, time left", Running(), 40, "23.6%  41250/s  1m51s left"},
      {"share and time left", Running(), 20, "23.6%  1m51s left"},
      {"the share alone", Running(), 10, "23.6%"},
      {"the share cut", Running(), 4, "23."},
      {"no rate yet", Estimating("Many"), 0,
       "Tables 1/2  Records 0/1200  0.0%  estimating time left  Many"},
      {"no rate yet, narrow", Estimating("Many"), 30, "1/2  0/1200  0.0%  estimating"},
      {"a name cut by characters, not bytes", Estimating("B\xC3\xBC" "cherliste"), 65,
       "Tables 1/2  Records 0/1200  0.0%  estimating time left  B\xC3\xBC" "che..."},
      {"hours", {"Orders", 1, 1, 5, 10000000, 2500.0, 3999.0}, 0,
       "Tables 1/1  Records 5/10000000  0.0%  2500 rec/s  1h06m left  Orders"},
      {"almost done is not done", {"Orders", 1, 1, 9999, 10000, 10.0, 0.1}, 0,
       "Tables 1/1  Records 9999/10000  99.9%  10 rec/s  1s left  Orders"},
      {"no total known: no share, no time left", {"Notes", 1, 3, 250, std::nullopt, 500.0, std::nullopt}, 0,
       "Tables 1/3  Records 250  500 rec/s  Notes"},
      {"nothing to do", {"Empty", 1, 1, 0, 0, std::nullopt, 0.0}, 0,
       "Tables 1/1  Records 0/0  100.0%  0s left  Empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = cli::ProgressLine(c.facts, c.columns);
    EXPECT_EQ(line, c.line);
    if (c.columns > 0) {
      // Strictly less, because the last column stays free. Columns counts what is seen and not
      // bytes: the cut name with ü takes 64 columns but 65 bytes.
      EXPECT_LT(cli::Columns(line), static_cast<std::size_t>(c.columns));
    }
  }
}

TEST(RateEstimator, NoRateInTheFirstSecondThenTheRateOfTheLastSeconds) {
  converter::RateEstimator rate;
  // Each sample is a time in seconds and the number of records done so far, not the number since
  // the previous sample.
  rate.Add(0.0, 0);
  rate.Add(0.5, 400);
  EXPECT_FALSE(rate.PerSecond());
  EXPECT_FALSE(rate.SecondsLeft(1000));
  EXPECT_EQ(rate.SecondsLeft(0), 0.0);  // nothing left needs no rate
  // 1000 records a second for 10 s, then 100 a second for 10 s: the rate is the recent one,
  // not the run's average.
  for (int tenth = 6; tenth <= 100; ++tenth) rate.Add(tenth / 10.0, tenth * 100);
  EXPECT_DOUBLE_EQ(*rate.PerSecond(), 1000.0);
  // From 10000 records at 10 s to 11000 at 20 s. The average over the whole run would be 550 a
  // second, so a result of 100 shows that the fast first half has left the window.
  for (int tenth = 101; tenth <= 200; ++tenth) rate.Add(tenth / 10.0, 10000 + (tenth - 100) * 10);
  EXPECT_NEAR(*rate.PerSecond(), 100.0, 1e-9);
  // 500 records at 100 a second take 5 seconds.
  EXPECT_NEAR(*rate.SecondsLeft(500), 5.0, 1e-9);
  // A stall: the rate drops to zero and the time left is not known.
  for (int tenth = 201; tenth <= 260; ++tenth) rate.Add(tenth / 10.0, 11000);
  EXPECT_EQ(*rate.PerSecond(), 0.0);
  EXPECT_FALSE(rate.SecondsLeft(500));
}

// The reporter fed the steps of one table of 1200 records at the given seconds.
std::string Report(cli::ProgressReporter& aReporter, double& aNow,
                   const std::vector<std::pair<double, int>>& aSteps) {
  // A fresh standing and a clock set back to 0 allow the same reporter to be used for several
  // reports.
  converter::RunStanding progress;
  progress.SetRecordTotal(1200);
  ::testing::internal::CaptureStderr();
  aNow = 0;
  progress.StartTable(1, 1, "Many", 1200);
  aReporter.Update(progress);
  for (const auto& [seconds, done] : aSteps) {
    // The clock must move before Update, which reads it to decide whether a line is due and to
    // compute the rate.
    aNow = seconds;
    progress.SetTableDone(done);
    aReporter.Update(progress);
  }
  // End has to come before the capture is taken, because on a terminal it still writes the
  // sequence that clears the line.
  aReporter.End();
  return ::testing::internal::GetCapturedStderr();
}

TEST(ProgressReporter, TerminalRedrawsAtMostFiveTimesASecondAndClearsAtTheEnd) {
  double now = 0;
  cli::ProgressReporter reporter;
  reporter.SetClock([&now] { return now; });
  reporter.SetColumns([] { return 80; });
  reporter.OnTerminal();
  // The line drawn at 0 holds back the steps at 0.1 and 0.15, and the one at 0.5 holds back 0.6.
  // At 0.5 there is no rate yet, as less than a second has passed. At 1.0 the rate is 1000, and
  // the 200 records left need 0.2 s, shown as 1s.
  const std::string err = Report(reporter, now, {{0.1, 100}, {0.15, 200}, {0.5, 500}, {0.6, 600}, {1.0, 1000}});
  // Return to the start of the line, then erase to its end, so that a shorter line leaves no
  // remains of a longer one.
  const std::string line = "\r\033[K";
  EXPECT_EQ(err, line + "Tables 1/1  Records 0/1200  0.0%  estimating time left  Many" +  //
                     line + "Tables 1/1  Records 500/1200  41.6%  estimating time left  Many" +
                     line + "Tables 1/1  Records 1000/1200  83.3%  1000 rec/s  1s left  Many" + line);

  // A narrow terminal gets the short form.
  reporter.SetColumns([] { return 24; });
  // Without steps only the first line and the final clearing are written. The form with the counts
  // would need 29 columns, more than the 23 available.
  EXPECT_EQ(Report(reporter, now, {}), line + "0.0%  estimating" + line);
}

TEST(ProgressReporter, PlainLinesEveryGivenSecondsAndNothingWhenOff) {
  double now = 0;
  cli::ProgressReporter reporter;
  reporter.SetClock([&now] { return now; });
  reporter.SetColumns([] { return 10; });  // a log line is never shortened
  reporter.PlainEvery(2.0);
  // Lines are due at 0, at 2.0 and, as no step falls on 4.0, at 4.5; the step at 3.0 comes too
  // early. At 2.0 the rate is 600 / 2 = 300, so the other 600 records need 2 s. At 4.5 it is 1200
  // / 4.5, rounded to 267. End adds nothing to plain lines.
  EXPECT_EQ(Report(reporter, now, {{1.0, 300}, {2.0, 600}, {3.0, 900}, {4.5, 1200}}),
            "Tables 1/1  Records 0/1200  0.0%  estimating time left  Many\n"
            "Tables 1/1  Records 600/1200  50.0%  300 rec/s  2s left  Many\n"
            "Tables 1/1  Records 1200/1200  100.0%  267 rec/s  0s left  Many\n");
  // Off also cancels the interval set before, so the first line is not printed either.
  reporter.Off();
  EXPECT_EQ(Report(reporter, now, {{1.0, 300}, {2.0, 600}, {3.0, 900}}), "");
}

}  // namespace
