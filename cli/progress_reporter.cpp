/*
 * Decides at each Update whether to sample the rate and whether to show a line. Sampling and
 * showing have separate timers, lastSample_ and lastShown_, so with plain lines every 10 seconds
 * the rate still takes samples as little as 0.2 seconds apart. started_ makes the first update of
 * a run do both at once, and End resets it for the next run.
 */
#include "cli/progress_reporter.h"

#include <chrono>
#include <cstdio>

#include "platform/console.h"

namespace cli {
namespace {

constexpr int kAssumedColumns = 80;

}  // namespace

ProgressReporter::ProgressReporter()
    : clock_([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }),
      columns_([] { return nx::platform::StandardErrorColumns(); }) {}

ProgressFacts ProgressReporter::Facts(const converter::RunStanding& aProgress) const {
  ProgressFacts facts;
  facts.table = aProgress.TableName();
  facts.tablesDone = aProgress.TablesDone();
  facts.tablesTotal = aProgress.TablesTotal();
  facts.recordsDone = aProgress.RecordsDone();
  facts.recordsTotal = aProgress.RecordsTotal();
  facts.rate = rate_.PerSecond();
  if (facts.recordsTotal) facts.secondsLeft = rate_.SecondsLeft(*facts.recordsTotal - facts.recordsDone);
  return facts;
}

void ProgressReporter::Update(const converter::RunStanding& aProgress) {
  if (mode_ == Mode::Off || aProgress.TablesTotal() == 0 || aProgress.NamePending()) return;
  const double now = clock_();
  const bool first = !started_;
  if (first || now - lastSample_ >= kRedrawSeconds) {
    rate_.Add(now, aProgress.RecordsDone());
    lastSample_ = now;
  }
  if (first) {
    started_ = true;
  } else if (now - lastShown_ < (mode_ == Mode::Plain ? everySeconds_ : kRedrawSeconds)) {
    return;
  }
  lastShown_ = now;
  if (mode_ == Mode::Plain) {
    std::fprintf(stderr, "%s\n", ProgressLine(Facts(aProgress), 0).c_str());
  } else {
    const int columns = columns_();
    const std::string line = ProgressLine(Facts(aProgress), columns > 0 ? columns : kAssumedColumns);
    // Carriage return, then erase to the end of the line, so a shorter line leaves no remains of a
    // longer one; without a newline the next update can overwrite it.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    lineShown_ = true;
  }
  std::fflush(stderr);
}

void ProgressReporter::Clear() {
  if (!lineShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineShown_ = false;
}

void ProgressReporter::End() {
  Clear();
  // lastShown_ and lastSample_ keep their old times; with started_ false the next Update ignores
  // them.
  started_ = false;
  rate_.Reset();
}

}  // namespace cli
