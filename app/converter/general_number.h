// The general text of a floating-point number: at most 15 significant digits, no trailing zeros,
// fixed form for decimal exponents from -3 to 15 and scientific form ("1.5E20", "5E-5")
// otherwise, "NAN" and "INF"/"-INF", the given decimal separator, no thousands separator.
#pragma once

#include <string>
#include <string_view>

namespace converter {

std::string FormatGeneralNumber(double aValue, std::string_view aDecimalSeparator);

}  // namespace converter
