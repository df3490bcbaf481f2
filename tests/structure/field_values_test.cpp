// Decoding and encoding field values, field texts and the validation of fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/structure/nxsdFieldsDescriptor.h"

namespace nx::structure {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = TnxVariant::Kind;

// Turns stored field bytes into variants and variants back into bytes, and checks the kind, value
// and text that result. Decode builds a single field descriptor, checks that the given bytes have
// exactly the field's length and reads them; Le64 supplies the bytes of 8-byte integers. The
// encoding tests go through fdSetBufferAsVariant, which on a refused value raises 10019 and leaves
// the buffer as it was. The last tests work on whole records, where fields are addressed by name
// or index and carry null flags, and on type names and queries for special fields.
TnxVariant Decode(TnxFieldType aType, int32_t aUnits, int32_t aDecPl, const Bytes& aBytes, uint32_t aCodePage = 0) {
  TnxFieldDescriptor field(nullptr, "F", "", aType, aUnits, aDecPl, false);
  field.SetStorageCodePage(aCodePage);
  EXPECT_EQ(size_t(field.Length()), aBytes.size()) << "test bytes do not fill the field";
  return field.fdGetBufferAsVariant(aBytes.data());
}

// Byte i gets bits 8i to 8i + 7, lowest first, whatever the byte order of the host: 12345 is
// 0x3039 and gives 0x39, 0x30 and six zeros.
Bytes Le64(uint64_t v) {
  Bytes b(8);
  for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
  return b;
}

// The type decides how equal bytes are read: 0xFF is 255 as Byte and -1 as Int8. AutoInc is
// unsigned, so 0x80000000 stays 2147483648 instead of turning negative, and a Blob field decodes
// to the 64-bit number it stores.
TEST(FieldValues, IntegersKeepSignAndRange) {
  struct Case {
    TnxFieldType type;
    Bytes bytes;
    int64_t want;
  } cases[] = {
      {nxtByte, {0xFF}, 255},
      {nxtInt8, {0xFF}, -1},
      {nxtWord16, {0xFF, 0xFF}, 65535},
      {nxtInt16, {0x00, 0x80}, -32768},
      {nxtWord32, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},
      {nxtAutoInc, {0x00, 0x00, 0x00, 0x80}, 2147483648LL},
      {nxtRecRev, {0x07, 0x00, 0x00, 0x00}, 7},
      {nxtInt32, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {nxtInt64, Le64(0x8000000000000000ull), INT64_MIN},
      {nxtBlob, Le64(0x0000000500000002ull), 0x0000000500000002LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nxFieldTypeIdentifier(c.type)));
    TnxVariant v = Decode(c.type, 0, 0, c.bytes);
    EXPECT_EQ(v.GetKind(), Kind::Integer);
    EXPECT_EQ(v.AsInteger(), c.want);
  }
  EXPECT_EQ(Decode(nxtWord32, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}).ToString(), "4294967295");
}

TEST(FieldValues, BooleanAndCharacters) {
  EXPECT_TRUE(Decode(nxtBoolean, 0, 0, {2}).AsBoolean());
  EXPECT_FALSE(Decode(nxtBoolean, 0, 0, {0}).AsBoolean());
  EXPECT_EQ(Decode(nxtBoolean, 0, 0, {1}).ToString(), "True");
  // Without a storage code page the byte is the character code.
  TnxVariant c0 = Decode(nxtChar, 0, 0, {0xE9});
  EXPECT_EQ(c0.GetKind(), Kind::WideText);
  EXPECT_EQ(c0.AsWideText(), u"\u00E9");
  // With a code page set, the raw byte is kept and tagged with that page instead of being widened
  // to a character.
  TnxVariant c1 = Decode(nxtChar, 0, 0, {0xE9}, 1251);
  EXPECT_EQ(c1.GetKind(), Kind::AnsiText);
  EXPECT_EQ(c1.AsBytesString(), "\xE9");
  EXPECT_EQ(c1.CodePage(), 1251u);
  EXPECT_EQ(Decode(nxtWideChar, 0, 0, {0xAC, 0x20}).AsWideText(), u"\u20AC");
}

TEST(FieldValues, FloatingPointAndExtended) {
  float f = 0.1f;
  Bytes single(4);
  std::memcpy(single.data(), &f, 4);
  TnxVariant s = Decode(nxtSingle, 0, 0, single);
  EXPECT_EQ(s.GetKind(), Kind::Double);
  // The Single is widened without rounding to a nicer decimal: 0.1f is not exactly 0.1, and 15
  // significant digits make the difference visible.
  EXPECT_EQ(s.AsDouble(), double(0.1f));
  EXPECT_EQ(s.ToString(), "0.100000001490116");

  // x87 layout: 64-bit mantissa with explicit integer bit, then sign and 15-bit exponent.
  TnxVariant e = Decode(nxtExtended, 0, 0, {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F});
  EXPECT_EQ(e.GetKind(), Kind::Extended);
  EXPECT_EQ(e.AsExtended(), 1.0L + std::ldexp(1.0L, -63));  // not representable as a double
  EXPECT_EQ(Decode(nxtExtended, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xBF}).AsExtended(), -1.5L);
  EXPECT_EQ(Decode(nxtExtended, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xBF}).ToString(), "-1.5");

  // Text stays plain down to 0.0001, while 0.00005 and 1.5e20 switch to an exponent, written
  // without plus sign or leading zeros.
  struct TextCase {
    double value;
    const char* text;
  } texts[] = {{0.5, "0.5"}, {100, "100"}, {1234567.125, "1234567.125"}, {0.0001, "0.0001"},
               {0.00005, "5E-5"}, {1.5e20, "1.5E20"}, {0, "0"}, {-2.25, "-2.25"}};
  for (const auto& t : texts) EXPECT_EQ(TnxVariant::FromDouble(t.value).ToString(), t.text);
}

TEST(FieldValues, CurrencyAndBcdAreScaledIntegers) {
  // Both types hold an integer scaled by 10000, so 12345 reads 1.2345. Trailing zeros are dropped:
  // 12345000 is 1234.5000 and prints 1234.5, and -10000 prints -1 without a point.
  for (TnxFieldType type : {nxtCurrency, nxtBCD}) {
    TnxVariant v = Decode(type, 0, 0, Le64(12345));
    EXPECT_EQ(v.GetKind(), Kind::Currency);
    EXPECT_EQ(v.AsCurrencyScaled(), 12345);
    EXPECT_EQ(v.ToString(), "1.2345");
    EXPECT_EQ(Decode(type, 0, 0, Le64(uint64_t(-10000))).ToString(), "-1");
    EXPECT_EQ(Decode(type, 0, 0, Le64(12345000)).ToString(), "1234.5");
  }
}

TEST(FieldValues, DatesTimesAndDateTimes) {
  // A stored date counts days with 1 as 0001-01-01, whereas the variant counts from 1899-12-30,
  // which is stored day 693594. Decoding subtracts that, so 693595 below gives 1.0.
  TnxVariant zero = Decode(nxtDate, 0, 0, {0x5A, 0x95, 0x0A, 0x00});  // 693594
  EXPECT_EQ(zero.GetKind(), Kind::Date);
  EXPECT_EQ(zero.AsMSecs(), 0);
  EXPECT_EQ(zero.ToString(), "1899-12-30");
  EXPECT_EQ(Decode(nxtDate, 0, 0, {1, 0, 0, 0}).ToString(), "0001-01-01");
  EXPECT_EQ(Decode(nxtDate, 0, 0, {0x49, 0x3C, 0x0B, 0x00}).ToString(), "2016-12-31");  // 736329
  EXPECT_EQ(Decode(nxtDate, 0, 0, {0x5B, 0x95, 0x0A, 0x00}).AsDateTimeDays(), 1.0);

  TnxVariant time = Decode(nxtTime, 0, 0, {0x38, 0xBA, 0x05, 0x03});  // 50707000 ms
  EXPECT_EQ(time.GetKind(), Kind::Time);
  EXPECT_EQ(time.ToString(), "14:05:07");
  EXPECT_DOUBLE_EQ(time.AsDateTimeDays(), 50707000.0 / 86400000.0);

  // 736329 * 86400000 + 50707000 as a double.
  const Bytes stamp = {0x00, 0x1C, 0xFB, 0x42, 0x36, 0xEE, 0xCC, 0x42};
  TnxVariant dt = Decode(nxtDateTime, 0, 0, stamp);
  EXPECT_EQ(dt.GetKind(), Kind::DateTime);
  EXPECT_EQ(dt.ToString(), "2016-12-31 14:05:07");
  // A DateTime is stored as milliseconds in a double. A whole day prints without a time, and 999.6
  // ms is rounded to 1000, which gives one second past midnight.
  double midnight = 736329.0 * 86400000.0, nearly = 736329.0 * 86400000.0 + 999.6;
  Bytes b(8);
  std::memcpy(b.data(), &midnight, 8);
  EXPECT_EQ(Decode(nxtDateTime, 0, 0, b).ToString(), "2016-12-31");
  std::memcpy(b.data(), &nearly, 8);
  EXPECT_EQ(Decode(nxtDateTime, 0, 0, b).ToString(), "2016-12-31 00:00:01");

  // A stored value that is no millisecond count fails instead of giving an arbitrary date.
  double nan = std::nan("");
  std::memcpy(b.data(), &nan, 8);
  try {
    Decode(nxtDateTime, 0, 0, b);
    FAIL();
  } catch (const EnxFieldDescriptorException& e) {
    EXPECT_EQ(e.ErrorCode(), 10019u);
  }
}

TEST(FieldValues, Strings) {
  Bytes shortString = {3, 'a', 'b', 'c', 'X', 'X', 0, 0, 0, 0, 0};
  TnxVariant s = Decode(nxtShortString, 10, 0, shortString, 1252);
  EXPECT_EQ(s.GetKind(), Kind::AnsiText);
  EXPECT_EQ(s.AsBytesString(), "abc");
  EXPECT_EQ(s.CodePage(), 1252u);
  // Decimals other than 0 ask for padding, so the text is filled with spaces up to its 10 units.
  EXPECT_EQ(Decode(nxtShortString, 10, 1, shortString).AsBytesString(), "abc       ");
  // A damaged length byte never reaches beyond the field.
  shortString[0] = 200;
  // The length 200 is limited to the 10 units. The expected string needs its explicit size because
  // it contains zero bytes.
  EXPECT_EQ(Decode(nxtShortString, 10, 0, shortString).AsBytesString(), std::string("abcXX\0\0\0\0\0", 10));

  // The first zero ends the text and the bytes after it are ignored. The third case has no
  // terminator, so reading stops after 5 units and the sixth byte is not taken as text.
  EXPECT_EQ(Decode(nxtNullString, 5, 0, {'h', 'i', 0, 'z', 'z', 0}).AsBytesString(), "hi");
  EXPECT_EQ(Decode(nxtNullString, 5, 5, {'h', 'i', 0, 'z', 'z', 0}).AsBytesString(), "hi   ");
  EXPECT_EQ(Decode(nxtNullString, 5, 0, {'a', 'b', 'c', 'd', 'e', 'f'}).AsBytesString(), "abcde");

  // Units are two bytes, low byte first, and the zero unit ends the text before the q. Without
  // one, reading stops after 4 units.
  Bytes wide = {'h', 0, 0xE9, 0, 0, 0, 'q', 0, 0, 0};
  EXPECT_EQ(Decode(nxtWideString, 4, 0, wide).AsWideText(), u"h\u00E9");
  EXPECT_EQ(Decode(nxtWideString, 4, 4, wide).AsWideText(), u"h\u00E9  ");
  EXPECT_EQ(Decode(nxtWideString, 4, 0, {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}).AsWideText(), u"abcd");
  EXPECT_EQ(Decode(nxtWideString, 4, 0, wide).ToString(), "h\xC3\xA9");
}

TEST(FieldValues, TextsConvertThroughTheStorageCodePage) {
  TnxFieldDescriptor field(nullptr, "F", "", nxtShortString, 10, 0, false);
  field.SetStorageCodePage(1251);
  Bytes buffer(11, 0);
  // The three letters become one byte each in page 1251, behind the length byte 3, and the unused
  // rest of the field is zero.
  field.fdSetBufferAsVariant(buffer.data(), TnxVariant::FromWideText(u"\u041F\u0440\u0438"));
  EXPECT_EQ(buffer, (Bytes{3, 0xCF, 0xF0, 0xE8, 0, 0, 0, 0, 0, 0, 0}));
  TnxVariant v = field.fdGetBufferAsVariant(buffer.data());
  EXPECT_EQ(v.AsBytesString(), "\xCF\xF0\xE8");
  EXPECT_EQ(v.ToString(), "\xD0\x9F\xD1\x80\xD0\xB8");  // UTF-8
  // 8-bit text of another code page is converted, and a letter the field's code page lacks fails.
  field.fdSetBufferAsVariant(buffer.data(), TnxVariant::FromAnsiText("\x80", 1252));  // euro sign
  // The euro sign is 0x80 in page 1252 but 0x88 in 1251, so copying the byte unconverted would
  // store another character.
  EXPECT_EQ(buffer[1], 0x88);
  const Bytes before = buffer;
  try {
    field.fdSetBufferAsVariant(buffer.data(), TnxVariant::FromAnsiText("\xE9", 1252));  // e acute
    ADD_FAILURE() << "no exception";
  } catch (const EnxFieldDescriptorException& e) {
    EXPECT_EQ(e.ErrorCode(), 10019u);
  }
  EXPECT_EQ(buffer, before);
  field.fdSetBufferAsVariant(buffer.data(), TnxVariant::FromAnsiText("\xC0", 1251));
  EXPECT_EQ(buffer[1], 0xC0);
}

TEST(FieldValues, GuidBytesAndPackedDecimals) {
  // The first three groups are stored low byte first, so 33 22 11 00 reads 00112233; the last
  // eight bytes are already in reading order.
  TnxVariant g = Decode(nxtGuid, 0, 0,
                        {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
  EXPECT_EQ(g.GetKind(), Kind::Text);
  EXPECT_EQ(g.AsBytesString(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

  TnxVariant bytes = Decode(nxtByteArray, 3, 0, {0x00, 0x7F, 0xFF});
  EXPECT_EQ(bytes.AsBytes(), (Bytes{0x00, 0x7F, 0xFF}));
  EXPECT_EQ(bytes.ToString(), "007FFF");

  // Units 10, decimals 2: precision 10, sign bit and 2 places, digits 0000012345.
  TnxVariant d = Decode(nxtFmtBCD, 10, 2, {10, 0x82, 0x00, 0x00, 0x01, 0x23, 0x45});
  EXPECT_EQ(d.GetKind(), Kind::Decimal);
  EXPECT_EQ(d.AsDecimal().Precision, 10);
  EXPECT_EQ(d.AsDecimal().Places, 2);
  EXPECT_TRUE(d.AsDecimal().Negative);
  EXPECT_EQ(d.ToString(), "-123.45");
  EXPECT_EQ(Decode(nxtFmtBCD, 10, 2, {10, 0x82, 0, 0, 0, 0, 0}).ToString(), "0");
  // Precision 4 takes the digits 0050, and two places make them 00.50.
  EXPECT_EQ(Decode(nxtFmtBCD, 10, 2, {4, 0x02, 0x00, 0x50, 0, 0, 0}).ToString(), "0.5");
  EXPECT_EQ(Decode(nxtFmtBCD, 10, 2, {0, 0, 0, 0, 0, 0, 0}).ToString(), "0");
  // A precision beyond the field's nibbles is limited to them.
  EXPECT_EQ(Decode(nxtFmtBCD, 10, 0, {99, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90}).AsDecimal().Precision, 10);
}

TEST(FieldValues, IntervalAndMissingBuffer) {
  TnxFieldDescriptor interval(nullptr, "I", "", nxtInterval, 0, 0, false);
  Bytes b(8, 0);
  // An Interval cannot be decoded and raises, but a missing buffer gives null even for this type.
  EXPECT_THROW(interval.fdGetBufferAsVariant(b.data()), EnxFieldDescriptorException);
  EXPECT_TRUE(interval.fdGetBufferAsVariant(nullptr).IsNull());
}

TEST(FieldValues, EncodeThenDecodeGivesTheValueBack) {
  TnxDecimal dec;
  dec.Precision = 5;
  dec.Places = 2;
  dec.Negative = true;
  dec.Digits = {1, 2, 3, 4, 5};
  // Many values sit at the edge of their type, such as -128, 65535 or the last millisecond of a
  // day. The date lies 693593 days before 1899-12-30 and is stored as 693594 - 693593 = 1, the
  // first valid day.
  struct Case {
    TnxFieldType type;
    int32_t units, decPl;
    TnxVariant value;
  } cases[] = {
      {nxtBoolean, 0, 0, TnxVariant::FromBoolean(true)},
      {nxtWideChar, 0, 0, TnxVariant::FromWideText(u"\u20AC")},
      {nxtByte, 0, 0, TnxVariant::FromInteger(255)},
      {nxtInt8, 0, 0, TnxVariant::FromInteger(-128)},
      {nxtWord16, 0, 0, TnxVariant::FromInteger(65535)},
      {nxtInt16, 0, 0, TnxVariant::FromInteger(-300)},
      {nxtWord32, 0, 0, TnxVariant::FromInteger(4294967295LL)},
      {nxtInt32, 0, 0, TnxVariant::FromInteger(-2147483647 - 1)},
      {nxtInt64, 0, 0, TnxVariant::FromInteger(INT64_MAX)},
      {nxtAutoInc, 0, 0, TnxVariant::FromInteger(17)},
      {nxtDouble, 0, 0, TnxVariant::FromDouble(-0.1)},
      {nxtExtended, 0, 0, TnxVariant::FromExtended(1.0L / 3.0L)},
      {nxtCurrency, 0, 4, TnxVariant::FromCurrency(-123456789)},
      {nxtDate, 0, 0, TnxVariant::FromDate(-693593LL * 86400000)},
      {nxtTime, 0, 0, TnxVariant::FromTime(86399999)},
      {nxtDateTime, 0, 0, TnxVariant::FromDateTime(42LL * 86400000 + 1234)},
      {nxtShortString, 10, 0, TnxVariant::FromAnsiText("abc", 0)},
      {nxtNullString, 4, 0, TnxVariant::FromAnsiText("abcd", 0)},
      {nxtWideString, 3, 0, TnxVariant::FromWideText(u"x\u00E9z")},
      {nxtByteArray, 2, 0, TnxVariant::FromBytes({0xDE, 0xAD})},
      {nxtGuid, 0, 0, TnxVariant::FromText("{00112233-4455-6677-8899-AABBCCDDEEFF}")},
      {nxtFmtBCD, 5, 2, TnxVariant::FromDecimal(dec)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nxFieldTypeIdentifier(c.type)));
    TnxFieldDescriptor field(nullptr, "F", "", c.type, c.units, c.decPl, false);
    // The fill differs from zero, so the comparison after writing null proves that the whole field
    // is cleared and not just its start.
    Bytes buffer(size_t(field.Length()), 0xCC);
    field.fdSetBufferAsVariant(buffer.data(), c.value);
    EXPECT_EQ(field.fdGetBufferAsVariant(buffer.data()), c.value);
    field.fdSetBufferAsVariant(buffer.data(), TnxVariant::Null());
    EXPECT_EQ(buffer, Bytes(buffer.size(), 0));
  }
}

// Several values miss by little: 256 for Byte, -129 for Int8, three characters for two units. Text
// that is too long is refused rather than cut, 0.5 is not rounded to fit an Int32, and a date
// given as text is not parsed.
TEST(FieldValues, EncodingAValueOutOfRangeLeavesTheBytesAlone) {
  struct Case {
    TnxFieldType type;
    int32_t units;
    TnxVariant value;
  } cases[] = {
      {nxtByte, 0, TnxVariant::FromInteger(256)},
      {nxtInt8, 0, TnxVariant::FromInteger(-129)},
      {nxtWord32, 0, TnxVariant::FromInteger(-1)},
      {nxtInt32, 0, TnxVariant::FromDouble(0.5)},
      {nxtShortString, 2, TnxVariant::FromAnsiText("abc", 0)},
      {nxtWideString, 2, TnxVariant::FromWideText(u"abc")},
      {nxtGuid, 0, TnxVariant::FromText("{not-a-guid}")},
      {nxtDate, 0, TnxVariant::FromAnsiText("2016-12-31", 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nxFieldTypeIdentifier(c.type)));
    TnxFieldDescriptor field(nullptr, "F", "", c.type, c.units, 0, false);
    Bytes buffer(size_t(field.Length()), 0xCC);
    try {
      field.fdSetBufferAsVariant(buffer.data(), c.value);
      ADD_FAILURE() << "no exception";
    } catch (const EnxFieldDescriptorException& e) {
      EXPECT_EQ(e.ErrorCode(), 10019u);
    }
    // Encoding has to check the value before its first write, otherwise a refused value would
    // leave a half-written field.
    EXPECT_EQ(buffer, Bytes(buffer.size(), 0xCC));
  }
}

TEST(FieldValues, RecordAccessByNameAndRecordText) {
  TnxFieldsDescriptor fields;
  fields.AddField("Id", "", nxtInt32, 0, 0, false);
  fields.AddField("Name", "", nxtShortString, 10, 0, false);
  fields.AddField("Born", "", nxtDate, 0, 0, false);
  fields.UpdateSetupAndOffsets();
  Bytes record(size_t(fields.GetRecordLength()));
  fields.InitRecord(record.data());
  fields.fsdSetFieldByNameAsVariant(record.data(), "ID", TnxVariant::FromInteger(42));
  fields.fsdSetFieldByIndexAsVariant(record.data(), 1, TnxVariant::FromAnsiText("abc", 0));
  EXPECT_EQ(fields.fsdGetFieldByNameAsVariant(record.data(), "name").AsBytesString(), "abc");
  // InitRecord set the flag byte at 20 to 0xFF, and storing fields 0 and 1 cleared their bits,
  // which leaves 0xFC. Born is still null and therefore prints as <?>.
  EXPECT_EQ(record, (Bytes{42, 0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0, 0, 0}));
  EXPECT_EQ(fields.RecordBufferToString(record.data()), "Id: 42\r\nName: abc\r\nBorn: <?>\r\n");
  fields.fsdSetFieldByIndexAsVariant(record.data(), 0, TnxVariant::Null());
  EXPECT_TRUE(fields.IsRecordFieldNull(0, record.data()));
}

TEST(FieldValues, TypeNamesAndFieldTexts) {
  EXPECT_EQ(nxFieldTypeIdentifier(nxtBlobWideMemo), "nxtBlobWideMemo");
  EXPECT_EQ(nxFieldTypeDisplayName(nxtWideChar), "Wide Char");
  EXPECT_EQ(nxFieldTypeDisplayName(nxtFmtBCD), "Formatted BCD");
  EXPECT_EQ(nxFieldTypeDisplayName(nxtBlobGraphic), "BLOB Graphic");
  TnxFieldType type = nxtBoolean;
  EXPECT_TRUE(nxFieldTypeFromIdentifier("NXTSHORTSTRING", type));
  EXPECT_EQ(type, nxtShortString);
  EXPECT_TRUE(nxFieldTypeFromIdentifier("nxtfmtbcd", type));
  EXPECT_EQ(type, nxtFmtBCD);
  // An unknown identifier returns false and leaves the output parameter alone, so it still holds
  // the type found before.
  EXPECT_FALSE(nxFieldTypeFromIdentifier("nxtVarchar", type));
  EXPECT_EQ(type, nxtFmtBCD);

  TnxFieldsDescriptor fields;
  fields.AddField("Id", "", nxtInt32, 0, 0, false);
  fields.AddField("Name", "", nxtShortString, 10, 0, false);
  fields.AddField("Amount", "", nxtFmtBCD, 10, 2, false);
  fields.AddField("Raw", "", nxtByteArray, 4, 0, false);
  EXPECT_EQ(fields.FieldDescriptor(0)->ToString(), "[0] Id - Int32");
  EXPECT_EQ(fields.FieldDescriptor(1)->ToString(), "[1] Name - ShortString(10)");
  EXPECT_EQ(fields.FieldDescriptor(2)->ToString(), "[2] Amount - FmtBCD(10,2)");
  EXPECT_EQ(fields.FieldDescriptor(3)->ToString(), "[3] Raw - ByteArray(4)");
}

TEST(FieldValues, SpecialFieldQueries) {
  TnxFieldsDescriptor fields;
  fields.AddField("A", "", nxtInt32, 0, 0, false);
  EXPECT_FALSE(fields.HasAutoIncField());
  EXPECT_FALSE(fields.HasRecRevField());
  // The 99 shows that the list is emptied even when no blob field is found.
  std::vector<int32_t> blobs = {99};
  EXPECT_FALSE(fields.HasBlobFields(&blobs));
  EXPECT_TRUE(blobs.empty());
  fields.AddField("B", "", nxtBlobMemo, 0, 0, false);
  fields.AddField("C", "", nxtAutoInc, 0, 0, true);
  fields.AddField("D", "", nxtBlobWideMemo, 0, 0, false);
  fields.AddField("E", "", nxtRecRev, 0, 0, false);
  fields.AddField("G", "", nxtBlob, 0, 0, false);
  fields.AddField("H", "", nxtBlobGraphic, 0, 0, false);
  EXPECT_TRUE(fields.HasAutoIncField());
  EXPECT_TRUE(fields.HasRecRevField());
  EXPECT_TRUE(fields.HasBlobFields(&blobs));
  // Indices come in field order and cover the four blob types; the Int32, AutoInc and RecRev
  // fields at 0, 2 and 4 are left out.
  EXPECT_EQ(blobs, (std::vector<int32_t>{1, 3, 5, 6}));
  EXPECT_TRUE(fields.HasBlobFields());
  EXPECT_FALSE(fields.FieldDescriptor(2)->Required());  // autoinc is never required
}

}  // namespace
}  // namespace nx::structure
