/*
 * Turns rates, times and shares into short display texts, with a fixed wording where no number is
 * known yet. The long time form is built on the short one, so both round alike.
 */
#include "app/converter/progress_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace converter {

std::string ShortRateText(std::optional<double> aPerSecond) {
  if (!aPerSecond) return "--/s";
  return std::to_string(std::llround(*aPerSecond)) + "/s";
}

std::string RateText(std::optional<double> aPerSecond) {
  if (!aPerSecond) return "-- rec/s";
  return std::to_string(std::llround(*aPerSecond)) + " rec/s";
}

std::string ShortTimeLeftText(std::optional<double> aSeconds) {
  if (!aSeconds) return "estimating";
  // Whole seconds, rounded up: "0s left" only when nothing is left.
  const long long total = static_cast<long long>(std::ceil(std::max(*aSeconds, 0.0)));
  char text[48];
  // The unit is chosen after rounding, so 59.5 seconds gives 1m00s, not 60s. From an hour on the
  // seconds are dropped: 3779 gives 1h02m.
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", total / 3600, total % 3600 / 60);
  } else if (total >= 60) {
    std::snprintf(text, sizeof text, "%lldm%02llds", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%llds", total);
  }
  return text;
}

std::string TimeLeftText(std::optional<double> aSeconds) {
  if (!aSeconds) return "estimating time left";
  return ShortTimeLeftText(aSeconds) + " left";
}

std::string PercentText(long long aDone, long long aTotal) {
  // The test also keeps a zero total out of the division.
  double share = aTotal <= 0 ? 100.0 : 100.0 * static_cast<double>(aDone) / static_cast<double>(aTotal);
  share = std::clamp(share, 0.0, 100.0);
  // 99.96% is not yet done: round down to the tenth.
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", std::floor(share * 10.0) / 10.0);
  return text;
}

}  // namespace converter
