// The text forms of field values: numbers, currency and packed decimals, dates and times, GUIDs.
//
// These are the texts that the data-access fields give from AsString (nxdbField.h), written
// here as plain functions of a value and the regional formats so that each can be checked on
// its own. Texts are UTF-8. The decimal separator and the designators are taken as given
// (UTF-8); none of these functions writes a thousands separator.
//
// Failures: the timestamp functions raise EConvertError with the text
// "'<day>.<time>' is not a valid timestamp"; the packed decimal text raises EBcdOverflowError
// ("BCD overflow"). Nothing else raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/regional_settings.h"

namespace nxdb {

// A value that cannot be converted to the text or value asked for (the run-time library's
// conversion error; its message is the bare text).
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A packed decimal whose precision or places cannot be held ("BCD overflow").
class EBcdOverflowError : public std::runtime_error {
public:
  EBcdOverflowError() : std::runtime_error("BCD overflow") {}
};

// Milliseconds in a day; day number 1 is 1 January 0001.
inline constexpr int64_t kMSecsPerDay = 86'400'000;
// The day number of 30 December 1899, the day a time of day is counted on.
inline constexpr int32_t kDateDelta = 693'594;

// --- numbers ------------------------------------------------------------------------------

// General number text: 15 significant digits, no trailing zeros, the fixed form for a point
// position P (value = 0.d1d2... x 10^P) from -3 to 15 and the scientific form otherwise
// ("1.5E20", "5E-5"), "NAN", "INF", "-INF", "0" for zero.
std::string FormatGeneralNumber(long double aValue, std::string_view aDecimalSeparator);
// The same text, always converted at extended precision (FormatGeneralNumber takes a quicker
// double conversion for values a double holds exactly); the reference the quick path is held to.
std::string FormatGeneralNumberExtended(long double aValue, std::string_view aDecimalSeparator);

// Exact text of a value held as a signed 64-bit count of ten-thousandths (a stored BCD field):
// fixed form, at most 4 decimals, no trailing zeros, never scientific. 12345000 gives "1234.5".
std::string FormatScaledInt64(int64_t aTenThousandths, std::string_view aDecimalSeparator);

// Packed decimal text of aBytes: byte 0 the precision (digits), byte 1 sign (bit 7) and places
// (low 6 bits), then digit nibbles, high nibble first. Bytes beyond aBytes read as zero, as in
// a 34-byte buffer. Precision 0 gives "0". A precision above 64 or below the places, or a nibble
// above 9, raises EBcdOverflowError.
std::string FormatPackedDecimal(const uint8_t* aBytes, std::size_t aLength, std::string_view aDecimalSeparator);

// The value of an x87 80-bit extended number (10 little-endian bytes).
long double DecodeExtended(const uint8_t* aBytes);

// --- dates and times ------------------------------------------------------------------------

// A calendar date (proleptic Gregorian) and a time of day.
struct TnxDateParts {
  int64_t Year = 1;
  int Month = 1;
  int Day = 1;
  int DayOfWeek = 1;  // 1 = Sunday .. 7 = Saturday
};
struct TnxTimeParts {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MSec = 0;
};

// The date of day number aDay (1 = 1 January 0001); aDay must be above 0.
TnxDateParts DecodeDayNumber(int32_t aDay);
// The time of aMSecs milliseconds since midnight; aMSecs must be within 0 .. kMSecsPerDay-1.
TnxTimeParts DecodeMSecs(int32_t aMSecs);

// Formats with a Windows date pattern: d dd ddd dddd (day, day name), M MM MMM MMMM (month,
// month name), y yy yyyy (year; yyy and longer runs give the full year), g (era, "A.D."), other
// letters and characters as they stand, text in single quotes literally ('' is one quote).
// Day and month names are the English ones.
std::string FormatDatePattern(const TnxDateParts& aDate, std::string_view aPattern);
// Formats with a Windows time pattern: h hh (hour 1-12), H HH (0-23), m mm, s ss, t tt (first
// letter of, or the whole, AM/PM designator), quotes as for dates.
std::string FormatTimePattern(const TnxTimeParts& aTime, std::string_view aPattern, std::string_view aAm,
                              std::string_view aPm);

// The text of a stored date (day number): the short date. Raises EConvertError
// "'<day>.0' is not a valid timestamp" for a day number of 0 or below.
std::string FormatDateValue(int32_t aDay, const nx::platform::TnxRegionalSettings& aSettings);
// The text of a stored time (milliseconds since midnight): the long time. Raises EConvertError
// "'693594.<time>' is not a valid timestamp" for a time outside 0 .. 86,399,999.
std::string FormatTimeValue(int32_t aMSecs, const nx::platform::TnxRegionalSettings& aSettings);
// The text of a stored date-time (a double of milliseconds): rounded to whole milliseconds M,
// day M div 86,400,000 and time M mod 86,400,000 (truncating); the short date, then a blank and
// the long time unless the time is midnight. Raises EConvertError "'<day>.<time>' is not a valid
// timestamp" when M is 0, the day is 0 or below or the time is negative; a value that is not a
// finite number of milliseconds within the day-number range raises it with the text
// "'<value>' is not a valid timestamp".
std::string FormatDateTimeValue(double aMSecs, const nx::platform::TnxRegionalSettings& aSettings);

// --- GUIDs ----------------------------------------------------------------------------------

// The registry text of a 16-byte GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, the
// first three groups read little-endian.
std::string FormatGuid(const uint8_t* aBytes);

}  // namespace nxdb
