/*
 * Turns stored field values into text, with one free function for each kind of value. Numbers take
 * one of two paths: values that are whole ten-thousandths are written from an integer, and the
 * rest become 15-digit scientific text that is laid out again in fixed or scientific form. Dates
 * and times are first split into calendar or clock parts, which a pattern walker then writes run
 * by run. Packed decimals and GUIDs are read byte by byte from their storage layout. The functions
 * share no changing state, so no order of calls is needed.
 */
#include "client/nxdbFieldText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nxdb {
namespace {

// Significant digits of the general number text.
constexpr int kGeneralDigits = 15;
// Largest precision and buffer of a packed decimal.
constexpr int kMaxBcdPrecision = 64;
// Two header bytes plus 64 digits at two per byte: 2 + 32 = 34.
constexpr std::size_t kBcdBufferSize = 34;

// Indexed by DayOfWeek - 1, so Sunday has to stay first here and in the long names.
const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

[[noreturn]] void RaiseInvalidTimestamp(int64_t aDay, int64_t aTime) {
  char text[96];
  std::snprintf(text, sizeof text, "'%lld.%lld' is not a valid timestamp", static_cast<long long>(aDay),
                static_cast<long long>(aTime));
  throw EConvertError(text);
}

// Appends aValue in decimal, zero-padded so that sign and digits take at least aMinDigits
// characters (as the C format "%0*lld" does).
void AppendNumber(std::string& aOut, int64_t aValue, int aMinDigits) {
  const bool negative = aValue < 0;
  // Negating in unsigned arithmetic keeps the smallest int64_t correct, whose magnitude does not
  // fit a signed 64-bit value.
  uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(aValue) : static_cast<uint64_t>(aValue);
  char digits[24];
  char* end = digits + sizeof digits;
  char* begin = end;
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign counts towards the width and the zeros go after it: -5 with a minimum of 4 gives
  // "-005".
  const int width = static_cast<int>(end - begin) + (negative ? 1 : 0);
  if (negative) aOut.push_back('-');
  if (width < aMinDigits) aOut.append(static_cast<std::size_t>(aMinDigits - width), '0');
  aOut.append(begin, end);
}

// Writes the low aCount hex digits of aValue, upper case, most significant first.
char* WriteHex(char* aOut, uint32_t aValue, int aCount) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (int i = aCount - 1; i >= 0; --i) aOut[aCount - 1 - i] = kHexDigits[(aValue >> (4 * i)) & 0xF];
  return aOut + aCount;
}

// Length of the run of aChar starting at aPos.
std::size_t RunLength(std::string_view aPattern, std::size_t aPos) {
  std::size_t end = aPos;
  while (end < aPattern.size() && aPattern[end] == aPattern[aPos]) ++end;
  return end - aPos;
}

// Copies a quoted literal starting at aPos (the opening quote) and returns the position after
// it. '' outside or inside quotes gives one quote; an unterminated quote runs to the end.
std::size_t CopyQuoted(std::string_view aPattern, std::size_t aPos, std::string& aOut) {
  // Two quotes in a row where a literal would open stand for one quote character, not for an empty
  // literal.
  if (aPos + 1 < aPattern.size() && aPattern[aPos + 1] == '\'') {
    aOut.push_back('\'');
    return aPos + 2;
  }
  std::size_t i = aPos + 1;
  while (i < aPattern.size()) {
    if (aPattern[i] == '\'') {
      // Inside a literal a doubled quote is text and a single one ends it, so 'o''clock' gives
      // o'clock.
      if (i + 1 < aPattern.size() && aPattern[i + 1] == '\'') {
        aOut.push_back('\'');
        i += 2;
        continue;
      }
      return i + 1;
    }
    aOut.push_back(aPattern[i++]);
  }
  return i;
}

// The first character (UTF-8 sequence) of aText.
std::string_view FirstCharacter(std::string_view aText) {
  // An empty designator has no first byte, so it is returned as it is. Otherwise the bytes of the
  // form 10xxxxxx that follow the first are taken along, so that a multi-byte character is not cut
  // in half.
  if (aText.empty()) return aText;
  std::size_t n = 1;
  while (n < aText.size() && (static_cast<unsigned char>(aText[n]) & 0xC0) == 0x80) ++n;
  return aText.substr(0, n);
}

}  // namespace

// --- numbers ---------------------------------------------------------------------------------

namespace {

// The general number text laid out from the scientific text of |value| to 15 significant
// digits ("d.dddddddddddddde±x"); aNegative gives the sign.
std::string LayOutGeneralNumber(std::string_view aScientific, bool aNegative, std::string_view aDecimalSeparator) {
  const std::size_t ePos = aScientific.find('e');
  // Significant digits without the point and without trailing zeros.
  char digits[kGeneralDigits + 1];
  std::size_t count = 0;
  digits[count++] = aScientific[0];
  // Starts at 2 to skip the decimal point at index 1. This relies on the caller asking for 14
  // decimals, which means a point is present.
  for (std::size_t i = 2; i < ePos && count < sizeof digits; ++i) digits[count++] = aScientific[i];
  while (count > 1 && digits[count - 1] == '0') --count;
  const std::string_view significant(digits, count);
  // The value is 0.d1d2d3... times 10 to the power of point.
  int exponent = 0;
  const char* expBegin = aScientific.data() + ePos + 1;
  // std::from_chars does not accept a leading plus sign, so it is stepped over; a minus is parsed
  // as part of the number.
  if (*expBegin == '+') ++expBegin;
  std::from_chars(expBegin, aScientific.data() + aScientific.size(), exponent);
  // Scientific text has one digit before the point, hence the shift by one: 1234.5 is 1.2345e+03,
  // so point is 4 (0.12345 x 10^4).
  const int point = exponent + 1;

  std::string out;
  out.reserve(count + 8 + aDecimalSeparator.size());
  if (aNegative) out.push_back('-');
  // 0.0005 has point -3 and stays fixed; 0.00005 has point -4 and becomes "5E-5".
  if (point > kGeneralDigits || point < -3) {
    out.push_back(significant[0]);
    if (count > 1) {
      out.append(aDecimalSeparator);
      out.append(significant.substr(1));
    }
    out.push_back('E');
    char expText[16];
    // Undoes the shift in point. to_chars writes neither a plus sign nor padding, which gives
    // "E20" rather than "E+20".
    const auto expEnd = std::to_chars(expText, expText + sizeof expText, point - 1).ptr;
    out.append(expText, expEnd);
  } else if (point <= 0) {
    out.push_back('0');
    out.append(aDecimalSeparator);
    // Restores the zeros between the separator and the first significant digit: 0.05 has point -1,
    // so one zero is written before the "5".
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(significant);
  } else {
    const auto whole = static_cast<std::size_t>(point);
    // All digits lie before the point. The trailing zeros stripped above are put back: 1200 has
    // the digits "12" and point 4, so two zeros follow.
    if (count <= whole) {
      out.append(significant);
      out.append(whole - count, '0');
    } else {
      out.append(significant.substr(0, whole));
      out.append(aDecimalSeparator);
      out.append(significant.substr(whole));
    }
  }
  return out;
}

// Shared by the double and long double paths. It takes the magnitude and the sign apart, so the
// layout code can count on the first character being a digit.
template <typename Float>
std::string FormatGeneralFinite(Float aMagnitude, bool aNegative, std::string_view aDecimalSeparator) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, aMagnitude, std::chars_format::scientific, kGeneralDigits - 1);
  return LayOutGeneralNumber(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), aNegative,
                             aDecimalSeparator);
}

}  // namespace

std::string FormatGeneralNumber(long double aValue, std::string_view aDecimalSeparator) {
  // Zero has to leave here, negative zero included, so that it gives a plain "0" without a sign.
  if (!std::isfinite(aValue) || aValue == 0) return FormatGeneralNumberExtended(aValue, aDecimalSeparator);
  // Both conversions round the exact binary value correctly, so a value that a double holds
  // exactly (every single and double field, integers up to 2^53) gets the same digits from the
  // much quicker double conversion.
  const long double magnitude = std::fabs(aValue);
  const auto asDouble = static_cast<double>(magnitude);
  if (static_cast<long double>(asDouble) == magnitude) {
    // A double that is the nearest one to a decimal d of at most four places and 15 digits is
    // within half a unit in its last place of d (relatively at most 2^-53), much closer than
    // half a step of 15 significant digits (at least 5e-16): its text is d's. Most stored
    // amounts are such, and d's digits come straight from the integer d * 10^4.
    if (asDouble < 1e11) {
      // The limit of 1e11 keeps the product within about 1e15, below 2^53, so the rounded count is
      // exact both as a double and as an int64_t.
      const auto tenThousandths = static_cast<int64_t>(std::nearbyint(asDouble * 10'000.0));
      // Dividing back proves the match: 0.1 gives 1000, and 1000 / 10000 is the same double, so
      // the text is "0.1". One third gives 3333, which divides back to 0.3333, so it takes the
      // general path.
      if (static_cast<double>(tenThousandths) / 10'000.0 == asDouble)
        return FormatScaledInt64(aValue < 0 ? -tenThousandths : tenThousandths, aDecimalSeparator);
    }
    return FormatGeneralFinite(asDouble, aValue < 0, aDecimalSeparator);
  }
  return FormatGeneralFinite(magnitude, aValue < 0, aDecimalSeparator);
}

std::string FormatGeneralNumberExtended(long double aValue, std::string_view aDecimalSeparator) {
  // NaN is tested first and loses its sign; infinity keeps its sign.
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue < 0 ? "-INF" : "INF";
  if (aValue == 0) return "0";
  return FormatGeneralFinite(std::fabs(aValue), aValue < 0, aDecimalSeparator);
}

std::string FormatScaledInt64(int64_t aTenThousandths, std::string_view aDecimalSeparator) {
  const bool negative = aTenThousandths < 0;
  // Unsigned negation again, so the smallest int64_t has a correct magnitude.
  const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(aTenThousandths)
                                      : static_cast<uint64_t>(aTenThousandths);
  std::string out;
  if (negative) out.push_back('-');
  out += std::to_string(magnitude / 10'000);
  uint64_t fraction = magnitude % 10'000;
  // A nonzero fraction guarantees a nonzero digit, which is what stops the trimming loop below
  // before the view is empty.
  if (fraction != 0) {
    char digits[4];
    // Fills all four places from the right, so leading zeros survive: a count of 5 gives "0005"
    // and the text "0.0005".
    for (int i = 3; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    std::string_view tail(digits, sizeof digits);
    while (tail.back() == '0') tail.remove_suffix(1);
    out.append(aDecimalSeparator);
    out.append(tail);
  }
  return out;
}

std::string FormatPackedDecimal(const uint8_t* aBytes, std::size_t aLength, std::string_view aDecimalSeparator) {
  uint8_t buffer[kBcdBufferSize] = {};
  // Longer input is cut to the buffer and shorter input is padded with zeros. A null pointer
  // leaves the whole buffer zero, so the precision is 0 and the result is "0".
  if (aBytes) std::memcpy(buffer, aBytes, aLength < kBcdBufferSize ? aLength : kBcdBufferSize);
  const int precision = buffer[0];
  const int places = buffer[1] & 0x3F;
  const bool negative = (buffer[1] & 0x80) != 0;
  if (precision == 0) return "0";
  // Must come before the digit loop and the split: it bounds the reads from the buffer and keeps
  // precision - places from going negative.
  if (precision > kMaxBcdPrecision || precision < places) throw EBcdOverflowError();

  std::string digits;
  for (int i = 0; i < precision; ++i) {
    const uint8_t byte = buffer[2 + i / 2];
    const int nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    if (nibble > 9) throw EBcdOverflowError();
    digits.push_back(static_cast<char>('0' + nibble));
  }
  // The last places digits form the fraction. The bytes 05 02 12 34 50 give the digits 12345 and
  // the text "123.45".
  std::string whole = digits.substr(0, static_cast<std::size_t>(precision - places));
  std::string fraction = digits.substr(static_cast<std::size_t>(precision - places));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t firstDigit = whole.find_first_not_of('0');
  whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);

  std::string out;
  // Tested after both parts are trimmed, so a negative zero such as -0.00 is written as "0".
  if (negative && (whole != "0" || !fraction.empty())) out.push_back('-');
  out += whole;
  if (!fraction.empty()) {
    out.append(aDecimalSeparator);
    out += fraction;
  }
  return out;
}

long double DecodeExtended(const uint8_t* aBytes) {
  uint64_t mantissa = 0;
  // Reads from byte 7 down because the mantissa is stored little-endian. It includes the explicit
  // integer bit at the top, so 1.0 has the mantissa 2^63 and the exponent 16383, which scales back
  // by 2^-63.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | aBytes[i];
  const unsigned signExponent = aBytes[8] | (unsigned(aBytes[9]) << 8);
  const bool negative = (signExponent & 0x8000) != 0;
  const int exponent = static_cast<int>(signExponent & 0x7FFF);
  long double value;
  if (exponent == 0x7FFF) {
    // The shift drops the integer bit. If no fraction bits remain the value is infinity, otherwise
    // it is a NaN.
    value = (mantissa << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else {
    // value = mantissa x 2^(exponent - bias - 63); denormals use the smallest exponent.
    value = std::ldexp(static_cast<long double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -value : value;
}

// --- dates and times ---------------------------------------------------------------------------

TnxDateParts DecodeDayNumber(int32_t aDay) {
  // Days relative to 1 March 0000 (proleptic Gregorian), split into 400-year eras.
  // (1 January 0001, day 1, lies 306 days after 1 March 0000.)
  const int64_t days = int64_t(aDay) - 1 + 306;
  // Division truncates towards zero, which equals rounding down only because aDay above 0 keeps
  // days positive.
  const int64_t era = days / 146'097;
  const int64_t doe = days - era * 146'097;
  // The corrections take out leap days so that dividing by 365 gives a year of the era from 0 to
  // 399, even on the last day of a leap year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. The factor 153 /
  // 5 reproduces the 31 and 30 day pattern from March on.
  const int64_t mp = (5 * doy + 2) / 153;
  TnxDateParts parts;
  parts.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  parts.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the year that began the March before, so they need one more.
  // Day 1 has 306 days, mp 10 and year 0, and comes out as 1 January of year 1.
  parts.Year = yoe + era * 400 + (parts.Month <= 2 ? 1 : 0);
  parts.DayOfWeek = static_cast<int>(aDay % 7) + 1;  // day 1 was a Monday
  return parts;
}

TnxTimeParts DecodeMSecs(int32_t aMSecs) {
  TnxTimeParts parts;
  parts.MSec = aMSecs % 1000;
  parts.Second = (aMSecs / 1000) % 60;
  parts.Minute = (aMSecs / 60'000) % 60;
  parts.Hour = aMSecs / 3'600'000;
  return parts;
}

std::string FormatDatePattern(const TnxDateParts& aDate, std::string_view aPattern) {
  std::string out;
  std::size_t i = 0;
  while (i < aPattern.size()) {
    const char c = aPattern[i];
    // Quotes are handled before runs are measured, so letters inside a literal are not read as
    // fields.
    if (c == '\'') {
      i = CopyQuoted(aPattern, i, out);
      continue;
    }
    const std::size_t run = RunLength(aPattern, i);
    switch (c) {
      case 'd':
        if (run == 1) AppendNumber(out, aDate.Day, 1);
        else if (run == 2) AppendNumber(out, aDate.Day, 2);
        else if (run == 3) out += kShortDayNames[aDate.DayOfWeek - 1];
        else out += kLongDayNames[aDate.DayOfWeek - 1];
        break;
      case 'M':
        if (run == 1) AppendNumber(out, aDate.Month, 1);
        else if (run == 2) AppendNumber(out, aDate.Month, 2);
        else if (run == 3) out += kShortMonthNames[aDate.Month - 1];
        else out += kLongMonthNames[aDate.Month - 1];
        break;
      case 'y':
        // Only one or two letters shorten the year: 2005 gives "5" for y and "05" for yy.
        if (run == 1) AppendNumber(out, aDate.Year % 100, 1);
        else if (run == 2) AppendNumber(out, aDate.Year % 100, 2);
        else AppendNumber(out, aDate.Year, 4);
        break;
      case 'g':
        // The length of the run makes no difference here; "gg" also writes the era once.
        out += "A.D.";
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::string FormatTimePattern(const TnxTimeParts& aTime, std::string_view aPattern, std::string_view aAm,
                              std::string_view aPm) {
  std::string out;
  std::size_t i = 0;
  while (i < aPattern.size()) {
    const char c = aPattern[i];
    if (c == '\'') {
      i = CopyQuoted(aPattern, i, out);
      continue;
    }
    const std::size_t run = RunLength(aPattern, i);
    // Runs longer than two are treated as two, so "HHH" writes the same as "HH".
    const int width = run >= 2 ? 2 : 1;
    switch (c) {
      case 'h': {
        // Midnight and noon both leave 0 and are shown as 12; the designator tells them apart.
        const int hour = aTime.Hour % 12;
        AppendNumber(out, hour == 0 ? 12 : hour, width);
        break;
      }
      case 'H':
        AppendNumber(out, aTime.Hour, width);
        break;
      case 'm':
        AppendNumber(out, aTime.Minute, width);
        break;
      case 's':
        AppendNumber(out, aTime.Second, width);
        break;
      case 't': {
        const std::string_view designator = aTime.Hour < 12 ? aAm : aPm;
        out.append(run == 1 ? FirstCharacter(designator) : designator);
        break;
      }
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::string FormatDateValue(int32_t aDay, const nx::platform::TnxRegionalSettings& aSettings) {
  if (aDay <= 0) RaiseInvalidTimestamp(aDay, 0);
  return FormatDatePattern(DecodeDayNumber(aDay), aSettings.ShortDatePattern);
}

std::string FormatTimeValue(int32_t aMSecs, const nx::platform::TnxRegionalSettings& aSettings) {
  // kDateDelta only supplies the day part of the message, since a time of day has no date of its
  // own.
  if (aMSecs < 0 || aMSecs >= kMSecsPerDay) RaiseInvalidTimestamp(kDateDelta, aMSecs);
  return FormatTimePattern(DecodeMSecs(aMSecs), aSettings.LongTimePattern, aSettings.AmDesignator,
                           aSettings.PmDesignator);
}

std::string FormatDateTimeValue(double aMSecs, const nx::platform::TnxRegionalSettings& aSettings) {
  // Day numbers are 32-bit: anything beyond them (and non-numbers) has no timestamp at all.
  constexpr double kLimit = 2147483648.0 * double(kMSecsPerDay);
  const double rounded = std::nearbyint(aMSecs);
  // Has to precede the cast to int64_t, which is undefined for a NaN or a value out of range. The
  // limit also makes the later narrowing of the day to int32_t lossless.
  if (!std::isfinite(rounded) || std::fabs(rounded) >= kLimit)
    throw EConvertError("'" + FormatGeneralNumber(aMSecs, ".") + "' is not a valid timestamp");
  const auto msecs = static_cast<int64_t>(rounded);
  // Quotient and remainder both truncate towards zero, so -1 gives day 0 and time -1, and the
  // error text shows those two numbers.
  const int64_t day = msecs / kMSecsPerDay;
  const int64_t time = msecs % kMSecsPerDay;
  if (day <= 0 || time < 0) RaiseInvalidTimestamp(day, time);
  std::string out = FormatDatePattern(DecodeDayNumber(static_cast<int32_t>(day)), aSettings.ShortDatePattern);
  if (time != 0) {
    out.push_back(' ');
    out += FormatTimePattern(DecodeMSecs(static_cast<int32_t>(time)), aSettings.LongTimePattern,
                             aSettings.AmDesignator, aSettings.PmDesignator);
  }
  return out;
}

// --- GUIDs -------------------------------------------------------------------------------------

std::string FormatGuid(const uint8_t* aBytes) {
  const unsigned long data1 = aBytes[0] | (unsigned long)aBytes[1] << 8 | (unsigned long)aBytes[2] << 16 |
                              (unsigned long)aBytes[3] << 24;
  const unsigned data2 = aBytes[4] | unsigned(aBytes[5]) << 8;
  const unsigned data3 = aBytes[6] | unsigned(aBytes[7]) << 8;
  // Exactly 32 hex digits, 4 hyphens and 2 braces. There is no terminating zero, so the string is
  // built from the pointer difference.
  char text[38];
  char* p = text;
  *p++ = '{';
  p = WriteHex(p, static_cast<uint32_t>(data1), 8);
  *p++ = '-';
  p = WriteHex(p, data2, 4);
  *p++ = '-';
  p = WriteHex(p, data3, 4);
  *p++ = '-';
  for (int i = 8; i < 16; ++i) {
    // The last eight bytes are written in stored order; this hyphen splits them into groups of 4
    // and 12 digits.
    if (i == 10) *p++ = '-';
    p = WriteHex(p, aBytes[i], 2);
  }
  *p++ = '}';
  return std::string(text, static_cast<std::size_t>(p - text));
}

}  // namespace nxdb
