// The current rate of a run in records per second, smoothed over its last seconds, and the time
// left that it gives. Fed with (seconds since any fixed point, records done so far) samples, it
// answers nothing until the samples span enough time to tell a rate.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace converter {

class RateEstimator {
public:
  // The rate is taken over the last kWindowSeconds; no rate before kMinimumSpan seconds passed.
  static constexpr double kWindowSeconds = 5.0;
  static constexpr double kMinimumSpan = 1.0;

  // Adds a sample; a sample older than the newest one is ignored.
  void Add(double aSeconds, int64_t aDone);
  // Records per second over the window, or nothing yet.
  std::optional<double> PerSecond() const;
  // Seconds until aRemaining further records are done at the current rate; nothing while there
  // is no rate or the rate is zero.
  std::optional<double> SecondsLeft(int64_t aRemaining) const;
  void Reset() { samples_.clear(); }

private:
  struct Sample {
    double seconds;
    int64_t done;
  };
  // The newest sample, and the oldest ones back to the first at or before the window's start.
  std::deque<Sample> samples_;
};

}  // namespace converter
