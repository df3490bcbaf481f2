// Value texts on their own: general numbers, exact ten-thousandths, packed decimals, extended
// numbers, calendar dates, date and time patterns, the timestamp errors and GUIDs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "client/nxdbFieldText.h"

using namespace nxdb;

// Covers the choice between fixed and scientific form, the rounding to 15 significant digits and
// the special values, each with the separator handed in.
TEST(GeneralNumberText, FixedAndScientificFormsWithTheRegionalSeparator) {
  // Kept as a float so that the case below widens the rounded value. The nearest float to 0.1
  // shows its error within 15 digits, hence 0.100000001490116.
  const float singleTenth = 0.1f;
  struct Case {
    // P in the notes below is the exponent when the value is written as 0.ddd times 10 to the P.
    // 0.0001 has P = -3 and stays fixed, 0.00005 has P = -4 and turns scientific; at the upper end
    // 1E15 has P = 16 and does so too.
    long double value;
    // Inserted as a whole string, so it may be longer than one character, as the last case shows.
    const char* separator;
    const char* text;
  } cases[] = {
      {0.5, ".", "0.5"},
      {100, ".", "100"},
      {1234567.125, ".", "1234567.125"},
      {0.0001, ".", "0.0001"},
      {0.00005, ".", "5E-5"},
      {1.5e20, ".", "1.5E20"},
      {static_cast<double>(singleTenth), ".", "0.100000001490116"},
      {0, ".", "0"},
      {-3.5, ".", "-3.5"},
      {1234.5, ",", "1234,5"},
      {3.9e-5, ",", "3,9E-5"},
      {2.5e17, ",", "2,5E17"},
      {-1234.5625, ",", "-1234,5625"},
      {0.001, ".", "0.001"},                      // P = -2: still fixed
      {123456789012345.0, ".", "123456789012345"},  // P = 15: still fixed
      {1234567890123456.0, ".", "1.23456789012346E15"},
      {1e15, ".", "1E15"},
      {2.0 / 3.0, ".", "0.666666666666667"},
      {-1e-10, ".", "-1E-10"},
      {std::numeric_limits<double>::quiet_NaN(), ".", "NAN"},
      {std::numeric_limits<double>::infinity(), ".", "INF"},
      {-std::numeric_limits<double>::infinity(), ".", "-INF"},
      {12.5, "<>", "12<>5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatGeneralNumber(c.value, c.separator), c.text) << static_cast<double>(c.value);
}

// The stored integer counts ten-thousandths. The text is exact to the last digit, which a detour
// through a double could not promise for the largest values.
TEST(ScaledIntegerText, ExactWithUpToFourDecimals) {
  struct Case {
    // Trailing zeros go, and the separator with them if nothing follows: 100010 is 10.0010 and
    // prints as 10.001. The sign must survive a zero whole part, as in -5, and INT64_MIN has no
    // positive counterpart in 64 bits.
    int64_t stored;
    const char* text;
  } cases[] = {
      {12345000, "1234.5"},
      {12345, "1.2345"},
      {10000, "1"},
      {0, "0"},
      {-5, "-0.0005"},
      {1, "0.0001"},
      {100010, "10.001"},
      {5000, "0.5"},
      {-250000, "-25"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatScaledInt64(c.stored, "."), c.text) << c.stored;
  EXPECT_EQ(FormatScaledInt64(12345000, ","), "1234,5");
}

TEST(PackedDecimalText, DigitsPlacesAndSign) {
  struct Case {
    // Precision, then places with 0x80 as the sign bit, then two digits per byte, high nibble
    // first. For 10, 0x82 and the digits 0000012345, two places give 123.45 and the sign bit makes
    // it -123.45. Leading and trailing zeros are dropped.
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{10, 2, 0x00, 0x00, 0x01, 0x23, 0x45}, "123.45"},
      {{10, 0x82, 0x00, 0x00, 0x01, 0x23, 0x45}, "-123.45"},
      {{10, 2, 0x00, 0x00, 0x01, 0x23, 0x40}, "123.4"},
      {{10, 2, 0x00, 0x00, 0x01, 0x23, 0x00}, "123"},
      {{10, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},  // no minus sign for zero
      {{4, 4, 0x12, 0x30}, "0.123"},
      {{4, 2, 0x00, 0x05}, "0.05"},
      {{3, 0, 0x12, 0x30}, "123"},  // odd precision: the last nibble is not a digit
      {{0, 0}, "0"},
      {{6, 0, 0x12}, "120000"},  // digits beyond the stored bytes read as zero
  };
  // The size goes along so that the reader can tell where the stored digits end; a precision of 6
  // with one byte stored gives 12 followed by four zeros.
  for (const Case& c : cases) EXPECT_EQ(FormatPackedDecimal(c.bytes.data(), c.bytes.size(), "."), c.text);
  // Precision 5 takes the digits 12345 and leaves the last nibble unread; 0x81 is one place with a
  // minus sign.
  const uint8_t withComma[] = {5, 0x81, 0x12, 0x34, 0x50};
  EXPECT_EQ(FormatPackedDecimal(withComma, sizeof withComma, ","), "-1234,5");
}

TEST(PackedDecimalText, InvalidPrecisionPlacesOrDigitsRaiseBcdOverflow) {
  const std::vector<std::vector<uint8_t>> invalid = {
      {65, 0, 0x12},     // precision above 64
      {2, 3, 0x12},      // places above the precision
      {2, 0, 0x1A},      // a nibble that is no digit
  };
  // The three kinds of damage are to raise the same exception with the same text, so a caller
  // cannot tell them apart by it.
  for (const auto& bytes : invalid) {
    try {
      FormatPackedDecimal(bytes.data(), bytes.size(), ".");
      ADD_FAILURE() << "no error for precision " << int(bytes[0]);
    } catch (const EBcdOverflowError& e) {
      EXPECT_STREQ(e.what(), "BCD overflow");
    }
  }
}

TEST(ExtendedNumbers, DecodeTheTenStoredBytes) {
  struct Case {
    // Eight mantissa bytes, low byte first and with an explicit leading bit, then sign and
    // exponent in two bytes. The exponent is offset by 0x3FFF: 0x47CF - 0x3FFF = 2000, the power
    // in the case below.
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}, "1.5"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF}, "-1"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      // 2^2000, far beyond a double.
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCF, 0x47}, "1.14813069527425E602"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, "INF"},
      {{1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}, "NAN"},
  };
  // The 2^2000 case holds only if the value stays wider than a double all the way from the decoder
  // to the formatter.
  for (const Case& c : cases) EXPECT_EQ(FormatGeneralNumber(DecodeExtended(c.bytes.data()), "."), c.text);
}

TEST(Calendar, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  struct Case {
    int32_t day;
    int64_t year;
    // dayOfWeek runs from 1 for Sunday to 7 for Saturday. The cases include a leap day in a
    // century year divisible by 400 and the step past year 9999.
    int month, dayOfMonth, dayOfWeek;
  } cases[] = {
      {1, 1, 1, 1, 2},              // a Monday
      {kDateDelta, 1899, 12, 30, 7},  // a Saturday
      {736329, 2016, 12, 31, 7},
      {736330, 2017, 1, 1, 1},
      {730179, 2000, 2, 29, 3},
      {3652059, 9999, 12, 31, 6},
      {3652060, 10000, 1, 1, 7},
  };
  for (const Case& c : cases) {
    const TnxDateParts parts = DecodeDayNumber(c.day);
    EXPECT_EQ(parts.Year, c.year) << c.day;
    EXPECT_EQ(parts.Month, c.month) << c.day;
    EXPECT_EQ(parts.Day, c.dayOfMonth) << c.day;
    EXPECT_EQ(parts.DayOfWeek, c.dayOfWeek) << c.day;
  }
}

TEST(DatePatterns, WindowsPatternLetters) {
  const TnxDateParts date = DecodeDayNumber(736331);  // Monday, 2 January 2017
  struct Case {
    // The number of repeated letters picks the form: d is 2, dd is 02, ddd is Mon and dddd is
    // Monday. Text in single quotes is copied as it stands, and a doubled quote gives one quote
    // inside or outside such text.
    const char* pattern;
    const char* text;
  } cases[] = {
      {"dd.MM.yyyy", "02.01.2017"},
      {"M/d/yyyy", "1/2/2017"},
      {"yyyy-MM-dd", "2017-01-02"},
      {"d/M/yy", "2/1/17"},
      {"y", "17"},
      {"dddd, MMMM d, yyyy", "Monday, January 2, 2017"},
      {"ddd dd MMM", "Mon 02 Jan"},
      {"dd 'de' MMMM", "02 de January"},
      {"'It''s' d", "It's 2"},
      {"d''M", "2'1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDatePattern(date, c.pattern), c.text) << c.pattern;
  // Four letters are a minimum width: year 10000 keeps its five digits, and year 100 below is
  // filled up to 0100, while yy takes the last two digits.
  EXPECT_EQ(FormatDatePattern(DecodeDayNumber(3652060), "dd.MM.yyyy"), "01.01.10000");
  EXPECT_EQ(FormatDatePattern(DecodeDayNumber(36524), "dd.MM.yyyy yy"), "31.12.0100 00");
}

TEST(TimePatterns, TwelveAndTwentyFourHourClocks) {
  struct Case {
    // Milliseconds since midnight: 50707000 is 14 h (50400000) plus 5 min (300000) plus 7 s
    // (7000). A remainder below a second is dropped, so 86399999 still prints 59 seconds.
    int32_t msecs;
    const char* pattern;
    const char* text;
  } cases[] = {
      {0, "HH:mm:ss", "00:00:00"},
      {50707000, "HH:mm:ss", "14:05:07"},
      {50707000, "H:m:s", "14:5:7"},
      {1000, "h:mm:ss tt", "12:00:01 am"},
      {43200000, "h:mm:ss tt", "12:00:00 pm"},
      {86399999, "h:mm:ss tt", "11:59:59 pm"},
      {32700000, "hh:mm t", "09:05 a"},
      {50707000, "HH 'h' mm", "14 h 05"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimePattern(DecodeMSecs(c.msecs), c.pattern, "am", "pm"), c.text);
  // With an empty designator tt adds nothing, but the blank before it in the pattern stays.
  EXPECT_EQ(FormatTimePattern(DecodeMSecs(50707000), "h:mm tt", "", ""), "2:05 ");
}

TEST(TimestampTexts, DatesTimesAndDateTimesWithTheRegionalFormats) {
  nx::platform::TnxRegionalSettings settings;
  settings.ShortDatePattern = "dd.MM.yyyy";
  settings.LongTimePattern = "HH:mm:ss";
  const double created = 736329.0 * 86400000.0 + 50707000.0;  // 31.12.2016 14:05:07
  EXPECT_EQ(FormatDateTimeValue(created, settings), "31.12.2016 14:05:07");
  // At exactly midnight the time is left out, so the text is the date alone.
  EXPECT_EQ(FormatDateTimeValue(736329.0 * 86400000.0, settings), "31.12.2016");
  EXPECT_EQ(FormatDateTimeValue(created + 0.4, settings), "31.12.2016 14:05:07");  // rounded to whole ms
  // One day's worth of milliseconds is day 1 at midnight, the smallest value accepted.
  EXPECT_EQ(FormatDateTimeValue(86400000.0, settings), "01.01.0001");
  EXPECT_EQ(FormatDateValue(736331, settings), "02.01.2017");
  EXPECT_EQ(FormatTimeValue(86399999, settings), "23:59:59");
}

TEST(TimestampTexts, InvalidValuesRaiseTheConversionError) {
  nx::platform::TnxRegionalSettings settings;
  struct Case {
    // Wraps calls to different formatters so that one loop can check them. The lambdas hold
    // settings by reference, which therefore has to outlive the table.
    std::function<std::string()> format;
    // Day and rest come from a division that truncates toward zero, so both can be negative:
    // -86400001 gives -1 and -1. Values that cannot be split, NAN and 1E300, appear as plain
    // numbers.
    const char* message;
  } cases[] = {
      {[&] { return FormatDateValue(0, settings); }, "'0.0' is not a valid timestamp"},
      {[&] { return FormatDateValue(-7, settings); }, "'-7.0' is not a valid timestamp"},
      {[&] { return FormatTimeValue(-1, settings); }, "'693594.-1' is not a valid timestamp"},
      {[&] { return FormatTimeValue(86400000, settings); }, "'693594.86400000' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(0.0, settings); }, "'0.0' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(86399999.0, settings); }, "'0.86399999' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(-5.0, settings); }, "'0.-5' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(-86400001.0, settings); }, "'-1.-1' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(std::nan(""), settings); }, "'NAN' is not a valid timestamp"},
      {[&] { return FormatDateTimeValue(1e300, settings); }, "'1E300' is not a valid timestamp"},
  };
  for (const Case& c : cases) {
    try {
      // The text is kept so that a call that wrongly succeeds can report what it returned.
      const std::string text = c.format();
      ADD_FAILURE() << "no error, got " << text << " instead of " << c.message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Checks the formatter on bare bytes, without a record: hexadecimal letters are upper case, and
// zero digits are written out so that the text keeps its full width.
TEST(GuidText, BracedUpperCaseWithLittleEndianGroups) {
  const uint8_t bytes[16] = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x11,
                             0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};
  EXPECT_EQ(FormatGuid(bytes), "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
  const uint8_t zero[16] = {};
  EXPECT_EQ(FormatGuid(zero), "{00000000-0000-0000-0000-000000000000}");
}
