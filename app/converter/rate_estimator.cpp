/*
 * Keeps a sliding window of samples and takes the rate from its first and last one alone, so 1000
 * records at 2 s and 6000 at 7 s give 1000 per second.
 */
#include "app/converter/rate_estimator.h"

namespace converter {

void RateEstimator::Add(double aSeconds, int64_t aDone) {
  if (!samples_.empty() && aSeconds < samples_.back().seconds) return;
  samples_.push_back({aSeconds, aDone});
  // Keep one sample at or before the window's start, so that the window is always covered.
  while (samples_.size() > 2 && samples_[1].seconds <= aSeconds - kWindowSeconds)
    samples_.pop_front();
}

std::optional<double> RateEstimator::PerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const double span = last.seconds - first.seconds;
  if (span < kMinimumSpan) return std::nullopt;
  const double done = static_cast<double>(last.done - first.done);
  // A count that went down gives a rate of zero, not a negative one.
  return done > 0 ? done / span : 0.0;
}

std::optional<double> RateEstimator::SecondsLeft(int64_t aRemaining) const {
  const std::optional<double> rate = PerSecond();
  // Tested before the rate, so finished work gives zero even while no rate is known.
  if (aRemaining <= 0) return 0.0;
  if (!rate || *rate <= 0) return std::nullopt;
  return static_cast<double>(aRemaining) / *rate;
}

}  // namespace converter
