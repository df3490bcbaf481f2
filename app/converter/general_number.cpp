/*
 * Rounds once, to a digit string and a decimal exponent, then places the separator by hand. The
 * result thus depends on neither the locale nor a second rounding.
 */
#include "app/converter/general_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace converter {

std::string FormatGeneralNumber(double aValue, std::string_view aDecimalSeparator) {
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue < 0 ? "-INF" : "INF";
  // Catches negative zero too, which gets no sign.
  if (aValue == 0) return "0";

  // 15 significant digits, correctly rounded: d.dddddddddddddde±x (locale-independent).
  char buffer[64];
  // One digit before the point and 14 after make 15; the sign is left to the output step.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(aValue),
                                    std::chars_format::scientific, 14);
  const std::string_view text(buffer, result.ptr - buffer);
  const std::size_t ePos = text.find('e');
  std::string digits;
  digits.push_back(text[0]);
  digits.append(text.substr(2, ePos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.d1d2d3... times 10 to the power of point.
  const int point = std::atoi(std::string(text.substr(ePos + 1)).c_str()) + 1;

  std::string out;
  if (aValue < 0) out.push_back('-');
  // 1.5e20 has digits 15 and point 21, giving 1.5E20; 0.00005 has point -4, giving 5E-5.
  if (point > 15 || point < -3) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.append(aDecimalSeparator);
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out.append(std::to_string(point - 1));
  } else if (point <= 0) {
    out.push_back('0');
    out.append(aDecimalSeparator);
    // For 0.00025, digits 25 and point -3 put three zeros after the separator.
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    const auto whole = static_cast<std::size_t>(point);
    // 1200 has digits 12 and point 4, so two zeros are added; 12.5 has digits 125 and point 2, so
    // it is split after 12.
    if (digits.size() <= whole) {
      out.append(digits);
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out.append(aDecimalSeparator);
      out.append(digits, whole, std::string::npos);
    }
  }
  return out;
}

}  // namespace converter
