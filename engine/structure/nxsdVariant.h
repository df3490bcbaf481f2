// TnxVariant: one decoded field value, as a field descriptor's BufferAsVariant yields it.
//
// Every field type decodes to a kind that keeps its value and range unchanged:
//   Null      - no value
//   Boolean   - nxtBoolean
//   Integer   - every integer type, nxtWord32/nxtAutoInc/nxtRecRev included (held in 64 bits, so
//               4294967295 stays 4294967295)
//   Double    - nxtSingle (widened exactly) and nxtDouble
//   Extended  - nxtExtended, the 80-bit value as long double (x86-64 long double is that format)
//   Currency  - nxtCurrency and nxtBCD: the stored integer, the value times 10,000
//   Date, Time, DateTime - milliseconds counted from 30 December 1899 00:00 (negative before)
//   WideText  - UTF-16 text: nxtWideChar, nxtWideString, nxtChar without a storage code page
//   AnsiText  - 8-bit text as stored, with the code page it is in (0 = the process's ANSI
//               code page): nxtChar with a code page, nxtShortString, nxtNullString
//   Text      - UTF-8 text: the GUID's registry form
//   Bytes     - nxtByteArray
//   Decimal   - nxtFmtBCD: sign, decimal places and up to 64 digits
// Holding a value allocates only for the text and byte kinds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nx::structure {

// Days between 1 January 0001 (day 1) and 30 December 1899 (the date-time zero).
inline constexpr int32_t nxDateDelta = 693594;
inline constexpr int64_t nxMSecsPerDay = 86400000;

// A packed decimal value: Digits[0 .. Precision-1], most significant first, with the last
// Places digits after the decimal point.
struct TnxDecimal {
  uint8_t Precision = 0;
  uint8_t Places = 0;
  bool Negative = false;
  std::array<uint8_t, 64> Digits{};

  bool operator==(const TnxDecimal&) const = default;
  // "-12.5" form: '.' before the places, no trailing fraction zeros, no leading zeros.
  std::string ToString() const;
};

class TnxVariant {
public:
  enum class Kind : uint8_t {
    Null, Boolean, Integer, Double, Extended, Currency, Date, Time, DateTime,
    WideText, AnsiText, Text, Bytes, Decimal
  };

  TnxVariant() = default;

  static TnxVariant Null() { return {}; }
  static TnxVariant FromBoolean(bool aValue);
  static TnxVariant FromInteger(int64_t aValue);
  static TnxVariant FromDouble(double aValue);
  static TnxVariant FromExtended(long double aValue);
  // aScaled is the value times 10,000.
  static TnxVariant FromCurrency(int64_t aScaled);
  // aMSecs: milliseconds from 30 December 1899 00:00.
  static TnxVariant FromDate(int64_t aMSecs);
  static TnxVariant FromTime(int64_t aMSecs);
  static TnxVariant FromDateTime(int64_t aMSecs);
  static TnxVariant FromWideText(std::u16string aText);
  static TnxVariant FromAnsiText(std::string aBytes, uint32_t aCodePage);
  static TnxVariant FromText(std::string aUtf8);
  static TnxVariant FromBytes(std::vector<uint8_t> aBytes);
  static TnxVariant FromDecimal(const TnxDecimal& aValue);

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }

  // Accessors; each is meaningful for the kinds named (others give a zero value).
  bool AsBoolean() const { return int_ != 0; }                // Boolean
  int64_t AsInteger() const { return int_; }                  // Integer; Currency: scaled value
  double AsDouble() const { return double_; }                 // Double
  long double AsExtended() const { return extended_; }        // Extended
  int64_t AsCurrencyScaled() const { return int_; }           // Currency
  int64_t AsMSecs() const { return int_; }                    // Date, Time, DateTime
  const std::u16string& AsWideText() const { return wide_; }  // WideText
  const std::string& AsBytesString() const { return text_; }  // AnsiText (bytes), Text (UTF-8)
  uint32_t CodePage() const { return codePage_; }             // AnsiText
  const std::vector<uint8_t>& AsBytes() const { return bytes_; }  // Bytes
  const TnxDecimal& AsDecimal() const { return decimal_; }    // Decimal

  // The date-time as the classic floating day count (days from 30 December 1899; for days
  // before it the fraction counts away from zero: -1.25 is 29 December 1899 06:00).
  double AsDateTimeDays() const;

  // A readable text of the value: decimal integers, numbers to 15 (extended 18) significant
  // digits with '.', currency with up to 4 places, "yyyy-mm-dd", "hh:nn:ss[.zzz]", "True"/"False",
  // byte arrays as hexadecimal pairs, texts in UTF-8 (8-bit texts decoded with their code page,
  // as Latin-1 when that code page is not supported). Null gives "".
  std::string ToString() const;

  bool operator==(const TnxVariant&) const = default;

private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  double double_ = 0;
  long double extended_ = 0;
  uint32_t codePage_ = 0;
  std::string text_;
  std::u16string wide_;
  std::vector<uint8_t> bytes_;
  TnxDecimal decimal_;
};

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD) and back (invalid bytes become U+FFFD).
std::string nxUtf16ToUtf8(std::u16string_view aText);
std::u16string nxUtf8ToUtf16(std::string_view aText);

// Civil date of a day number (1 = 1 January 0001, proleptic Gregorian).
void nxDecodeDayNumber(int64_t aDayNumber, int32_t& aYear, int32_t& aMonth, int32_t& aDay);

}  // namespace nx::structure
