/*
 * Holds one value of varying kind and renders it as UTF-8 text. The factories set the kind and the
 * storage that goes with it, and ToString switches on the kind to pick the matching storage.
 * Booleans, integers, currency and the date and time kinds share int_, so the kind alone tells how
 * that number reads. Dates pass through a split into day number and time of day, floating-point
 * values through scientific notation that is then rearranged. The UTF conversions replace
 * malformed input with U+FFFD instead of failing.
 */
#include "engine/structure/nxsdVariant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace nx::structure {

TnxVariant TnxVariant::FromBoolean(bool aValue) {
  TnxVariant v;
  v.kind_ = Kind::Boolean;
  v.int_ = aValue ? 1 : 0;
  return v;
}

TnxVariant TnxVariant::FromInteger(int64_t aValue) {
  TnxVariant v;
  v.kind_ = Kind::Integer;
  v.int_ = aValue;
  return v;
}

TnxVariant TnxVariant::FromDouble(double aValue) {
  TnxVariant v;
  v.kind_ = Kind::Double;
  v.double_ = aValue;
  return v;
}

TnxVariant TnxVariant::FromExtended(long double aValue) {
  TnxVariant v;
  v.kind_ = Kind::Extended;
  v.extended_ = aValue;
  return v;
}

// The amount is counted in ten-thousandths, which keeps four decimals exact: 12345 stands for
// 1.2345.
TnxVariant TnxVariant::FromCurrency(int64_t aScaled) {
  TnxVariant v;
  v.kind_ = Kind::Currency;
  v.int_ = aScaled;
  return v;
}

// Takes the same millisecond count as FromTime and FromDateTime. Nothing is cut off here; ToString
// shows only the part that the kind calls for.
TnxVariant TnxVariant::FromDate(int64_t aMSecs) {
  TnxVariant v;
  v.kind_ = Kind::Date;
  v.int_ = aMSecs;
  return v;
}

TnxVariant TnxVariant::FromTime(int64_t aMSecs) {
  TnxVariant v;
  v.kind_ = Kind::Time;
  v.int_ = aMSecs;
  return v;
}

TnxVariant TnxVariant::FromDateTime(int64_t aMSecs) {
  TnxVariant v;
  v.kind_ = Kind::DateTime;
  v.int_ = aMSecs;
  return v;
}

TnxVariant TnxVariant::FromWideText(std::u16string aText) {
  TnxVariant v;
  v.kind_ = Kind::WideText;
  v.wide_ = std::move(aText);
  return v;
}

// The bytes are kept as given, together with their code page, and are decoded only in ToString.
TnxVariant TnxVariant::FromAnsiText(std::string aBytes, uint32_t aCodePage) {
  TnxVariant v;
  v.kind_ = Kind::AnsiText;
  v.text_ = std::move(aBytes);
  v.codePage_ = aCodePage;
  return v;
}

TnxVariant TnxVariant::FromText(std::string aUtf8) {
  TnxVariant v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(aUtf8);
  return v;
}

TnxVariant TnxVariant::FromBytes(std::vector<uint8_t> aBytes) {
  TnxVariant v;
  v.kind_ = Kind::Bytes;
  v.bytes_ = std::move(aBytes);
  return v;
}

TnxVariant TnxVariant::FromDecimal(const TnxDecimal& aValue) {
  TnxVariant v;
  v.kind_ = Kind::Decimal;
  v.decimal_ = aValue;
  return v;
}

namespace {

// Splits a millisecond count from the date-time zero into day number and time of day.
void SplitMSecs(int64_t aMSecs, int64_t& aDayNumber, int64_t& aTimeOfDay) {
  int64_t days = aMSecs / nxMSecsPerDay;
  int64_t rest = aMSecs % nxMSecsPerDay;
  // C++ division rounds toward zero, but the time of day must not be negative. For -1 ms the
  // quotient 0 and rest -1 become day -1 and the last millisecond of that day.
  if (rest < 0) {
    rest += nxMSecsPerDay;
    --days;
  }
  // Moves from days counted from the date-time zero to the numbering that nxDecodeDayNumber
  // expects.
  aDayNumber = days + nxDateDelta;
  aTimeOfDay = rest;
}

std::string DateText(int64_t aDayNumber) {
  int32_t y, m, d;
  nxDecodeDayNumber(aDayNumber, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Expects a time within one day, as SplitMSecs delivers it. 3723004 gives 01:02:03.004; without
// the odd 4 ms the fraction is left out.
std::string TimeText(int64_t aTimeOfDay) {
  char buf[32];
  int h = int(aTimeOfDay / 3600000), n = int(aTimeOfDay / 60000 % 60), s = int(aTimeOfDay / 1000 % 60),
      z = int(aTimeOfDay % 1000);
  if (z != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, z);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

// General number text: aDigitsText/aExponent from "%.*e"; up to aPrecision significant digits,
// fixed form for exponents -4 .. aPrecision-1, else scientific "1.5E20".
std::string GeneralText(const char* aScientific, int aPrecision) {
  std::string s(aScientific);
  if (s.find_first_of("nN") != std::string::npos) return "NAN";
  bool negative = !s.empty() && s[0] == '-';
  if (s.find_first_of("iI") != std::string::npos) return negative ? "-INF" : "INF";
  size_t e = s.find_first_of("eE");
  std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits;
  // Keeping only digits drops the decimal separator whatever the C locale uses. "1.50000000000000"
  // becomes "15" once the trailing zeros are gone.
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Returns before the sign is added, so negative zero reads "0".
  if (digits == "0") return "0";
  // The value is 0.digits times ten to the power of point. With digits "12345", point 4 gives
  // 1234.5. With digits "12", point -3 gives 0.00012, while -4 is below the limit and gives
  // 1.2E-5.
  int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point > aPrecision || point < -3) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(point - 1);
  } else if (point <= 0) {
    out += "0." + std::string(size_t(-point), '0') + digits;
  } else {
    if (digits.size() <= size_t(point)) {
      out += digits + std::string(size_t(point) - digits.size(), '0');
    } else {
      out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
  }
  return out;
}

// Writes one to four bytes by the size of the code; 0xE9 becomes C3 A9. It does not test for
// surrogates, so callers must replace them first.
void AppendUtf8(std::string& aOut, uint32_t aCode) {
  if (aCode < 0x80) {
    aOut += char(aCode);
  } else if (aCode < 0x800) {
    aOut += char(0xC0 | (aCode >> 6));
    aOut += char(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += char(0xE0 | (aCode >> 12));
    aOut += char(0x80 | ((aCode >> 6) & 0x3F));
    aOut += char(0x80 | (aCode & 0x3F));
  } else {
    aOut += char(0xF0 | (aCode >> 18));
    aOut += char(0x80 | ((aCode >> 12) & 0x3F));
    aOut += char(0x80 | ((aCode >> 6) & 0x3F));
    aOut += char(0x80 | (aCode & 0x3F));
  }
}

}  // namespace

double TnxVariant::AsDateTimeDays() const {
  int64_t dayNumber, timeOfDay;
  SplitMSecs(int_, dayNumber, timeOfDay);
  double days = double(dayNumber - nxDateDelta);
  double fraction = double(timeOfDay) / double(nxMSecsPerDay);
  // The fraction extends away from zero on both sides: day -1 at 18:00 is -1.75, not -0.25. Adding
  // it to a negative day would give a different moment.
  return days >= 0 ? days + fraction : days - fraction;
}

std::string TnxDecimal::ToString() const {
  if (Precision == 0) return "0";
  std::string intPart, fracPart;
  // Digits before this position belong to the integer part. Precision 5, Places 2 and digits 0 1 2
  // 5 0 split into "012" and "50", which read 12.5 after trimming.
  int whole = int(Precision) - int(Places);
  for (int i = 0; i < int(Precision) && i < 64; ++i) {
    char c = char('0' + (Digits[size_t(i)] % 10));
    if (i < whole)
      intPart += c;
    else
      fracPart += c;
  }
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  size_t firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  // Tested after trimming, so a negative value whose digits are all zero loses its minus sign.
  bool zero = intPart == "0" && fracPart.empty();
  std::string out = (Negative && !zero) ? "-" : "";
  out += intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  return out;
}

std::string TnxVariant::ToString() const {
  char buf[64];
  switch (kind_) {
    case Kind::Null:
      return {};
    case Kind::Boolean:
      return int_ ? "True" : "False";
    case Kind::Integer:
      return std::to_string(int_);
    case Kind::Double:
      // One digit before the point and 14 after it make the 15 significant digits passed on to
      // GeneralText; the extended case pairs 17 with 18 in the same way.
      std::snprintf(buf, sizeof buf, "%.14e", double_);
      return GeneralText(buf, 15);
    case Kind::Extended:
      std::snprintf(buf, sizeof buf, "%.17Le", extended_);
      return GeneralText(buf, 18);
    case Kind::Currency: {
      // Negated as unsigned, because the lowest int64_t has no positive counterpart.
      uint64_t magnitude = int_ < 0 ? uint64_t(0) - uint64_t(int_) : uint64_t(int_);
      std::string out = (int_ < 0 ? "-" : "") + std::to_string(magnitude / 10000);
      // The padding keeps the place value: 50 becomes "0050" and reads 0.005. The sign was taken
      // from int_, so -50 still reads -0.005 although its whole part is 0.
      std::snprintf(buf, sizeof buf, "%04u", unsigned(magnitude % 10000));
      std::string fraction = buf;
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (!fraction.empty()) out += "." + fraction;
      return out;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: {
      int64_t dayNumber, timeOfDay;
      SplitMSecs(int_, dayNumber, timeOfDay);
      if (kind_ == Kind::Date) return DateText(dayNumber);
      if (kind_ == Kind::Time) return TimeText(timeOfDay);
      // A date-time at exactly midnight reads as the date alone.
      return timeOfDay == 0 ? DateText(dayNumber) : DateText(dayNumber) + " " + TimeText(timeOfDay);
    }
    case Kind::WideText:
      return nxUtf16ToUtf8(wide_);
    case Kind::AnsiText: {
      // Decoded with its code page (0: the process's ANSI code page); bytes of a code page that
      // cannot be converted read as Latin-1, which keeps ASCII intact.
      std::u16string wide;
      int error = 0;
      if (nx::platform::TryMultiByteToWide(codePage_, text_, wide, error)) return nxUtf16ToUtf8(wide);
      std::string out;
      for (unsigned char c : text_) AppendUtf8(out, c);
      return out;
    }
    case Kind::Text:
      return text_;
    case Kind::Bytes: {
      std::string out;
      for (uint8_t b : bytes_) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
      }
      return out;
    }
    case Kind::Decimal:
      return decimal_.ToString();
  }
  return {};
}

std::string nxUtf16ToUtf8(std::u16string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    uint32_t c = aText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(aText[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so each one becomes a replacement
      // character.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string nxUtf8ToUtf16(std::string_view aText) {
  std::u16string out;
  out.reserve(aText.size());
  size_t i = 0;
  while (i < aText.size()) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    uint32_t code = 0xFFFD;
    size_t need = 0;
    // The smallest code that needs this many bytes. It exposes overlong forms: C0 80 decodes to 0,
    // below 0x80, and is replaced.
    uint32_t min = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F, need = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F, need = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07, need = 3, min = 0x10000;
    }
    ++i;
    if (c >= 0x80 && need == 0) code = 0xFFFD;
    bool ok = true;
    for (size_t k = 0; k < need; ++k) {
      // The byte that breaks a sequence is not consumed, so it starts the next character: C3 41
      // yields U+FFFD followed by "A".
      if (i >= aText.size() || (static_cast<unsigned char>(aText[i]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(aText[i]) & 0x3F);
      ++i;
    }
    if (!ok || (need && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))) code = 0xFFFD;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += char16_t(0xD800 + (code >> 10));
      out += char16_t(0xDC00 + (code & 0x3FF));
    } else {
      out += char16_t(code);
    }
  }
  return out;
}

void nxDecodeDayNumber(int64_t aDayNumber, int32_t& aYear, int32_t& aMonth, int32_t& aDay) {
  // Days since 1 January 1970, then the proleptic Gregorian civil date.
  int64_t z = aDayNumber - 719163 + 719468;
  // An era is 400 years of 146097 days. The subtraction makes the division round down for negative
  // days, which keeps doe within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For day 719163, doy is 306, so mp is 10 and the result is day 1
  // of month 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year: 1969 becomes 1970 in that example.
  aYear = int32_t(y + (m <= 2 ? 1 : 0));
  aMonth = int32_t(m);
  aDay = int32_t(d);
}

}  // namespace nx::structure
