/*
 * Converts field values between their packed record bytes and typed variants, and keeps a field's
 * type, units, decimal places and length in step. SetupField holds the size rules: UpdateSetup
 * applies them to the members, and CheckValid runs them on copies to see whether the members still
 * agree. fdGetBufferAsVariant and fdSetBufferAsVariant mirror each other type by type and rely on
 * fdLength, so UpdateSetup has to run after a change of type or units. The helpers above them turn
 * a variant into an integer, float, currency amount, time or text and throw when the value does
 * not fit. Field names are checked, lower-cased and hashed here as well.
 */
#include "engine/structure/nxsdFieldDescriptor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/errors/nxllMessageText.h"
#include "platform/codepage.h"

namespace nx::structure {

using nx::errors::nxFormat;

// Extended fields are copied as the raw 10 bytes of a long double. A platform with another long
// double format would store different bytes, so the build stops there.
static_assert(std::numeric_limits<long double>::digits == 64,
              "extended fields need the x87 80-bit long double");

namespace {

using nx::errors::kOrgMarker;
constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Lengths are computed in 64 bits and cut back here. Units of 2147483647 plus one byte would
// overflow int32_t; the result stays at 2147483647 instead.
int32_t Clamp32(int64_t aValue) {
  return aValue > kMaxInt32 ? kMaxInt32 : aValue < std::numeric_limits<int32_t>::min()
                                              ? std::numeric_limits<int32_t>::min()
                                              : int32_t(aValue);
}

// Letters, digits, the space and the listed marks pass. Quotes, comma, semicolon, colon, slashes,
// asterisk, question mark, backtick, bar and the comparison signs do not.
bool IsNameChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case ' ': case '!': case '#': case '$': case '%': case '&': case '(': case ')': case '+':
    case '-': case '.': case '@': case '[': case ']': case '^': case '_': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// Byte length of the UTF-8 sequence starting with aLead (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char aLead) {
  // Judges by the lead byte alone; continuation bytes are not checked. Bytes from 0x80 to 0xBF and
  // from 0xF8 up count as one byte, so a scan still moves forward.
  if (aLead >= 0xF0 && aLead < 0xF8) return 4;
  if (aLead >= 0xE0 && aLead < 0xF0) return 3;
  if (aLead >= 0xC0 && aLead < 0xE0) return 2;
  return 1;
}

// These helpers read and write little-endian values byte by byte, so p needs no alignment and the
// host byte order does not matter. The bytes 34 12 give 0x1234.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

[[noreturn]] void RaiseOutOfRange() {
  throw EnxFieldDescriptorException(0x2723);  // Translate Error. Value out of bounds.
}

std::string HexGroup(const uint8_t* p, int aCount) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < aCount; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// Value of a numeric variant as a 64-bit integer (floating values must be whole numbers).
int64_t VariantToInt64(const TnxVariant& aValue) {
  switch (aValue.GetKind()) {
    case TnxVariant::Kind::Boolean:
    case TnxVariant::Kind::Integer:
      return aValue.AsInteger();
    case TnxVariant::Kind::Currency:
      // Currency is held as ten-thousandths. 30000 is 3 and passes, while 25000 is 2.5 and is
      // refused instead of being rounded.
      if (aValue.AsCurrencyScaled() % 10000 != 0) RaiseOutOfRange();
      return aValue.AsCurrencyScaled() / 10000;
    case TnxVariant::Kind::Double:
    case TnxVariant::Kind::Extended: {
      long double v = aValue.GetKind() == TnxVariant::Kind::Double ? aValue.AsDouble() : aValue.AsExtended();
      // The upper bound is strict because 2^63 itself does not fit int64_t. NaN fails both
      // comparisons, so the negated test refuses it before the cast, which would be undefined for
      // such values.
      if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L) || v != std::truncl(v)) RaiseOutOfRange();
      return int64_t(v);
    }
    default:
      RaiseOutOfRange();
  }
}

long double VariantToFloat(const TnxVariant& aValue) {
  switch (aValue.GetKind()) {
    case TnxVariant::Kind::Boolean:
    case TnxVariant::Kind::Integer:
      return (long double)aValue.AsInteger();
    case TnxVariant::Kind::Currency:
      return (long double)aValue.AsCurrencyScaled() / 10000.0L;
    case TnxVariant::Kind::Double:
      return aValue.AsDouble();
    case TnxVariant::Kind::Extended:
      return aValue.AsExtended();
    default:
      RaiseOutOfRange();
  }
}

int64_t VariantToCurrencyScaled(const TnxVariant& aValue) {
  switch (aValue.GetKind()) {
    case TnxVariant::Kind::Currency:
      return aValue.AsCurrencyScaled();
    case TnxVariant::Kind::Boolean:
    case TnxVariant::Kind::Integer:
      // The limit is the largest whole number that can be multiplied by 10000 without overflowing
      // int64_t: 9223372036854775807 / 10000, rounded down.
      if (aValue.AsInteger() > 922337203685477 || aValue.AsInteger() < -922337203685477) RaiseOutOfRange();
      return aValue.AsInteger() * 10000;
    default: {
      long double v = VariantToFloat(aValue) * 10000.0L;
      if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L)) RaiseOutOfRange();
      // Rounds in the current floating-point mode, by default to the nearest value with ties to
      // even: 0.03125 becomes 312.5 and is stored as 312. Text and other non-numeric kinds have
      // already been refused by VariantToFloat.
      return int64_t(std::nearbyintl(v));
    }
  }
}

// Accepts the three time kinds and nothing else; a plain number is refused, not taken as a count
// of milliseconds.
int64_t VariantToMSecs(const TnxVariant& aValue) {
  switch (aValue.GetKind()) {
    case TnxVariant::Kind::Date:
    case TnxVariant::Kind::Time:
    case TnxVariant::Kind::DateTime:
      return aValue.AsMSecs();
    default:
      RaiseOutOfRange();
  }
}

// 8-bit bytes of a text variant: AnsiText as stored, other texts only when plain ASCII.
std::u16string VariantToWide(const TnxVariant& aValue) {
  // The result is UTF-16: WideText is passed on, Text is decoded from UTF-8 and AnsiText is
  // converted from the code page stored in the variant.
  switch (aValue.GetKind()) {
    case TnxVariant::Kind::WideText:
      return aValue.AsWideText();
    case TnxVariant::Kind::Text:
      return nxUtf8ToUtf16(aValue.AsBytesString());
    case TnxVariant::Kind::AnsiText: {
      std::u16string s;
      int error = 0;
      if (!nx::platform::TryMultiByteToWide(aValue.CodePage(), aValue.AsBytesString(), s, error, true))
        RaiseOutOfRange();
      return s;
    }
    default:
      RaiseOutOfRange();
  }
}

// 8-bit bytes of a text variant in aCodePage: 8-bit text in the same code page as stored, any
// other text converted; a character the code page cannot hold fails.
std::string VariantToAnsi(const TnxVariant& aValue, uint32_t aCodePage) {
  // Both code pages are resolved before the comparison, so two numbers that resolve to the same
  // page match. The bytes then pass through without a round trip over UTF-16.
  if (aValue.GetKind() == TnxVariant::Kind::AnsiText &&
      nx::platform::ResolveCodePage(aValue.CodePage()) == nx::platform::ResolveCodePage(aCodePage))
    return aValue.AsBytesString();
  std::u16string wide = VariantToWide(aValue);
  std::string s;
  int error = 0;
  bool usedDefault = false;
  // A conversion that had to put in a replacement character counts as a failure, so text is never
  // changed silently.
  if (!nx::platform::TryWideToMultiByte(aCodePage, wide, s, error, &usedDefault) || usedDefault) RaiseOutOfRange();
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns an empty string for a valid name, otherwise the text for the first rule broken. The
// order is emptiness, outer spaces, length, then characters, so a name that is both too long and
// badly spelled is reported as too long.
std::string nxNameValidationDetail(std::string_view aName) {
  if (aName.empty()) return "Empty string is not allowed.";
  if (aName.front() == ' ' || aName.back() == ' ') return "Leading/trailing spaces are not allowed.";
  size_t characters = 0;
  for (size_t i = 0; i < aName.size();) {
    size_t n = Utf8SequenceLength(static_cast<unsigned char>(aName[i]));
    // A four-byte UTF-8 sequence needs a surrogate pair and counts as 2; shorter ones count as 1.
    characters += n == 4 ? 2 : 1;  // counted in UTF-16 units
    i += n;
  }
  if (characters > nxMaxNameLength) return "Maximum length of 128 characters has been exceeded.";
  for (size_t i = 0; i < aName.size();) {
    unsigned char c = static_cast<unsigned char>(aName[i]);
    size_t n = c < 0x80 ? 1 : Utf8SequenceLength(c);
    // Every byte from 0x80 up is refused, so a valid name is pure ASCII. The sequence length just
    // serves to quote the whole offending character in the message.
    if (c >= 0x80 || !IsNameChar(c)) {
      std::string bad(aName.substr(i, n));
      return "\"" + bad + "\" is not a valid character.";
    }
    i += n;
  }
  return {};
}

void nxCheckValidName(std::string_view aName, nx::errors::TnxResult aCode) {
  std::string detail = nxNameValidationDetail(aName);
  if (!detail.empty()) throw EnxFieldDescriptorException(aCode, std::string(kOrgMarker) + " " + detail);
}

std::string nxLowerCaseName(std::string_view aName) {
  std::string s(aName);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The caller must pass the name already lower-cased, or spellings that differ in case hash
// differently. Each UTF-16 unit is fed in as its low byte, then its high byte: "a" gives 0x61,
// then 0x610 after the zero byte.
uint32_t nxNameHash(std::string_view aLowerCaseName) {
  uint32_t h = 0;
  auto step = [&h](uint8_t b) {
    h = (h << 4) + b;
    // Folds the top four bits back into bits 4 to 7 and clears them, so the hash stays below 2^28.
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  };
  bool ascii = true;
  for (char c : aLowerCaseName)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // For ASCII the high byte of each UTF-16 unit is 0, so this branch gives the same hash as the
  // other one without converting the text.
  if (ascii) {
    for (char c : aLowerCaseName) {
      step(static_cast<uint8_t>(c));
      step(0);
    }
  } else {
    for (char16_t u : nxUtf8ToUtf16(aLowerCaseName)) {
      step(uint8_t(u));
      step(uint8_t(u >> 8));
    }
  }
  return h;
}

TnxFieldDescriptor::TnxFieldDescriptor(TnxDictionaryItem* aParent, std::string_view aName, std::string_view aDesc,
                                       TnxFieldType aType, int32_t aUnits, int32_t aDecPl, bool aRequired)
    : TnxDictionaryItem(aParent) {
  // Throws on an invalid name. The base part is complete by then, so its destructor runs and takes
  // the item out of the parent's child list.
  SetName(aName);
  fdDesc = aDesc;
  fdType = aType;
  fdUnits = aUnits;
  fdDecPl = aDecPl;
  fdRequired = aRequired;
  // May adjust the units, decimal places and required flag that were just stored, and derives
  // fdLength from them.
  UpdateSetup();
}

TnxFieldDescriptor::~TnxFieldDescriptor() = default;

void TnxFieldDescriptor::SetName(std::string_view aName) {
  // The check comes first, so a refused name leaves both the old name and its lower-case copy in
  // place.
  nxCheckValidName(aName, 0x2736);
  fdName = aName;
  fdNameLowerCase = nxLowerCaseName(aName);
}

void TnxFieldDescriptor::SetDefaultValue(std::unique_ptr<TnxDictionaryItem> aDefault) {
  fdDefaultValue = std::move(aDefault);
}

void TnxFieldDescriptor::SetValidations(std::unique_ptr<TnxDictionaryItem> aValidations) {
  fdValidations = std::move(aValidations);
}

// Corrects the arguments in place and derives the length, without touching the members. That lets
// CheckValid run the same rules on copies. An unknown type returns early and leaves the arguments
// as they were.
void TnxFieldDescriptor::SetupField(TnxFieldType aType, int32_t& aUnits, int32_t& aDecPl, bool& aRequired,
                                    int32_t& aLength) {
  if (!nxIsKnownFieldType(aType)) return;
  if (aType == nxtAutoInc || aType == nxtRecRev) aRequired = false;
  // Units within 1 to aMax are kept, anything else becomes aMax. For nxtInt32, 5 stays 5, while 0
  // or 12 becomes 10. The stored length does not depend on the units.
  auto integer = [&](int32_t aMax, int32_t aBytes) {
    if (aUnits < 1 || aUnits > aMax) aUnits = aMax;
    aDecPl = 0;
    aLength = aBytes;
  };
  auto fixed = [&](int32_t aUnitsValue, int32_t aBytes) {
    aUnits = aUnitsValue;
    aDecPl = 0;
    aLength = aBytes;
  };
  switch (aType) {
    case nxtBoolean: fixed(0, 1); break;
    case nxtChar: fixed(1, 1); break;
    case nxtWideChar: fixed(1, 2); break;
    case nxtByte: integer(3, 1); break;
    case nxtWord16: integer(5, 2); break;
    case nxtWord32: integer(10, 4); break;
    case nxtInt8: integer(3, 1); break;
    case nxtInt16: integer(5, 2); break;
    case nxtInt32: integer(10, 4); break;
    case nxtInt64: integer(20, 8); break;
    case nxtAutoInc: fixed(10, 4); break;
    // The three floating types set the length alone; units and decimal places stay as the caller
    // gave them.
    case nxtSingle: aLength = 4; break;
    case nxtDouble: aLength = 8; break;
    case nxtExtended: aLength = 10; break;
    case nxtCurrency:
    case nxtBCD:
      // Decimal places come first because the limit for the units depends on them. With 2 places,
      // 30 units become 18; with 4 places, 2 units become 5, which leaves one digit before the
      // point. The length stays 8 since the value is stored as a scaled 64-bit integer.
      if (aDecPl < 0 || aDecPl > 4) aDecPl = 4;
      if (aUnits < 1 || aUnits > 16 + aDecPl) aUnits = 16 + aDecPl;
      if (aUnits <= aDecPl) aUnits = aDecPl + 1;
      aLength = 8;
      break;
    case nxtDate: fixed(0, 4); break;
    case nxtTime: fixed(0, 4); break;
    case nxtDateTime: fixed(0, 8); break;
    case nxtInterval: fixed(0, 8); break;
    case nxtBlob:
    case nxtBlobMemo:
    case nxtBlobGraphic:
    case nxtBlobWideMemo: fixed(0, 8); break;
    case nxtByteArray:
      aDecPl = 0;
      aLength = aUnits;
      break;
    case nxtShortString:
      // The length is kept in a single leading byte, hence the limit of 255 and the extra byte: 20
      // units take 21 bytes. Decimal places above 0 act as a flag here, set equal to the units,
      // that makes reading pad the text with spaces.
      if (aUnits > 255) aUnits = 255;
      if (aDecPl > 0) aDecPl = aUnits;
      aLength = Clamp32(int64_t(aUnits) + 1);
      break;
    case nxtNullString:
      if (aDecPl > 0) aDecPl = aUnits;
      aLength = Clamp32(int64_t(aUnits) + 1);
      break;
    case nxtWideString:
      if (aDecPl > 0) aDecPl = aUnits;
      // Room for the units and a terminator at two bytes each: 20 units take 42 bytes.
      aLength = Clamp32((int64_t(aUnits) + 1) * 2);
      break;
    case nxtRecRev: fixed(10, 4); break;
    case nxtGuid: fixed(0, 16); break;
    case nxtFmtBCD:
      // Places are limited to 0 to 63 first, then the units to at least one more than the places
      // and at most 64.
      if (aDecPl < 0) aDecPl = 0;
      if (aDecPl > 63) aDecPl = 63;
      if (aUnits <= aDecPl)
        aUnits = aDecPl + 1;
      else if (aUnits > 64)
        aUnits = 64;
      // Two digits share a byte and two header bytes come first. 10 units take 5 + 2 = 7 bytes,
      // and 9 units round up to the same.
      aLength = (aUnits + 1) / 2 + 2;
      break;
  }
}

void TnxFieldDescriptor::UpdateSetup() { SetupField(fdType, fdUnits, fdDecPl, fdRequired, fdLength); }

// The buffer must hold fdLength bytes. A null pointer gives a Null variant; a non-null buffer
// never does, as zero bytes decode to a value of the field's type.
TnxVariant TnxFieldDescriptor::fdGetBufferAsVariant(const uint8_t* aFieldBuffer) const {
  if (!aFieldBuffer) return TnxVariant::Null();
  const uint8_t* p = aFieldBuffer;
  // Negative units can lead to a negative fdLength, which must not reach the size calculations
  // below.
  const int32_t length = fdLength > 0 ? fdLength : 0;
  switch (fdType) {
    case nxtBoolean:
      return TnxVariant::FromBoolean(p[0] != 0);
    case nxtChar:
      // Without a code page the byte itself is taken as the character code, so 0xE9 becomes
      // U+00E9. The writing side applies the same rule.
      if (fdStorageCodePage == 0) return TnxVariant::FromWideText(std::u16string(1, char16_t(p[0])));
      return TnxVariant::FromAnsiText(std::string(1, char(p[0])), fdStorageCodePage);
    case nxtWideChar:
      return TnxVariant::FromWideText(std::u16string(1, char16_t(Get16(p))));
    case nxtByte:
      return TnxVariant::FromInteger(p[0]);
    case nxtWord16:
      return TnxVariant::FromInteger(Get16(p));
    case nxtWord32:
    case nxtAutoInc:
    case nxtRecRev:
      // Read as unsigned, so 0xFFFFFFFF gives 4294967295 and not -1.
      return TnxVariant::FromInteger(Get32(p));
    case nxtInt8:
      return TnxVariant::FromInteger(int8_t(p[0]));
    case nxtInt16:
      return TnxVariant::FromInteger(int16_t(Get16(p)));
    case nxtInt32:
      return TnxVariant::FromInteger(int32_t(Get32(p)));
    case nxtInt64:
      return TnxVariant::FromInteger(int64_t(Get64(p)));
    case nxtSingle: {
      float f;
      uint32_t bits = Get32(p);
      std::memcpy(&f, &bits, 4);
      return TnxVariant::FromDouble(f);
    }
    case nxtDouble: {
      double d;
      uint64_t bits = Get64(p);
      std::memcpy(&d, &bits, 8);
      return TnxVariant::FromDouble(d);
    }
    case nxtExtended: {
      long double e = 0;
      // Copies exactly the 10 stored bytes; the rest of the long double is padding.
      std::memcpy(&e, p, 10);
      return TnxVariant::FromExtended(e);
    }
    case nxtCurrency:
    case nxtBCD:
      return TnxVariant::FromCurrency(int64_t(Get64(p)));
    case nxtDate:
      // The record counts days from a start that lies nxDateDelta days before that of the variant.
      // The subtraction is done in 64 bits so that extreme day numbers do not overflow.
      return TnxVariant::FromDate((int64_t(int32_t(Get32(p))) - nxDateDelta) * nxMSecsPerDay);
    case nxtTime:
      return TnxVariant::FromTime(int32_t(Get32(p)));
    case nxtDateTime: {
      double d;
      uint64_t bits = Get64(p);
      std::memcpy(&d, &bits, 8);
      // Whole milliseconds; beyond +-2^53 a double no longer holds every millisecond.
      if (!std::isfinite(d) || std::fabs(d) > 9007199254740992.0) RaiseOutOfRange();
      int64_t ms = int64_t(std::nearbyint(d));
      return TnxVariant::FromDateTime(ms - int64_t(nxDateDelta) * nxMSecsPerDay);
    }
    case nxtBlob:
    case nxtBlobMemo:
    case nxtBlobGraphic:
    case nxtBlobWideMemo:
      return TnxVariant::FromInteger(int64_t(Get64(p)));
    case nxtByteArray:
      return TnxVariant::FromBytes(std::vector<uint8_t>(p, p + length));
    case nxtShortString:
    case nxtNullString: {
      int32_t limit = length > 0 ? length - 1 : 0;
      if (fdUnits >= 0 && fdUnits < limit) limit = fdUnits;
      size_t n;
      const char* chars;
      if (fdType == nxtShortString) {
        chars = reinterpret_cast<const char*>(p + 1);
        n = length > 0 ? p[0] : 0;
        // The length byte comes from the record and may exceed the field. With 20 units and a
        // length of 21, a byte of 200 is cut to 20, so the read stays inside the buffer.
        if (n > size_t(limit)) n = size_t(limit);
      } else {
        chars = reinterpret_cast<const char*>(p);
        // The search for the terminator stops at the units or the field length, whichever is
        // smaller. Without a zero byte the whole stretch is the text.
        int32_t max = fdUnits >= 0 && fdUnits < length ? fdUnits : length;
        const void* zero = std::memchr(p, 0, size_t(max));
        n = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : size_t(max);
      }
      std::string s(chars, n);
      // With the padding flag set, "ab" in a field of 5 units is returned with three trailing
      // spaces.
      if (fdDecPl > 0 && fdUnits > 0 && s.size() < size_t(fdUnits)) s.append(size_t(fdUnits) - s.size(), ' ');
      return TnxVariant::FromAnsiText(std::move(s), fdStorageCodePage);
    }
    case nxtWideString: {
      int32_t max = length / 2;
      if (fdUnits >= 0 && fdUnits < max) max = fdUnits;
      std::u16string s;
      for (int32_t i = 0; i < max; ++i) {
        // Each unit is two bytes, low byte first; the first zero unit ends the text.
        char16_t c = char16_t(Get16(p + 2 * i));
        if (c == 0) break;
        s += c;
      }
      if (fdDecPl > 0 && fdUnits > 0 && s.size() < size_t(fdUnits)) s.append(size_t(fdUnits) - s.size(), u' ');
      return TnxVariant::FromWideText(std::move(s));
    }
    case nxtGuid: {
      // The first three groups are stored low byte first and are turned round for printing, while
      // the last eight bytes keep their order. Stored bytes 00 01 02 03 04 05 06 07 print as
      // 03020100-0504-0706.
      uint8_t d1[4] = {p[3], p[2], p[1], p[0]};
      uint8_t d2[2] = {p[5], p[4]};
      uint8_t d3[2] = {p[7], p[6]};
      return TnxVariant::FromText("{" + HexGroup(d1, 4) + "-" + HexGroup(d2, 2) + "-" + HexGroup(d3, 2) + "-" +
                                  HexGroup(p + 8, 2) + "-" + HexGroup(p + 10, 6) + "}");
    }
    case nxtFmtBCD: {
      TnxDecimal d;
      if (length >= 2) {
        // The digits the field can hold, two per byte after the header: 7 bytes hold 10. A larger
        // stored precision is cut to this and to 64, which bounds the reads from p and the writes
        // to Digits.
        int capacity = (length - 2) * 2;
        int precision = p[0];
        if (precision > capacity) precision = capacity;
        if (precision > 64) precision = 64;
        d.Precision = uint8_t(precision);
        // The low six bits of the second byte are the decimal places and the top bit is the sign.
        d.Places = uint8_t(p[1] & 0x3F);
        d.Negative = (p[1] & 0x80) != 0;
        for (int i = 0; i < precision; ++i) {
          uint8_t byte = p[2 + i / 2];
          // The first digit of each pair sits in the high half of the byte, so 0x12 yields 1, then
          // 2.
          d.Digits[size_t(i)] = (i % 2 == 0) ? uint8_t(byte >> 4) : uint8_t(byte & 15);
        }
      }
      return TnxVariant::FromDecimal(d);
    }
    case nxtInterval:
      break;
  }
  throw EnxFieldDescriptorException(0x2710);  // Invalid field type.
}

// Does nothing without a buffer. A Null value zeroes the field, and that alone does not preserve
// the Null: an nxtInt32 field then reads back as 0.
void TnxFieldDescriptor::fdSetBufferAsVariant(uint8_t* aFieldBuffer, const TnxVariant& aValue) const {
  if (!aFieldBuffer) return;
  const int32_t length = fdLength > 0 ? fdLength : 0;
  if (aValue.IsNull()) {
    std::memset(aFieldBuffer, 0, size_t(length));
    return;
  }
  // Encode into a scratch image first so that a failure leaves the field unchanged.
  std::vector<uint8_t> image(size_t(length), 0);
  uint8_t* p = image.data();
  // The range is tested before the cast to the narrower type; without it 300 would end up as 44 in
  // a one-byte field.
  auto integerInRange = [&](int64_t aMin, int64_t aMax) {
    int64_t v = VariantToInt64(aValue);
    if (v < aMin || v > aMax) RaiseOutOfRange();
    return v;
  };
  switch (fdType) {
    case nxtBoolean:
      p[0] = VariantToInt64(aValue) != 0 ? 1 : 0;
      break;
    case nxtChar: {
      // Without a storage code page the byte is the character code.
      std::string s;
      if (fdStorageCodePage == 0) {
        std::u16string w = VariantToWide(aValue);
        if (w.size() > 1 || (w.size() == 1 && w[0] > 0xFF)) RaiseOutOfRange();
        if (!w.empty()) s = std::string(1, char(w[0]));
      } else {
        s = VariantToAnsi(aValue, fdStorageCodePage);
      }
      // Also refuses a character that takes more than one byte in the field's code page. Empty
      // text is stored as 0.
      if (s.size() > 1) RaiseOutOfRange();
      p[0] = s.empty() ? 0 : uint8_t(s[0]);
      break;
    }
    case nxtWideChar: {
      std::u16string s = VariantToWide(aValue);
      if (s.size() > 1) RaiseOutOfRange();
      Put16(p, s.empty() ? 0 : uint16_t(s[0]));
      break;
    }
    case nxtByte: p[0] = uint8_t(integerInRange(0, 255)); break;
    case nxtWord16: Put16(p, uint16_t(integerInRange(0, 65535))); break;
    case nxtWord32:
    case nxtAutoInc:
    case nxtRecRev: Put32(p, uint32_t(integerInRange(0, 4294967295LL))); break;
    case nxtInt8: p[0] = uint8_t(integerInRange(-128, 127)); break;
    case nxtInt16: Put16(p, uint16_t(integerInRange(-32768, 32767))); break;
    case nxtInt32: Put32(p, uint32_t(integerInRange(std::numeric_limits<int32_t>::min(), kMaxInt32))); break;
    case nxtInt64: Put64(p, uint64_t(VariantToInt64(aValue))); break;
    case nxtSingle: {
      float f = float(VariantToFloat(aValue));
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(p, bits);
      break;
    }
    case nxtDouble: {
      double d = double(VariantToFloat(aValue));
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      Put64(p, bits);
      break;
    }
    case nxtExtended: {
      long double e = VariantToFloat(aValue);
      // Ten bytes, not sizeof(long double), which is larger than the field.
      std::memcpy(p, &e, 10);
      break;
    }
    case nxtCurrency:
    case nxtBCD: Put64(p, uint64_t(VariantToCurrencyScaled(aValue))); break;
    case nxtDate:
    case nxtTime:
    case nxtDateTime: {
      int64_t ms = VariantToMSecs(aValue);
      int64_t days = ms / nxMSecsPerDay, rest = ms % nxMSecsPerDay;
      // Division truncates towards zero, so a moment before day 0 needs correcting. For -1 ms it
      // gives day 0 and rest -1, which becomes day -1 and rest nxMSecsPerDay - 1.
      if (rest < 0) rest += nxMSecsPerDay, --days;
      int64_t dayNumber = days + nxDateDelta;
      if (fdType == nxtDate) {
        if (dayNumber < std::numeric_limits<int32_t>::min() || dayNumber > kMaxInt32) RaiseOutOfRange();
        Put32(p, uint32_t(int32_t(dayNumber)));
      } else if (fdType == nxtTime) {
        // Just the time of day is stored; the day part is dropped, as nxtDate drops the time part.
        Put32(p, uint32_t(int32_t(rest)));
      } else {
        double d = double(dayNumber * nxMSecsPerDay + rest);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Put64(p, bits);
      }
      break;
    }
    case nxtBlob:
    case nxtBlobMemo:
    case nxtBlobGraphic:
    case nxtBlobWideMemo: Put64(p, uint64_t(VariantToInt64(aValue))); break;
    case nxtByteArray: {
      // Bytes longer than the field are refused, shorter ones leave zeros at the end.
      if (aValue.GetKind() != TnxVariant::Kind::Bytes || aValue.AsBytes().size() > size_t(length)) RaiseOutOfRange();
      std::memcpy(p, aValue.AsBytes().data(), aValue.AsBytes().size());
      break;
    }
    case nxtShortString:
    case nxtNullString: {
      std::string s = VariantToAnsi(aValue, fdStorageCodePage);
      // One byte is kept for the length prefix or the terminator, so 21 bytes give room for 20
      // characters. Longer text throws and is not truncated.
      size_t room = length > 0 ? size_t(length - 1) : 0;
      if (fdUnits >= 0 && size_t(fdUnits) < room) room = size_t(fdUnits);
      if (s.size() > room) RaiseOutOfRange();
      if (fdType == nxtShortString) {
        p[0] = uint8_t(s.size());
        std::memcpy(p + 1, s.data(), s.size());
      } else {
        // The terminator is not written explicitly: room leaves at least one byte free in the
        // zero-filled image.
        std::memcpy(p, s.data(), s.size());
      }
      break;
    }
    case nxtWideString: {
      std::u16string s = VariantToWide(aValue);
      // The last unit is reserved for the terminator, so 42 bytes hold 20 units.
      size_t room = length >= 2 ? size_t(length / 2 - 1) : 0;
      if (fdUnits >= 0 && size_t(fdUnits) < room) room = size_t(fdUnits);
      if (s.size() > room) RaiseOutOfRange();
      for (size_t i = 0; i < s.size(); ++i) Put16(p + 2 * i, uint16_t(s[i]));
      break;
    }
    case nxtGuid: {
      std::string s = aValue.GetKind() == TnxVariant::Kind::WideText ? nxUtf16ToUtf8(aValue.AsWideText())
                                                                     : aValue.AsBytesString();
      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
      static const int kDash[] = {9, 14, 19, 24};
      // The braces and dashes are required: 36 characters between two braces make 38. The same
      // value without braces is refused.
      if (s.size() != 38 || s[0] != '{' || s[37] != '}') RaiseOutOfRange();
      for (int d : kDash)
        if (s[size_t(d)] != '-') RaiseOutOfRange();
      uint8_t raw[16];
      int k = 0;
      for (size_t i = 1; i < 37; ++i) {
        if (s[i] == '-') continue;
        int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
        if (hi < 0 || lo < 0) RaiseOutOfRange();
        raw[k++] = uint8_t(hi * 16 + lo);
        ++i;
      }
      // Swaps the bytes of the first three groups, the reverse of what reading does. Since each
      // group is turned round within itself, the same order works in both directions.
      const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      for (int i = 0; i < 16; ++i) p[i] = raw[order[i]];
      break;
    }
    case nxtFmtBCD: {
      if (aValue.GetKind() != TnxVariant::Kind::Decimal) RaiseOutOfRange();
      const TnxDecimal& d = aValue.AsDecimal();
      // Places must fit the six bits they get in the header byte, and the digits must fit both the
      // field and the limit of 64.
      if (length < 2 || d.Precision > (length - 2) * 2 || d.Places > 63 || d.Precision > 64) RaiseOutOfRange();
      p[0] = d.Precision;
      p[1] = uint8_t(d.Places | (d.Negative ? 0x80 : 0));
      for (int i = 0; i < d.Precision; ++i) {
        uint8_t digit = d.Digits[size_t(i)];
        if (digit > 9) RaiseOutOfRange();
        // The or-assignment relies on the image starting as zeros. Digits 1, 2, 3 become 0x12
        // 0x30.
        p[2 + i / 2] |= (i % 2 == 0) ? uint8_t(digit << 4) : digit;
      }
      break;
    }
    case nxtInterval:
    default:
      throw EnxFieldDescriptorException(0x2710);
  }
  // Reached when no conversion has thrown, so the field changes completely or not at all.
  std::memcpy(aFieldBuffer, image.data(), image.size());
}

void TnxFieldDescriptor::CheckValid(bool /*aForBuild*/) {
  nxCheckValidName(fdName, 0x2736);
  // A type this engine does not know has no record encoding: its bytes could not be read.
  if (!nxIsKnownFieldType(fdType))
    throw EnxFieldDescriptorException(0x2710, nxFormat("<[!\xC3\xBEOrg\xC3\xBE!> Field %d (%s) has the type %d.",
                                                       fdNumber, fdName.c_str(), int(fdType)));
  // SetupField works on copies, so checking never alters the field. Any difference means that a
  // member was set without a matching UpdateSetup or was loaded inconsistent.
  int32_t units = fdUnits, decPl = fdDecPl, length = fdLength;
  bool required = fdRequired;
  SetupField(fdType, units, decPl, required, length);
  auto wrong = [&](const char* aMember, int32_t aExpected, int32_t aFound) {
    throw EnxFieldDescriptorException(
        0x2713, nxFormat("%s is wrong for field %d (%s). Expected %d found %d.", aMember, fdNumber, fdName.c_str(),
                         aExpected, aFound));
  };
  if (units != fdUnits) wrong("fdUnits", units, fdUnits);
  if (decPl != fdDecPl) wrong("fdDecPl", decPl, fdDecPl);
  // SetupField changes this flag for nxtAutoInc and nxtRecRev alone, so this fails just when one
  // of them is marked as required.
  if (required != fdRequired)
    throw EnxFieldDescriptorException(
        0x2713, nxFormat("fdRequired is wrong for field %d (%s). Expected %s found %s.", fdNumber, fdName.c_str(),
                         required ? "True" : "False", fdRequired ? "True" : "False"));
  if (length != fdLength) wrong("fdLength", length, fdLength);
  // SetupField does give intervals a length, so they pass the comparisons above and need a refusal
  // of their own.
  if (fdType == nxtInterval) throw EnxFieldDescriptorException(0x2711, "Interval is not supported as a field type");
  // SetupField leaves zero or negative units of strings and byte arrays as they are, so they are
  // caught here.
  if ((fdType == nxtByteArray || nxStringFieldTypes.Contains(fdType)) && fdUnits <= 0)
    throw EnxFieldDescriptorException(0x2711, "Units must be > 0");
}

// Gives text such as "[3] Name - Type(20)". The first three characters of the type identifier are
// cut off unless it has no more than three. Units follow for strings and byte arrays, and units
// with places for nxtFmtBCD.
std::string TnxFieldDescriptor::ToString() const {
  std::string_view identifier = nxFieldTypeIdentifier(fdType);
  std::string s = "[" + std::to_string(fdNumber) + "] " + fdName + " - " +
                  std::string(identifier.size() > 3 ? identifier.substr(3) : identifier);
  if (fdType == nxtByteArray || nxStringFieldTypes.Contains(fdType))
    s += "(" + std::to_string(fdUnits) + ")";
  else if (fdType == nxtFmtBCD)
    s += "(" + std::to_string(fdUnits) + "," + std::to_string(fdDecPl) + ")";
  return s;
}

}  // namespace nx::structure
