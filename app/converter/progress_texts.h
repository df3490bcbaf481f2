// The texts that the front ends show of a run's rate and time left, the same on the terminal,
// in logs and in the window's status bar.
#pragma once

#include <optional>
#include <string>

namespace converter {

// "41250 rec/s"; nothing given: "-- rec/s".
std::string RateText(std::optional<double> aPerSecond);
// "1h02m left", "3m07s left", "12s left"; nothing given: "estimating time left".
std::string TimeLeftText(std::optional<double> aSeconds);
// The short forms for narrow places: "41250/s"; "1h02m", "3m07s", "12s"; nothing: "estimating".
std::string ShortRateText(std::optional<double> aPerSecond);
std::string ShortTimeLeftText(std::optional<double> aSeconds);
// "23.6%" of aDone records of aTotal (100% when there is nothing to do; never above 100%).
std::string PercentText(long long aDone, long long aTotal);

}  // namespace converter
