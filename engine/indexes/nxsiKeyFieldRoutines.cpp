/*
 * Orders index key fields, builds their bytes from record fields and decodes them back into
 * variant values. BindCompare selects a full and, for strings and byte arrays, a partial
 * comparison by type, text mode and direction, and hands them back as plain function pointers. The
 * builders copy, convert, truncate or filter a field into a zeroed key, and the record comparisons
 * near the end go back through the engine, either on the record bytes or on two keys built in
 * temporary buffers. Nothing is remembered between calls: lengths, code pages and the collator are
 * read from the engine passed in.
 */
#include "engine/indexes/nxsiKeyFieldRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/errors/nxllOSError.h"
#include "engine/indexes/nxsiRawValue.h"
#include "platform/collation.h"

namespace nx::indexes::routines {

using namespace nx::structure;

namespace {

// ----- small helpers -------------------------------------------------------------------------

template <class T>
int Order(T x, T y) {
  // Compares instead of subtracting, so a pair such as INT32_MIN and 1 gives -1 with no overflow.
  return x < y ? -1 : (y < x ? 1 : 0);
}

// Only a to z change: 0x62 becomes 0x42, while accented letters stay as they are. Because folding
// goes upward, an underscore (0x5F) sorts after the letters when case is ignored.
inline uint32_t Fold(uint32_t c) { return (c >= 0x61 && c <= 0x7A) ? c - 0x20 : c; }

// The index counts units, not bytes. Putting the unit together from two bytes, low byte first,
// lets p sit at an odd address inside a record or key.
char16_t Unit(const uint8_t* p, int32_t i) { return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// Units before the first zero unit, at most aMax.
int32_t WideLen(const uint8_t* p, int32_t aMax) {
  int32_t n = 0;
  while (n < aMax && Unit(p, n) != 0) ++n;
  return n;
}

int32_t NullLen(const uint8_t* p, int32_t aMax) {
  // Without a zero byte the result is aMax, so a field filled to its last byte is read no further
  // than its end.
  int32_t n = 0;
  while (n < aMax && p[n] != 0) ++n;
  return n;
}

std::u16string WideText(const uint8_t* p, int32_t aUnits) {
  // The copy gives the collator properly aligned UTF-16, which raw key bytes do not guarantee.
  std::u16string s(static_cast<size_t>(aUnits), u'\0');
  for (int32_t i = 0; i < aUnits; ++i) s[static_cast<size_t>(i)] = Unit(p, i);
  return s;
}

[[noreturn]] void RaiseConversion(const char* aAction) {
  // Both numeric codes are passed as 0; the action text is what tells one failing conversion from
  // another.
  throw errors::nxOSException(0, 0, aAction);
}

int32_t ResolvePartial(int32_t p, int32_t aFirstLen, int32_t aSecondLen) {
  // The two marker values stand for "as long as the first value" or "as long as the second" and
  // are tested before the clamp. Another negative length becomes 0, which leaves nothing to
  // compare and makes the values equal.
  if (p == nxPartialLenFirst) return aFirstLen;
  if (p == nxPartialLenSecond) return aSecondLen;
  return std::max(p, 0);
}

int32_t KL(const Engine& e) { return e.KeyLength(); }
// One byte of the key holds the length, and a length byte can count no further than 255. KL 21
// gives 20 characters, KL 300 gives 255.
int32_t ShortMax(const Engine& e) { return std::min(KL(e) - 1, 255); }
// One unit is set aside for the zero terminator and an odd last byte is dropped: KL 22 gives 10
// units, and so does KL 23.
int32_t WideMax(const Engine& e) { return KL(e) / 2 - 1; }

// ----- numbers -------------------------------------------------------------------------------

int CmpBoolean(const Engine&, const uint8_t* a, const uint8_t* b) { return Order(a[0] != 0, b[0] != 0); }

template <class T>
int CmpNum(const Engine&, const uint8_t* a, const uint8_t* b) {
  // T decides the signedness as well as the width: byte 0xFF sorts above 1 as uint8_t, but below
  // it, as -1, when T is int8_t.
  return Order(LoadRaw<T>(a), LoadRaw<T>(b));
}

long double LoadExtended(const uint8_t* p) {
  long double v = 0;
  // The stored value takes 10 bytes while long double may occupy more. The zeroed buffer fills the
  // difference, so bytes that follow the value in the key are neither read nor mixed in.
  uint8_t buffer[sizeof(long double)] = {};
  std::memcpy(buffer, p, 10);
  std::memcpy(&v, buffer, sizeof v);
  return v;
}

int CmpExtended(const Engine&, const uint8_t* a, const uint8_t* b) { return Order(LoadExtended(a), LoadExtended(b)); }

// A packed decimal reduced to sign, integer digits and fraction digits without leading or
// trailing zeros.
struct Packed {
  // Stays false for zero, so that both signs of zero compare equal.
  bool negative = false;
  std::string whole, fraction;
};

// Byte 0 is the precision, byte 1 holds the sign in 0x80 and the decimal places in the low six
// bits, then come two digits per byte, high half first. The bytes 05 02 12 34 50 give the digits
// 12345, split into whole "123" and fraction "45".
Packed Unpack(const uint8_t* p, int32_t aLength) {
  Packed v;
  // The digits that fit behind the two header bytes. It limits the precision, so an oversized
  // precision byte cannot lead the loop beyond the key.
  const int32_t available = std::max(0, (aLength - 2) * 2);
  const int32_t precision = std::min<int32_t>(p[0], available);
  // Places may not exceed the precision, otherwise the split position below would be negative.
  const int32_t places = std::min<int32_t>(p[1] & 0x3F, precision);
  std::string digits;
  for (int32_t i = 0; i < precision; ++i) {
    const uint8_t byte = p[2 + i / 2];
    const int d = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    // A half byte above 9 counts as 9, which keeps the strings purely decimal and so comparable as
    // text.
    digits.push_back(static_cast<char>('0' + std::min(d, 9)));
  }
  v.whole = digits.substr(0, static_cast<size_t>(precision - places));
  v.fraction = digits.substr(static_cast<size_t>(precision - places));
  // When no other digit than zero is found, the whole part is emptied; 0.5 and .5 thus become the
  // same value.
  v.whole.erase(0, v.whole.find_first_not_of('0') == std::string::npos ? v.whole.size() : v.whole.find_first_not_of('0'));
  while (!v.fraction.empty() && v.fraction.back() == '0') v.fraction.pop_back();
  v.negative = (p[1] & 0x80) != 0 && !(v.whole.empty() && v.fraction.empty());
  return v;
}

int CmpFmtBCD(const Engine& e, const uint8_t* a, const uint8_t* b) {
  const Packed x = Unpack(a, KL(e));
  const Packed y = Unpack(b, KL(e));
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  // With leading zeros gone, the longer whole part is the larger number: "100" beats "99" by size
  // before the text is looked at. Equal sizes can then be compared digit by digit.
  int magnitude = Order(x.whole.size(), y.whole.size());
  if (magnitude == 0) magnitude = Order(x.whole.compare(y.whole), 0);
  // Fractions line up at the decimal point, so plain text order fits whatever their lengths: "5"
  // is above "45" (.5 > .45), and "4", a prefix of "45", is below it.
  if (magnitude == 0) magnitude = Order(x.fraction.compare(y.fraction), 0);
  // Among negative numbers the larger magnitude is the smaller value, so -2 sorts before -1.
  return x.negative ? -magnitude : magnitude;
}

int CmpBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  // Bytes compare as unsigned. The result is reduced to -1, 0 or 1 because memcmp promises only a
  // sign and the descending wrappers negate what they get.
  const int r = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CmpByteArray(const Engine& e, const uint8_t* a, const uint8_t* b) { return CmpBytes(a, b, KL(e)); }
int PartialByteArray(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  // A byte array has no length of its own, so the partial length is just held within 0 and KL; 0
  // makes the two values equal.
  return CmpBytes(a, b, std::min(std::max(p, 0), KL(e)));
}

// Orders by the bytes as stored. This can differ from the order of the text form, which prints the
// first three groups as whole numbers.
int CmpGuid(const Engine&, const uint8_t* a, const uint8_t* b) { return CmpBytes(a, b, 16); }

std::u16string GuidText(const uint8_t* p) {
  // The text has 38 characters including braces and hyphens, and with the terminator it needs 39
  // bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", LoadRaw<uint32_t>(p),
                LoadRaw<uint16_t>(p + 4), LoadRaw<uint16_t>(p + 6), p[8], p[9], p[10], p[11], p[12], p[13], p[14],
                p[15]);
  return std::u16string(text, text + std::strlen(text));
}

int CmpGuidText(const Engine& e, const uint8_t* a, const uint8_t* b) {
  // Both values are formatted first so that the collator sees the same text a user would.
  const std::u16string x = GuidText(a), y = GuidText(b);
  return e.Collator()->Compare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()));
}

// ----- text by code unit ---------------------------------------------------------------------

template <bool F>
int CmpCharBytes(const Engine&, const uint8_t* a, const uint8_t* b) {
  return F ? Order(Fold(a[0]), Fold(b[0])) : Order<uint32_t>(a[0], b[0]);
}

template <bool F>
int CmpWideCharUnits(const Engine&, const uint8_t* a, const uint8_t* b) {
  return F ? Order(Fold(Unit(a, 0)), Fold(Unit(b, 0))) : Order<uint32_t>(Unit(a, 0), Unit(b, 0));
}

template <bool F>
int ShortBytes(const uint8_t* a, const uint8_t* b, int32_t m) {
  // Byte 0 is the length, which is why the loop starts at 1. Both lengths are capped by m before
  // they are compared.
  const int32_t la = std::min<int32_t>(a[0], m), lb = std::min<int32_t>(b[0], m);
  const int32_t n = std::min(la, lb);
  for (int32_t i = 1; i <= n; ++i) {
    const uint32_t x = F ? Fold(a[i]) : a[i], y = F ? Fold(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when the common part is equal; the shorter value then comes first. "AB" sorts before
  // "ABC", but with m = 2 both are cut to two characters and are equal.
  return Order(la, lb);
}

template <bool F>
int NullBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t x = F ? Fold(a[i]) : a[i], y = F ? Fold(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
    // The test follows the inequality check, so a zero here means both strings end together. If
    // just one ends, its zero is the smaller byte and has already put the shorter string first.
    if (x == 0) return 0;
  }
  return 0;
}

template <bool F>
int WideUnits(const uint8_t* a, const uint8_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // The order is by 16-bit unit, not by code point: a surrogate pair begins at 0xD800 or above
    // and so sorts below characters from U+E000 to U+FFFF.
    const uint32_t x = F ? Fold(Unit(a, i)) : Unit(a, i), y = F ? Fold(Unit(b, i)) : Unit(b, i);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

template <bool F>
int CmpShortBytes(const Engine& e, const uint8_t* a, const uint8_t* b) {
  return ShortBytes<F>(a, b, ShortMax(e));
}
template <bool F>
int PartialShortBytes(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  // With the "first" marker and "AB" against "ABC", p becomes 2, both sides are cut to 2 and the
  // result is 0, a prefix match. The raw length bytes may exceed the key; the ShortMax cap on the
  // next step takes care of that.
  p = ResolvePartial(p, a[0], b[0]);
  return ShortBytes<F>(a, b, std::min(p, ShortMax(e)));
}

template <bool F>
int CmpNullBytes(const Engine& e, const uint8_t* a, const uint8_t* b) {
  // The last byte of the key belongs to the terminator and is left out of the comparison.
  return NullBytes<F>(a, b, KL(e) - 1);
}
template <bool F>
int PartialNullBytes(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  // An unterminated value yields KL here, so the limit below has to bring p back to KL - 1.
  p = ResolvePartial(p, NullLen(a, KL(e)), NullLen(b, KL(e)));
  return NullBytes<F>(a, b, std::min(p, KL(e) - 1));
}

template <bool F>
int CmpWideUnits(const Engine& e, const uint8_t* a, const uint8_t* b) {
  return WideUnits<F>(a, b, WideMax(e));
}
template <bool F>
int PartialWideUnits(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  // Lengths are measured in units, hence KL / 2, and p counts units too.
  p = ResolvePartial(p, WideLen(a, KL(e) / 2), WideLen(b, KL(e) / 2));
  return WideUnits<F>(a, b, std::min(p, WideMax(e)));
}

// ----- text by locale ------------------------------------------------------------------------

int Ansi(const Engine& e, const uint8_t* a, int32_t la, const uint8_t* b, int32_t lb) {
  // Both lengths are in bytes and exclude the short string length byte and the terminator; the
  // collator gets them explicitly.
  return e.Collator()->CompareAnsi(e.CompareCodepage(), reinterpret_cast<const char*>(a), la,
                                   reinterpret_cast<const char*>(b), lb);
}

int Wide(const Engine& e, const uint8_t* a, int32_t la, const uint8_t* b, int32_t lb) {
  // Here la and lb count units, and they match the sizes of the two copies.
  const std::u16string x = WideText(a, la), y = WideText(b, lb);
  return e.Collator()->Compare(x.data(), la, y.data(), lb);
}

int CmpCharLocale(const Engine& e, const uint8_t* a, const uint8_t* b) { return Ansi(e, a, 1, b, 1); }
int CmpWideCharLocale(const Engine& e, const uint8_t* a, const uint8_t* b) { return Wide(e, a, 1, b, 1); }

// Keeps a length byte from reaching past the key: 255 in a key field of KL 21 is taken as 20.
int32_t ShortLen(const Engine& e, const uint8_t* p) { return std::min<int32_t>(p[0], KL(e) - 1); }

int CmpShortLocale(const Engine& e, const uint8_t* a, const uint8_t* b) {
  return Ansi(e, a + 1, ShortLen(e, a), b + 1, ShortLen(e, b));
}
int CmpNullLocale(const Engine& e, const uint8_t* a, const uint8_t* b) {
  return Ansi(e, a, NullLen(a, KL(e)), b, NullLen(b, KL(e)));
}
int CmpWideLocale(const Engine& e, const uint8_t* a, const uint8_t* b) {
  return Wide(e, a, WideLen(a, KL(e) / 2), b, WideLen(b, KL(e) / 2));
}

// Single-byte compare code page (and wide strings): each value over its first
// min(P, limit) characters, never beyond its own length.
int PartialShortLocale(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  const int32_t la = ShortLen(e, a), lb = ShortLen(e, b);
  // With p = 5 and values of 3 and 8 characters, the first is compared over 3 and the second over
  // 5. p is limited by the key first and by each value's own length afterwards.
  p = std::min(ResolvePartial(p, a[0], b[0]), KL(e) - 1);
  return Ansi(e, a + 1, std::min(p, la), b + 1, std::min(p, lb));
}
int PartialNullLocale(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  const int32_t la = NullLen(a, KL(e)), lb = NullLen(b, KL(e));
  p = std::min(ResolvePartial(p, la, lb), KL(e) - 1);
  return Ansi(e, a, std::min(p, la), b, std::min(p, lb));
}
int PartialWideLocale(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  const int32_t la = WideLen(a, KL(e) / 2), lb = WideLen(b, KL(e) / 2);
  p = std::min(ResolvePartial(p, la, lb), WideMax(e));
  return Wide(e, a, std::min(p, la), b, std::min(p, lb));
}

// Multi-byte compare code page: both values are converted first and cut in UTF-16 units.
int PartialUtf16(const Engine& e, std::u16string x, std::u16string y, int32_t p) {
  // The markers are resolved from the converted sizes, so p counts UTF-16 units. A Japanese
  // character of two bytes in code page 932 is one unit, and p = 1 keeps it whole where a cut in
  // bytes would split it.
  p = ResolvePartial(p, static_cast<int32_t>(x.size()), static_cast<int32_t>(y.size()));
  // Taking the smaller size matters because resize would otherwise lengthen a short value with
  // zero units.
  x.resize(std::min<size_t>(x.size(), static_cast<size_t>(p)));
  y.resize(std::min<size_t>(y.size(), static_cast<size_t>(p)));
  return e.Collator()->Compare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()));
}

// Handles its direction itself instead of going through DescendPartial, so that the error text can
// name the descending variant.
template <bool Desc>
int PartialShortLocaleMBCS(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  std::u16string x, y;
  // The complete values are converted before anything is cut; a failure on either side raises
  // instead of giving an order.
  if (!platform::CodepageToUtf16(e.CompareCodepage(), reinterpret_cast<const char*>(a + 1), ShortLen(e, a), x) ||
      !platform::CodepageToUtf16(e.CompareCodepage(), reinterpret_cast<const char*>(b + 1), ShortLen(e, b), y))
    RaiseConversion(Desc ? "DescendShortAnsiStrPartialCompareKeyMBCS/MultiByteToWideChar"
                         : "ShortAnsiStrPartialCompareKeyMBCS/MultiByteToWideChar");
  const int r = PartialUtf16(e, std::move(x), std::move(y), p);
  return Desc ? -r : r;
}

template <bool Desc>
int PartialNullLocaleMBCS(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  std::u16string x, y;
  // Conversion stops at the terminator or at the end of the key field, so fill bytes do not become
  // characters.
  if (!platform::CodepageToUtf16(e.CompareCodepage(), reinterpret_cast<const char*>(a), NullLen(a, KL(e)), x) ||
      !platform::CodepageToUtf16(e.CompareCodepage(), reinterpret_cast<const char*>(b), NullLen(b, KL(e)), y))
    RaiseConversion(Desc ? "DescendNullAnsiStrPartialCompareKeyMBCS/MultiByteToWideChar"
                         : "NullAnsiStrPartialCompareKeyMBCS/MultiByteToWideChar");
  const int r = PartialUtf16(e, std::move(x), std::move(y), p);
  return Desc ? -r : r;
}

// ----- direction -----------------------------------------------------------------------------

template <Engine::TnxCompareKeyFunc F>
int Descend(const Engine& e, const uint8_t* a, const uint8_t* b) {
  // F is a template argument, so the wrapper is an ordinary function that fits the same pointer
  // type. Equal stays 0 and only the order of unequal values is turned round.
  return -F(e, a, b);
}

template <Engine::TnxPartialCompareKeyFunc F>
int DescendPartial(const Engine& e, const uint8_t* a, const uint8_t* b, int32_t p) {
  // Only the sign changes. The partial length is still counted from the start of the value, and an
  // equal prefix remains a match.
  return -F(e, a, b, p);
}

// P is left out for types without a partial comparison, and PartialCompare then stays null in both
// directions.
template <Engine::TnxCompareKeyFunc F, Engine::TnxPartialCompareKeyFunc P = nullptr>
TnxCompareBinding Bind(bool aAscend) {
  TnxCompareBinding b;
  if (aAscend) {
    b.Compare = F;
    b.PartialCompare = P;
  } else {
    b.Compare = &Descend<F>;
    // The compile-time test is needed because DescendPartial cannot be instantiated with a null
    // function.
    if constexpr (P != nullptr) b.PartialCompare = &DescendPartial<P>;
  }
  return b;
}

}  // namespace

TnxCompareBinding BindCompare(TnxFieldType aType, bool aAscend, bool aIgnoreCase, bool aByteOrder,
                              bool aCompareMultiByte, bool aGuidAsText) {
  // aIgnoreCase is looked at only for text in byte order; in locale order, case is left to the
  // collator. Types with the same stored form share one comparison, and aCompareMultiByte affects
  // just the partial comparison of 8-bit strings.
  switch (aType) {
    case nxtBoolean: return Bind<&CmpBoolean>(aAscend);
    case nxtByte: return Bind<&CmpNum<uint8_t>>(aAscend);
    case nxtWord16: return Bind<&CmpNum<uint16_t>>(aAscend);
    case nxtWord32:
    case nxtAutoInc:
    case nxtRecRev: return Bind<&CmpNum<uint32_t>>(aAscend);
    case nxtInt8: return Bind<&CmpNum<int8_t>>(aAscend);
    case nxtInt16: return Bind<&CmpNum<int16_t>>(aAscend);
    case nxtInt32:
    case nxtDate:
    case nxtTime: return Bind<&CmpNum<int32_t>>(aAscend);
    // Currency values are compared as the 64-bit integers they are stored as, so no conversion to
    // floating point can blur neighbouring amounts.
    case nxtInt64:
    case nxtCurrency:
    case nxtBCD: return Bind<&CmpNum<int64_t>>(aAscend);
    case nxtSingle: return Bind<&CmpNum<float>>(aAscend);
    case nxtDouble:
    case nxtDateTime:
    case nxtInterval: return Bind<&CmpNum<double>>(aAscend);
    case nxtExtended: return Bind<&CmpExtended>(aAscend);
    case nxtFmtBCD: return Bind<&CmpFmtBCD>(aAscend);
    case nxtByteArray: return Bind<&CmpByteArray, &PartialByteArray>(aAscend);
    case nxtGuid: return aGuidAsText ? Bind<&CmpGuidText>(aAscend) : Bind<&CmpGuid>(aAscend);
    case nxtChar:
      if (!aByteOrder) return Bind<&CmpCharLocale>(aAscend);
      return aIgnoreCase ? Bind<&CmpCharBytes<true>>(aAscend) : Bind<&CmpCharBytes<false>>(aAscend);
    case nxtWideChar:
      if (!aByteOrder) return Bind<&CmpWideCharLocale>(aAscend);
      return aIgnoreCase ? Bind<&CmpWideCharUnits<true>>(aAscend) : Bind<&CmpWideCharUnits<false>>(aAscend);
    case nxtShortString:
      if (!aByteOrder) {
        if (!aCompareMultiByte) return Bind<&CmpShortLocale, &PartialShortLocale>(aAscend);
        // Bind supplies only the full comparison here. The partial one is set by hand, because it
        // already knows its direction and DescendPartial would reverse it a second time.
        TnxCompareBinding b = Bind<&CmpShortLocale>(aAscend);
        b.PartialCompare = aAscend ? &PartialShortLocaleMBCS<false> : &PartialShortLocaleMBCS<true>;
        return b;
      }
      return aIgnoreCase ? Bind<&CmpShortBytes<true>, &PartialShortBytes<true>>(aAscend)
                         : Bind<&CmpShortBytes<false>, &PartialShortBytes<false>>(aAscend);
    case nxtNullString:
      if (!aByteOrder) {
        if (!aCompareMultiByte) return Bind<&CmpNullLocale, &PartialNullLocale>(aAscend);
        TnxCompareBinding b = Bind<&CmpNullLocale>(aAscend);
        b.PartialCompare = aAscend ? &PartialNullLocaleMBCS<false> : &PartialNullLocaleMBCS<true>;
        return b;
      }
      return aIgnoreCase ? Bind<&CmpNullBytes<true>, &PartialNullBytes<true>>(aAscend)
                         : Bind<&CmpNullBytes<false>, &PartialNullBytes<false>>(aAscend);
    case nxtWideString:
      if (!aByteOrder) return Bind<&CmpWideLocale, &PartialWideLocale>(aAscend);
      return aIgnoreCase ? Bind<&CmpWideUnits<true>, &PartialWideUnits<true>>(aAscend)
                         : Bind<&CmpWideUnits<false>, &PartialWideUnits<false>>(aAscend);
    default:
      // Both pointers are null, which is how the caller recognises a type without a comparison.
      return {};
  }
}

// ----- builders ------------------------------------------------------------------------------

void BuildCopy(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  // Only the build length is written; the rest of the key field keeps the zeros the caller put
  // there.
  std::memcpy(aKey, aField, static_cast<size_t>(e.BuildKeyLength()));
}

void BuildShortStrPlain(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  // A value too long for the key is cut in bytes: "ABCDEF" with a build length of 5 is stored as
  // length 4 and "ABCD". The build length must be at least 1 to hold the length byte.
  const int32_t m = std::min<int32_t>(aField[0], e.BuildKeyLength() - 1);
  aKey[0] = static_cast<uint8_t>(m);
  std::memcpy(aKey + 1, aField + 1, static_cast<size_t>(m));
}

namespace {

// Converts aLen characters in the storage code page to UTF-16 (at most aMaxUnits units), keeps
// the first KC units and converts them to aTarget within aMaxBytes bytes.
std::string ConvertText(const Engine& e, const uint8_t* aText, int32_t aLen, size_t aMaxUnits, uint32_t aTarget,
                        size_t aMaxBytes, const char* aToWide, const char* aToMulti) {
  std::u16string wide;
  if (!platform::CodepageToUtf16(e.StorageCodepage(), reinterpret_cast<const char*>(aText), aLen, wide))
    RaiseConversion(aToWide);
  if (wide.size() > aMaxUnits) wide.resize(aMaxUnits);
  // Cutting between the two conversions makes the limit count UTF-16 units instead of bytes. With
  // KeyChars of 3, four Japanese characters in code page 932 (8 bytes) become 4 units, are cut to
  // 3 and go out as 6 bytes.
  if (wide.size() > static_cast<size_t>(e.KeyChars())) wide.resize(static_cast<size_t>(e.KeyChars()));
  std::string out;
  if (!platform::Utf16ToCodepage(aTarget, wide.data(), static_cast<int32_t>(wide.size()), aMaxBytes, out))
    RaiseConversion(aToMulti);
  return out;
}

void ShortStrConverted(const Engine& e, const uint8_t* aField, uint8_t* aKey, uint32_t aTarget, const char* aToWide,
                       const char* aToMulti) {
  const int32_t len = std::min<int32_t>(aField[0], e.FieldLength() - 1);
  // An empty value needs no conversion; a length of 0 is its complete key.
  if (len <= 0) {
    aKey[0] = 0;
    return;
  }
  // One byte of the key is held back for the length written below.
  const std::string out = ConvertText(e, aField + 1, len, 256, aTarget, static_cast<size_t>(e.KeyLength() - 1),
                                      aToWide, aToMulti);
  aKey[0] = static_cast<uint8_t>(out.size());
  std::memcpy(aKey + 1, out.data(), out.size());
}

void NullStrConverted(const Engine& e, const uint8_t* aField, uint8_t* aKey, uint32_t aTarget, const char* aToWide,
                      const char* aToMulti) {
  const int32_t len = NullLen(aField, e.FieldLength());
  // As for short strings, empty text skips the conversion and becomes a lone terminator.
  if (len == 0) {
    aKey[0] = 0;
    return;
  }
  const std::string out = ConvertText(e, aField, len, static_cast<size_t>(len), aTarget,
                                      static_cast<size_t>(e.KeyLength() - 1), aToWide, aToMulti);
  std::memcpy(aKey, out.data(), out.size());
  // The byte limit of KeyLength() - 1 leaves room for this terminator even when the text fills the
  // key.
  aKey[out.size()] = 0;
}

}  // namespace

void BuildShortStrConvert(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  // Stores the text in the compare code page, the one the locale comparisons pass to the collator.
  ShortStrConverted(e, aField, aKey, e.CompareCodepage(), "ShortStrBuildKeyConvert/MultiByteToWideChar",
                    "ShortStrBuildKeyConvert/WideCharToMultiByte");
}

void BuildShortStrTruncate(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  // Source and target are the same code page. The detour through UTF-16 is there for the cut,
  // which then falls between units and not inside a multi-byte character.
  ShortStrConverted(e, aField, aKey, e.StorageCodepage(), "ShortStrBuildKeyTruncate/MultiByteToWideChar",
                    "ShortStrBuildKeyTruncate/WideCharToMultiByte");
}

void BuildNullStrPlain(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  const int32_t bl = e.BuildKeyLength();
  std::memcpy(aKey, aField, static_cast<size_t>(bl));
  // Ends a value that was longer than the key. A shorter one has its own terminator, and what was
  // copied from behind it is ignored because the comparisons stop at the first zero.
  aKey[bl - 1] = 0;
}

void BuildNullStrConvert(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  NullStrConverted(e, aField, aKey, e.CompareCodepage(), "NullStrBuildKeyConvert/MultiByteToWideChar",
                   "NullStrBuildKeyConvert/WideCharToMultiByte");
}

void BuildNullStrTruncate(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  NullStrConverted(e, aField, aKey, e.StorageCodepage(), "NullStrBuildKeyTruncate/MultiByteToWideChar",
                   "NullStrBuildKeyTruncate/WideCharToMultiByte");
}

void BuildWideStrPlain(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  // Rounds down to whole units, so a build length of 21 uses 20 bytes: nine characters and the
  // terminator. Below 2 there is no room for a unit and the key stays as it was.
  const int32_t n = e.BuildKeyLength() & ~1;
  if (n < 2) return;
  std::memcpy(aKey, aField, static_cast<size_t>(n));
  aKey[n - 2] = 0;
  aKey[n - 1] = 0;
}

void BuildShortStrDigits(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  const int32_t len = std::min<int32_t>(aField[0], e.FieldLength() - 1);
  const int32_t max = e.BuildKeyLength() - 1;
  int32_t n = 0;
  // The limit applies to the digits kept, not to the characters read. "(030) 12-34" becomes
  // "0301234", or "03012" when the build length is 6.
  for (int32_t i = 1; i <= len && n < max; ++i)
    if (aField[i] >= '0' && aField[i] <= '9') aKey[1 + n++] = aField[i];
  // Written last, since the number of digits is known only after the scan.
  aKey[0] = static_cast<uint8_t>(n);
}

void BuildNullStrDigits(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  const int32_t len = NullLen(aField, e.FieldLength());
  const int32_t max = e.BuildKeyLength() - 1;
  int32_t n = 0;
  for (int32_t i = 0; i < len && n < max; ++i)
    if (aField[i] >= '0' && aField[i] <= '9') aKey[n++] = aField[i];
  // n is at most the build length less one, so the terminator lands inside the key.
  aKey[n] = 0;
}

void BuildWideStrDigits(const Engine& e, const uint8_t* aField, uint8_t* aKey) {
  const int32_t len = WideLen(aField, e.FieldLength() / 2);
  // Counts units and keeps one for the terminator; a build length below 2 gives -1.
  const int32_t max = e.BuildKeyLength() / 2 - 1;
  int32_t n = 0;
  for (int32_t i = 0; i < len && n < max; ++i) {
    const char16_t u = Unit(aField, i);
    // Only ASCII digits pass; digits of other scripts are dropped like letters.
    if (u >= u'0' && u <= u'9') {
      aKey[2 * n] = static_cast<uint8_t>(u);
      // The high byte is zero because the units kept all lie below 0x100.
      aKey[2 * n + 1] = 0;
      ++n;
    }
  }
  // With max at -1 there is no space even for the terminator, and nothing is written.
  if (max >= 0) {
    aKey[2 * n] = 0;
    aKey[2 * n + 1] = 0;
  }
}

// ----- record comparisons --------------------------------------------------------------------

int CompareFieldInPlace(const Engine& e, const uint8_t* aRec1, const uint8_t* aRec2) {
  // Nothing is copied: the comparison reads straight from the records, so the field bytes must
  // already have the layout of a key.
  return e.CompareKey(aRec1 + e.FieldOffset(), aRec2 + e.FieldOffset());
}

int PartialCompareFieldInPlace(const Engine& e, const uint8_t* aRec1, const uint8_t* aRec2, int32_t aPartialLen) {
  return e.PartialCompareKey(aRec1 + e.FieldOffset(), aRec2 + e.FieldOffset(), aPartialLen);
}

namespace {

// Two zeroed key field buffers, on the stack for ordinary key lengths.
class KeyPair {
public:
  explicit KeyPair(int32_t aLength) {
    // Each half of the stack buffer holds 512 bytes: a key of 512 still fits, one of 513 goes to
    // the heap.
    if (aLength <= static_cast<int32_t>(sizeof small_ / 2)) {
      // The builders write only the bytes they need and rely on zeros in the rest; a byte array
      // comparison over the full KL would otherwise see leftovers.
      std::memset(small_, 0, sizeof small_);
      first_ = small_;
      second_ = small_ + sizeof small_ / 2;
    } else {
      large_.assign(static_cast<size_t>(aLength) * 2, 0);
      first_ = large_.data();
      second_ = large_.data() + aLength;
    }
  }
  uint8_t* first() { return first_; }
  uint8_t* second() { return second_; }

private:
  uint8_t small_[1024];
  std::vector<uint8_t> large_;
  // Both pointers lead into this object's own storage, so a pair has to be used where it was
  // constructed. The vector is sized once, which keeps the pointers valid.
  uint8_t* first_;
  uint8_t* second_;
};

}  // namespace

int CompareFieldBuilt(const Engine& e, const uint8_t* aRec1, const uint8_t* aRec2) {
  KeyPair keys(e.KeyLength());
  // Both fields pass through the same builder, so records that differ only in what it cuts off or
  // filters out compare equal.
  e.BuildKey(aRec1 + e.FieldOffset(), keys.first());
  e.BuildKey(aRec2 + e.FieldOffset(), keys.second());
  return e.CompareKey(keys.first(), keys.second());
}

int PartialCompareFieldBuilt(const Engine& e, const uint8_t* aRec1, const uint8_t* aRec2, int32_t aPartialLen) {
  KeyPair keys(e.KeyLength());
  e.BuildKey(aRec1 + e.FieldOffset(), keys.first());
  e.BuildKey(aRec2 + e.FieldOffset(), keys.second());
  // The partial length applies to the built key, not to the field. When the key keeps only digits,
  // a length of 2 on "0-30" covers "03".
  return e.PartialCompareKey(keys.first(), keys.second(), aPartialLen);
}

// ----- decoding ------------------------------------------------------------------------------

TnxVariant DecodeKeyField(const Engine& e, const uint8_t* k) {
  // 8-bit text is in the compare code page when the key field has a locale, else as stored.
  const uint32_t codepage = e.CompareCodepage() ? e.CompareCodepage() : e.StorageCodepage();
  // With a positive FieldDecPl, text comes back filled with blanks: "AB" with KeyChars of 5 is
  // returned as "AB" and three blanks. Longer text is left alone.
  auto padded = [&](std::string s) {
    if (e.FieldDecPl() > 0 && static_cast<int32_t>(s.size()) < e.KeyChars())
      s.append(static_cast<size_t>(e.KeyChars()) - s.size(), ' ');
    return s;
  };
  switch (e.FieldType()) {
    case nxtBoolean: return TnxVariant::FromBoolean(k[0] != 0);
    case nxtChar:
      // With no code page known, the byte value is used as the character itself: 0xE4 becomes
      // U+00E4.
      if (codepage == 0) return TnxVariant::FromWideText(std::u16string(1, static_cast<char16_t>(k[0])));
      return TnxVariant::FromAnsiText(std::string(1, static_cast<char>(k[0])), codepage);
    case nxtWideChar: return TnxVariant::FromWideText(std::u16string(1, Unit(k, 0)));
    case nxtByte: return TnxVariant::FromInteger(LoadRaw<uint8_t>(k));
    case nxtWord16: return TnxVariant::FromInteger(LoadRaw<uint16_t>(k));
    case nxtWord32:
    case nxtAutoInc:
    case nxtRecRev: return TnxVariant::FromInteger(LoadRaw<uint32_t>(k));
    case nxtInt8: return TnxVariant::FromInteger(LoadRaw<int8_t>(k));
    case nxtInt16: return TnxVariant::FromInteger(LoadRaw<int16_t>(k));
    case nxtInt32: return TnxVariant::FromInteger(LoadRaw<int32_t>(k));
    case nxtInt64: return TnxVariant::FromInteger(LoadRaw<int64_t>(k));
    case nxtSingle: return TnxVariant::FromDouble(LoadRaw<float>(k));
    case nxtDouble:
    case nxtInterval: return TnxVariant::FromDouble(LoadRaw<double>(k));
    case nxtExtended: return TnxVariant::FromExtended(LoadExtended(k));
    case nxtCurrency:
    case nxtBCD: return TnxVariant::FromCurrency(LoadRaw<int64_t>(k));
    // The stored day number is moved to the variant's day zero and then scaled to milliseconds.
    // Widening to 64 bits comes first because about 25 days in milliseconds already exceed 32
    // bits.
    case nxtDate: return TnxVariant::FromDate((int64_t(LoadRaw<int32_t>(k)) - nxDateDelta) * nxMSecsPerDay);
    case nxtTime: return TnxVariant::FromTime(LoadRaw<int32_t>(k));
    case nxtDateTime: {
      // The later cast cuts off the fraction, so rounding comes first: a stored 1000.9999 gives
      // 1001 and not 1000.
      const double ms = std::round(LoadRaw<double>(k));
      return TnxVariant::FromDateTime(static_cast<int64_t>(ms) - int64_t(nxDateDelta) * nxMSecsPerDay);
    }
    // All KL bytes are returned, including zeros that filled up a shorter value, since the key
    // does not record where the value ended.
    case nxtByteArray: return TnxVariant::FromBytes(std::vector<uint8_t>(k, k + e.KeyLength()));
    case nxtGuid: {
      const std::u16string text = GuidText(k);
      // The text is plain ASCII, so narrowing it loses nothing.
      return TnxVariant::FromText(std::string(text.begin(), text.end()));
    }
    case nxtShortString:
      return TnxVariant::FromAnsiText(padded(std::string(reinterpret_cast<const char*>(k + 1),
                                                         static_cast<size_t>(ShortLen(e, k)))),
                                      codepage);
    case nxtNullString:
      return TnxVariant::FromAnsiText(
          padded(std::string(reinterpret_cast<const char*>(k), static_cast<size_t>(NullLen(k, e.KeyLength())))),
          codepage);
    case nxtWideString: {
      // The blank filling is repeated below for wide text because the helper above takes 8-bit
      // strings.
      std::u16string s = WideText(k, WideLen(k, e.KeyLength() / 2));
      if (e.FieldDecPl() > 0 && static_cast<int32_t>(s.size()) < e.KeyChars())
        s.append(static_cast<size_t>(e.KeyChars()) - s.size(), u' ');
      return TnxVariant::FromWideText(std::move(s));
    }
    case nxtFmtBCD: {
      TnxDecimal d;
      const int32_t available = std::max(0, (e.KeyLength() - 2) * 2);
      // Bounded by the digits the key can hold and by 64; a KL of 34 provides exactly 64 digits
      // behind the two header bytes.
      d.Precision = static_cast<uint8_t>(std::min<int32_t>({k[0], available, 64}));
      d.Places = static_cast<uint8_t>(std::min<int32_t>(k[1] & 0x3F, d.Precision));
      // In contrast to Unpack, sign and zeros are kept as stored, so 1.50 comes back with two
      // places and not one.
      d.Negative = (k[1] & 0x80) != 0;
      for (int32_t i = 0; i < d.Precision; ++i) {
        const uint8_t byte = k[2 + i / 2];
        d.Digits[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 2 == 0) ? byte >> 4 : byte & 0x0F);
      }
      return TnxVariant::FromDecimal(d);
    }
    // Types without a key form decode to null, in line with BindCompare, which binds nothing for
    // types it does not list.
    default: return TnxVariant::Null();
  }
}

}  // namespace nx::indexes::routines
