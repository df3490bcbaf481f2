// The general number text takes a double conversion for values a double holds exactly; these
// tests hold it to the extended-precision conversion, digit for digit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "client/nxdbFieldText.h"

using namespace nxdb;

namespace {

template <typename T>
void AddLimits(std::vector<long double>& aValues) {
  using L = std::numeric_limits<T>;
  for (const T v : {L::max(), L::lowest(), L::min(), L::denorm_min(), L::epsilon()}) {
    aValues.push_back(static_cast<long double>(v));
    aValues.push_back(-static_cast<long double>(v));
  }
}

// Repeatable pseudo-random 64-bit words for the sweeps.
class XorShift {
public:
  explicit XorShift(uint64_t aSeed) : state_(aSeed) {}
  uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

private:
  uint64_t state_;
};

}  // namespace

TEST(GeneralNumberPaths, TrickyValuesGiveTheExtendedText) {
  std::vector<long double> values = {
      0.1f, 0.1, 0.1L, 1e15, 1e15 + 1, 1e16, 1e-5, 1e-4, 0.001, 1e21, 1.5e20, 5e-5, -0.0, -0.0f, 1.0 / 3,
      2.0f / 3, static_cast<long double>(int64_t{123456789012345678}), 9007199254740992.0, 9007199254740993.0L,
      // Exact ties at the fifteenth digit: round half to even in both conversions.
      1234567890123455.0, 1234567890123465.0, 999999999999999.5, 0.5, 2.5, 100000000000000.5,
      123456789012345.25, 0.30000000000000004, 1.7976931348623157e308,
      // Around the limits of the few-decimals shortcut.
      99999999999.9999, 100000000000.0001, 0.0001, 0.00015, 0.00005, 12345.6789, 922337203685.4775807,
  };
  AddLimits<float>(values);
  AddLimits<double>(values);
  AddLimits<long double>(values);
  AddLimits<int64_t>(values);
  AddLimits<int32_t>(values);
  AddLimits<uint64_t>(values);
  AddLimits<int16_t>(values);
  for (const long double v : values) {
    EXPECT_EQ(FormatGeneralNumber(v, "."), FormatGeneralNumberExtended(v, ".")) << static_cast<double>(v);
    EXPECT_EQ(FormatGeneralNumber(v, ","), FormatGeneralNumberExtended(v, ",")) << static_cast<double>(v);
  }
  // Spot texts so that both conversions cannot agree on a wrong answer.
  EXPECT_EQ(FormatGeneralNumber(0.1f, "."), "0.100000001490116");
  EXPECT_EQ(FormatGeneralNumber(1234567890123455.0, "."), "1.23456789012346E15");
  EXPECT_EQ(FormatGeneralNumber(static_cast<long double>(int64_t{123456789012345678}), "."), "1.23456789012346E17");
  EXPECT_EQ(FormatGeneralNumber(-0.0, "."), "0");
  EXPECT_EQ(FormatGeneralNumber(std::numeric_limits<double>::denorm_min(), "."), "4.94065645841247E-324");
  EXPECT_EQ(FormatGeneralNumber(std::numeric_limits<float>::max(), "."), "3.40282346638529E38");
}

TEST(GeneralNumberPaths, SweepOfDoubleBitPatternsAndIntegers) {
  // Every exponent is reached by random bit patterns; integers around 2^53 and decimal ties
  // exercise the last digit.
  XorShift next(0x9E3779B97F4A7C15u);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(next());
    const float f = std::bit_cast<float>(static_cast<uint32_t>(next()));
    const auto n = static_cast<int64_t>(next() >> (next() % 64));
    // Amounts with few decimals, whose shortest texts are short.
    const double amount = static_cast<double>(n % 100'000'000'000) / (i % 2 == 0 ? 100.0 : 10'000.0);
    for (const long double v : {static_cast<long double>(d), static_cast<long double>(f), static_cast<long double>(n),
                                static_cast<long double>(amount), static_cast<long double>(static_cast<float>(amount)),
                                static_cast<long double>(1'000'000'000'000'005 + (n & 0x7FFF'FFFF'FFFF'FFFF) % 800'000'000'000'000 * 10)}) {
      if (std::isnan(v)) continue;
      ASSERT_EQ(FormatGeneralNumber(v, "."), FormatGeneralNumberExtended(v, ".")) << static_cast<double>(v);
      ++compared;
    }
  }
  EXPECT_GT(compared, 70000);
}

// Dates, times and GUIDs write their digits directly; held here to the C formats they replace.
TEST(DirectDigitTexts, MatchTheCFormatsOverASweep) {
  XorShift next(0x2545F4914F6CDD1Du);
  char expected[64];
  for (int i = 0; i < 5000; ++i) {
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
    std::snprintf(expected, sizeof expected, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    ASSERT_EQ(FormatGuid(bytes), expected);

    TnxDateParts date;
    date.Day = static_cast<int>(next() % 40);
    date.Month = static_cast<int>(next() % 12) + 1;
    date.Year = static_cast<int64_t>(next() % 200'000) - 100'000;
    std::snprintf(expected, sizeof expected, "%d/%02d/%lld-%04lld-%lld-%02lld", date.Day, date.Month,
                  static_cast<long long>(date.Year % 100), static_cast<long long>(date.Year),
                  static_cast<long long>(date.Year % 100), static_cast<long long>(date.Year % 100));
    ASSERT_EQ(FormatDatePattern(date, "d/MM/y-yyyy-y-yy"),
              expected);

    TnxTimeParts time = DecodeMSecs(static_cast<int32_t>(next() % kMSecsPerDay));
    std::snprintf(expected, sizeof expected, "%d:%02d:%d:%02d %02d", time.Hour, time.Hour, time.Minute, time.Minute,
                  time.Second);
    ASSERT_EQ(FormatTimePattern(time, "H:HH:m:mm ss", "AM", "PM"), expected);
  }
}
