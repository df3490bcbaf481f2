// Fields over record buffers laid out by hand: the text of every non-BLOB type, the string
// rules with code pages and padding, null flags, and which fields exist with which definition.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include "client/nxdbFieldText.h"
#include "engine/errors/nxllException.h"
#include "field_support.h"

using namespace nx::structure;
using namespace fieldtest;
using nxdb::TFieldType;

namespace {

// One field of aType at offset 0 holding aStored (exactly the field's length); the null-flag
// word follows at the next multiple of 4 and marks the field as not null.
struct OneField {
  // The fields are bound to the bytes of table.record, so the table has to live as long as they
  // do. Declared first, it is destroyed last.
  TestTable table;
  std::vector<std::unique_ptr<nxdb::TnxField>> fields;

  // Adds the field, derives the layout, checks it against the bytes given, fills the record and
  // then creates and binds the fields. The code page goes in before Finish() and the bytes before
  // Fields(), so each later step sees finished input.
  OneField(TnxFieldType aType, int32_t aUnits, int32_t aDecimals, const Bytes& aStored,
           const nxdb::TnxFieldTextSettings& aSettings = TestSettings(), uint32_t aStorageCodePage = 0) {
    table.Add("F", aType, aUnits, aDecimals)->SetStorageCodePage(aStorageCodePage);
    table.Finish();
    // Rounds the field's length up to a multiple of 4. An 11-byte string gives (11 + 3) / 4 * 4 =
    // 12, so the flags take bytes 12 to 15 and the record has 16.
    const std::size_t bitmap = (aStored.size() + 3) / 4 * 4;
    // Both length checks are EXPECT because the fatal ASSERT macros return from the function,
    // which a constructor does not allow. A case whose hand-made bytes do not fit the type shows
    // up here and not as a puzzling text later.
    EXPECT_EQ(table.layout.FieldDescriptor(0)->Length(), static_cast<int32_t>(aStored.size()))
        << nxFieldTypeIdentifier(aType);
    EXPECT_EQ(table.record.size(), bitmap + 4) << nxFieldTypeIdentifier(aType);
    // Sizes the record from the stored bytes and not from the layout, so the copy in Put() stays
    // inside the buffer even after a length check above has failed. The zeros also clear the null
    // flag.
    table.record.assign(bitmap + 4, 0);
    table.Put(0, aStored);
    fields = table.Fields(aSettings);
  }
  nxdb::TnxField& Field() { return *fields.at(0); }
};

// Fills up with zero bytes to the field's full length, as OneField expects exactly that many. A
// length below the input's would cut bytes off.
Bytes Padded(const Bytes& aBytes, std::size_t aLength) {
  Bytes out = aBytes;
  out.resize(aLength, 0);
  return out;
}

// The first three groups are stored low byte first and the last eight bytes in reading order: E0
// 04 25 3F prints as 3F2504E0, while 9A 0C stays 9A0C.
const Bytes kGuid = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x11, 0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};
// Milliseconds in a day. A stored date and time is the day number times this plus the milliseconds
// since midnight, and such sums are whole numbers small enough for a double to hold exactly.
constexpr double kDay = 86400000.0;

}  // namespace

// Runs each case through a record of its own, from raw bytes to AsString(), with the null flag
// clear. The cases favour the edges of a type: smallest and largest integers, empty characters,
// strings without a terminator and values with trailing zeros.
TEST(FieldText, EveryTypeFromItsStoredBytes) {
  struct Case {
    TnxFieldType type;
    // For strings, units is the capacity in characters, and a non-zero decimals makes the text
    // fixed in length: "abc" with 10,10 gains seven spaces, with 10,0 none. For the packed decimal
    // they are precision and places.
    int32_t units, decimals;
    // Must be exactly as long as the field. A short string of 10 units takes 11 bytes with its
    // length byte; a wide string of 5 units takes 12, as its terminator needs two.
    Bytes stored;
    // A damaged length does not run past the field: a length byte of 200 in a 5-unit short string
    // gives the five characters stored, and an unterminated null string stops at its units. Byte
    // arrays read as UTF-16 pairs, low byte first, and an odd last byte such as 0x43 still counts
    // as a character.
    std::string text;
  } cases[] = {
      {nxtBoolean, 0, 0, {1}, "True"},
      {nxtBoolean, 0, 0, {0}, "False"},
      {nxtBoolean, 0, 0, {2}, "True"},
      {nxtChar, 1, 0, {0xE9}, "\u00E9"},
      {nxtChar, 1, 0, {0}, ""},
      {nxtWideChar, 1, 0, LE<uint16_t>(0x0416), "\u0416"},
      {nxtWideChar, 1, 0, {0, 0}, ""},
      {nxtByte, 3, 0, {255}, "255"},
      {nxtInt8, 3, 0, {255}, "-1"},
      {nxtInt8, 3, 0, {0x80}, "-128"},
      {nxtWord16, 5, 0, LE<uint16_t>(65535), "65535"},
      {nxtInt16, 5, 0, LE<int16_t>(-32768), "-32768"},
      {nxtWord32, 10, 0, LE<uint32_t>(4294967295u), "4294967295"},
      {nxtInt32, 10, 0, LE<int32_t>(INT32_MIN), "-2147483648"},
      {nxtInt64, 20, 0, LE<int64_t>(INT64_MIN), "-9223372036854775808"},
      {nxtAutoInc, 10, 0, LE<uint32_t>(4294967295u), "4294967295"},
      {nxtRecRev, 10, 0, LE<uint32_t>(3000000000u), "3000000000"},
      {nxtSingle, 0, 0, LE<float>(0.1f), "0.100000001490116"},
      {nxtDouble, 0, 0, LE<double>(1234567.125), "1234567.125"},
      {nxtDouble, 0, 0, LE<double>(0.00005), "5E-5"},
      {nxtExtended, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}, "1.5"},
      {nxtCurrency, 0, 0, LE<int64_t>(12345), "1.2345"},
      {nxtCurrency, 0, 0, LE<int64_t>(10000), "1"},
      {nxtCurrency, 0, 0, LE<int64_t>(-250000), "-25"},
      {nxtBCD, 0, 0, LE<int64_t>(12345), "1.2345"},
      {nxtBCD, 0, 0, LE<int64_t>(10000), "1"},
      {nxtBCD, 0, 0, LE<int64_t>(12345000), "1234.5"},
      {nxtFmtBCD, 10, 2, {10, 2, 0x00, 0x00, 0x01, 0x23, 0x45}, "123.45"},
      {nxtDate, 0, 0, LE<int32_t>(736329), "31.12.2016"},
      {nxtTime, 0, 0, LE<int32_t>(50707000), "14:05:07"},
      {nxtDateTime, 0, 0, LE<double>(736329 * kDay + 50707000), "31.12.2016 14:05:07"},
      {nxtDateTime, 0, 0, LE<double>(736329 * kDay), "31.12.2016"},
      {nxtInterval, 0, 0, LE<double>(736331 * kDay), "02.01.2017"},
      {nxtGuid, 0, 0, kGuid, "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
      {nxtByteArray, 5, 0, {0x41, 0x00, 0x42, 0x00, 0x43}, "ABC"},
      {nxtByteArray, 4, 0, {0x3F, 0x04, 0x16, 0x04}, "\u043F\u0416"},
      // Strings: short (length byte), null (zero-ended), wide (UTF-16, zero-ended).
      {nxtShortString, 10, 0, Padded({3, 'a', 'b', 'c'}, 11), "abc"},
      {nxtShortString, 10, 10, Padded({3, 'a', 'b', 'c'}, 11), "abc       "},
      {nxtShortString, 5, 0, {200, 'a', 'b', 'c', 'd', 'e'}, "abcde"},
      {nxtShortString, 6, 0, Padded({5, 'a', 'b', ' ', ' ', ' '}, 7), "ab   "},
      {nxtShortString, 4, 0, Padded({2, 0x80, 0xE9}, 5), "\u20AC\u00E9"},
      {nxtShortString, 4, 0, Padded({0}, 5), ""},
      {nxtNullString, 10, 0, Padded(Text("abc"), 11), "abc"},
      {nxtNullString, 10, 10, Padded(Text("abc"), 11), "abc       "},
      {nxtNullString, 5, 0, Text("abcdef"), "abcde"},
      {nxtWideString, 5, 0, Padded(Concat({LE<uint16_t>(0x0411), LE<uint16_t>(0x043E), LE<uint16_t>(0x043B),
                                            LE<uint16_t>(0x0442)}), 12), "\u0411\u043E\u043B\u0442"},
      {nxtWideString, 5, 5, Padded(Concat({LE<uint16_t>('a'), LE<uint16_t>(0x00E9)}), 12), "a\u00E9   "},
      {nxtWideString, 2, 0, Concat({LE<uint16_t>('x'), LE<uint16_t>('y'), LE<uint16_t>('z')}), "xy"},
  };
  for (const Case& c : cases) {
    OneField one(c.type, c.units, c.decimals, c.stored);
    // The type, units and decimals in the message tell apart cases that share a type, such as the
    // padded and unpadded strings.
    EXPECT_EQ(one.Field().AsString(), c.text) << nxFieldTypeIdentifier(c.type) << " " << c.units << "," << c.decimals;
    EXPECT_FALSE(one.Field().IsNull());
  }
}

// Walks the enumeration by number, so a newly added type is covered without a change here. BLOB
// types take part as well, although Fields() passes no BLOB source: the null flag has to settle
// the text before any content is fetched.
TEST(FieldText, NullFlagGivesTheEmptyTextForEveryType) {
  for (int type = 0; type < nxFieldTypeCount; ++type) {
    TestTable table;
    table.Add("F", static_cast<TnxFieldType>(type), 4, 0);
    table.Finish();
    std::fill(table.record.begin(), table.record.end(), 0x31);  // value bytes are no null marker
    // The offset comes from the layout because the length of the value, and with it the place of
    // the flags, differs from type to type.
    const std::size_t bitmap = static_cast<std::size_t>(table.layout.NullBitmapOffset());
    // The fill above also covered the flags, so this byte is set outright. Bit 0 belongs to the
    // first field.
    table.record[bitmap] = 0x01;
    auto fields = table.Fields();
    // Fatal, because the next lines index the vector.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields[0]->IsNull());
    EXPECT_EQ(fields[0]->AsString(), "") << nxFieldTypeIdentifier(static_cast<TnxFieldType>(type));
  }
}

TEST(FieldText, RecordLayoutOffsetsAndNullBitmap) {
  // Int32, ShortString(10), Date: offsets 0, 4 and 15, bitmap at 20, record length 24.
  TestTable table;
  // The short string takes a length byte plus 10 characters, so Born starts at 4 + 11 = 15 and
  // ends at 19. Rounding up to 20 and adding one 4-byte flag word gives 24.
  table.Add("ID", nxtInt32, 10);
  table.Add("Name", nxtShortString, 10);
  table.Add("Born", nxtDate);
  table.Finish();
  // Has to stop the test on a mismatch: the Put() calls below copy to fixed offsets without a
  // bounds check.
  ASSERT_EQ(table.record.size(), 24u);
  table.Put(0, LE<int32_t>(42));
  table.Put(4, {3, 'B', 'o', 'b'});
  table.Put(15, LE<int32_t>(736331));
  auto fields = table.Fields();
  EXPECT_EQ(fields[0]->AsString(), "42");
  EXPECT_EQ(fields[1]->AsString(), "Bob");
  EXPECT_EQ(fields[2]->AsString(), "02.01.2017");

  // Set after the fields were bound. They read the buffer at each call, so the change shows
  // without binding again, and bit 1 must leave the neighbours in bits 0 and 2 alone.
  table.record[20] = 0x02;  // Name is null; its bytes stay
  EXPECT_TRUE(fields[1]->IsNull());
  EXPECT_EQ(fields[1]->AsString(), "");
  EXPECT_EQ(fields[0]->AsString(), "42");
  EXPECT_EQ(fields[2]->AsString(), "02.01.2017");
}

// With this dictionary version the flags start right behind the last value, at 19, and not at the
// next multiple of 4.
TEST(FieldText, LegacyDictionaryBitmapFollowsTheLastField) {
  TestTable table;
  table.Add("ID", nxtInt32, 10);
  table.Add("Name", nxtShortString, 10);
  table.Add("Born", nxtDate);
  table.Finish();
  // The version is switched after Finish(), which has already derived the offsets and sized the
  // buffer. The length check below confirms that the 24 bytes still fit the changed layout.
  table.layout.SetDictionaryVersion(nxLegacyDictionaryVersion);
  table.layout.SetLogRecLenAlign(19);  // the version stores no aligned length
  ASSERT_EQ(table.layout.GetRecordLength(), 24);
  table.Put(0, LE<int32_t>(7));
  // In the aligned layout byte 19 is padding and the flags start at 20, which is zero here. Born
  // can therefore read as null only if the flags are taken from 19. Bit 2 is the third field.
  table.record[19] = 0x04;  // Born is null
  auto fields = table.Fields();
  EXPECT_EQ(fields[0]->AsString(), "7");
  EXPECT_FALSE(fields[1]->IsNull());
  EXPECT_TRUE(fields[2]->IsNull());
}

// Each flag word covers 32 fields. Field 32 falls into word 32 / 32 = 1 at bit 0, which is byte 36
// + 4 = 40.
TEST(FieldText, SecondBitmapWordFlagsField32) {
  TestTable table;
  for (int i = 0; i < 33; ++i) table.Add("B" + std::to_string(i), nxtBoolean);
  table.Finish();
  ASSERT_EQ(table.record.size(), 44u);  // 33 bytes, aligned to 36, two bitmap words
  // Fills just the 33 values. The padding and both flag words stay zero, so no field is null until
  // the next line.
  std::fill(table.record.begin(), table.record.begin() + 33, 1);
  table.record[40] = 0x01;  // bit 0 of the second word
  auto fields = table.Fields();
  // Field 31 owns the last bit of the first word. It must stay non-null, which shows that the flag
  // of field 32 does not spill over.
  EXPECT_EQ(fields[31]->AsString(), "True");
  EXPECT_TRUE(fields[32]->IsNull());
  EXPECT_EQ(fields[32]->AsString(), "");
}

// A mixed record as an application would store it. The comma may change the Amount alone; the
// dates keep the dots of their own pattern.
TEST(FieldText, OrdersRecordWithCommaSeparatorAndGermanDates) {
  // Id Int32 @0, Paid Boolean @4, Amount Double @5, Created DateTime @13, Closed DateTime @21;
  // bitmap at 32, record length 36.
  TestTable table;
  table.Add("Id", nxtInt32, 10);
  table.Add("Paid", nxtBoolean);
  // Values are packed without gaps, so this double starts at the odd offset 5 and has to be read
  // bytewise and not through an aligned pointer.
  table.Add("Amount", nxtDouble);
  table.Add("Created", nxtDateTime);
  table.Add("Closed", nxtDateTime);
  table.Finish();
  ASSERT_EQ(table.record.size(), 36u);
  table.Put(0, LE<int32_t>(5));
  table.Put(4, {1});
  table.Put(5, LE<double>(1234.5));
  table.Put(13, LE<double>(736329 * kDay + 50707000));  // 31.12.2016 14:05:07
  table.Put(21, LE<double>(736331 * kDay));             // midnight, 2 January 2017
  auto fields = table.Fields(TestSettings(","));
  const char* expected[][2] = {{"Id", "5"},
                               {"Paid", "True"},
                               {"Amount", "1234,5"},
                               {"Created", "31.12.2016 14:05:07"},
                               {"Closed", "02.01.2017"}};
  // The loop indexes expected by field number, so a different count must end the test first.
  ASSERT_EQ(fields.size(), 5u);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i]->FieldName(), expected[i][0]);
    EXPECT_EQ(fields[i]->AsString(), expected[i][1]);
  }
}

// Covers the two hours a twelve-hour clock shows as 12, noon and the one after midnight, and
// designators that are printed as given, in lower case.
TEST(FieldText, TwelveHourTimesWithTheSettingsDesignators) {
  auto settings = TestSettings();
  settings.Regional.ShortDatePattern = "yyyy-MM-dd";
  settings.Regional.LongTimePattern = "h:mm:ss tt";
  settings.Regional.AmDesignator = "am";
  settings.Regional.PmDesignator = "pm";
  // 43200000 ms is exactly 12 hours, which prints as 12 with the PM designator. The date and time
  // patterns are joined by one space.
  OneField noon(nxtDateTime, 0, 0, LE<double>(738596 * kDay + 43200000), settings);
  EXPECT_EQ(noon.Field().AsString(), "2023-03-17 12:00:00 pm");
  // A time field uses the time pattern alone. 1000 ms is one second past midnight, so hour 0
  // prints as 12.
  OneField early(nxtTime, 0, 0, LE<int32_t>(1000), settings);
  EXPECT_EQ(early.Field().AsString(), "12:00:01 am");
}

// AsString() raises for stored values outside the calendar or the day and returns no substitute
// text. A set null flag would hide this, so OneField leaves it clear.
TEST(FieldText, InvalidTimestampsRaiseFromAsString) {
  struct Case {
    TnxFieldType type;
    Bytes stored;
    // The message holds day number and milliseconds, joined by a dot. A DateTime of 1000 splits
    // into day 0 and 1000 ms, hence '0.1000'. A time has no date of its own and is reported with
    // day 693594.
    const char* message;
  } cases[] = {
      {nxtDate, LE<int32_t>(0), "'0.0' is not a valid timestamp"},
      {nxtTime, LE<int32_t>(86400000), "'693594.86400000' is not a valid timestamp"},
      {nxtDateTime, LE<double>(0), "'0.0' is not a valid timestamp"},
      {nxtDateTime, LE<double>(1000), "'0.1000' is not a valid timestamp"},
  };
  for (const Case& c : cases) {
    OneField one(c.type, 0, 0, c.stored);
    // Caught by hand because EXPECT_THROW would check the type of the exception but not its text.
    try {
      one.Field().AsString();
      ADD_FAILURE() << "no error for " << nxFieldTypeIdentifier(c.type);
    } catch (const nxdb::EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The header stored in the record counts here, not the descriptor's decimals of 0: precision 2
  // with 3 places is out of range.
  OneField bcd(nxtFmtBCD, 2, 0, {2, 3, 0x12});
  EXPECT_THROW(bcd.Field().AsString(), nxdb::EBcdOverflowError);
}

// Follows string bytes through two steps: from the storage code page into the ANSI code page, then
// from there to the text. The first step can lose characters, and it is skipped without a storage
// code page or with transliteration off.
TEST(FieldStrings, StorageCodePageIsReencodedIntoTheAnsiCodePage) {
  const Bytes cyrillic = Padded({0xCF, 0xF0, 0xE8}, 11);  // "При" in code page 1251
  struct Case {
    TnxFieldType type;
    int32_t decimals;
    Bytes stored;
    // Traced for the byte 0x80 with 1252 and 1251: it is re-encoded to 0x88, which 1251 reads as
    // the euro sign. Without the first step 1251 reads 0x80 itself and gives U+0402.
    uint32_t storage, ansi;
    // When false, the stored bytes are read directly in the ANSI code page, whatever the storage
    // code page says. The three Cyrillic bytes then come out as accented Latin letters under 1252.
    bool transliterate;
    std::string text;
  } cases[] = {
      {nxtNullString, 0, cyrillic, 1251, 1251, true, "\u041F\u0440\u0438"},
      {nxtNullString, 0, cyrillic, 1251, 1252, true, "???"},  // 1252 cannot hold them
      {nxtNullString, 0, cyrillic, 1251, 1252, false, "\u00CF\u00F0\u00E8"},
      {nxtNullString, 0, cyrillic, 1251, 65001, true, "\u041F\u0440\u0438"},
      {nxtNullString, 0, cyrillic, 0, 1251, true, "\u041F\u0440\u0438"},  // no storage code page
      {nxtNullString, 10, Padded(Text("abc"), 11), 1251, 1251, true, "abc       "},
      {nxtShortString, 10, Padded({3, 'a', 'b', 'c'}, 11), 1252, 1252, true, "abc       "},
      // The euro sign is 0x80 in code page 1252 and 0x88 in 1251, where 0x80 is a Cyrillic letter.
      {nxtShortString, 0, Padded({1, 0x80}, 11), 1252, 1251, true, "\u20AC"},
      {nxtShortString, 0, Padded({1, 0x80}, 11), 1252, 1251, false, "\u0402"},
  };
  for (const Case& c : cases) {
    TestTable table;
    table.Add("S", c.type, 10, c.decimals)->SetStorageCodePage(c.storage);
    table.Finish();
    table.Put(0, c.stored);
    auto fields = table.Fields(TestSettings(".", c.ansi));
    // A property of the field and not of the layout, so it is set after the fields exist and
    // before the text is read.
    fields[0]->SetTransliterate(c.transliterate);
    EXPECT_EQ(fields[0]->AsString(), c.text) << c.storage << " -> " << c.ansi;
  }
}

// A conversion that cannot run, or whose result has no room, must raise and not return a shortened
// text. This differs from a character the target lacks, which becomes a question mark.
TEST(FieldStrings, FailedConversionRaisesTheOperatingSystemError) {
  struct Case {
    uint32_t storage, ansi;
    int error;
  } cases[] = {
      {1252, 65001, ENOBUFS},  // "ééé" takes six bytes in UTF-8: wider than the field
      {12345, 1252, EINVAL},   // a storage code page that does not exist
  };
  for (const Case& c : cases) {
    TestTable table;
    // Three units leave three bytes for the re-encoded text. The UTF-8 case of the test above
    // passes because its six bytes fit into ten units.
    table.Add("S", nxtShortString, 3)->SetStorageCodePage(c.storage);
    table.Finish();
    table.Put(0, {3, 0xE9, 0xE9, 0xE9});
    auto fields = table.Fields(TestSettings(".", c.ansi));
    try {
      fields[0]->AsString();
      ADD_FAILURE() << "no error for code page " << c.storage;
    } catch (const nx::errors::EnxServerOSException& e) {
      // The engine's code is the same for both failures. The cause is told apart by OSError(),
      // which carries the errno value.
      EXPECT_EQ(e.ErrorCode(), 0x2B27u);
      EXPECT_EQ(e.OSError(), c.error);
      // Fields() was given no dataset, so the message names [unknown] as its source. Searching for
      // the fragment leaves the rest of the text open.
      EXPECT_NE(e.ProcessedErrorString().find("Operating system error in [unknown]: "), std::string::npos)
          << e.what();
    }
  }
}

// Pins the definition derived from a descriptor alone; no record or field object is involved.
// Several engine types share one data type, for example Single and Double or DateTime and
// Interval.
TEST(FieldMapping, TypesClassesSizesAndAttributes) {
  struct Case {
    TnxFieldType type;
    int32_t units, decimals;
    const char* dataType;
    const char* className;
    // Size is the number of units for strings and byte arrays, but the decimal places for the two
    // BCD types, whose units become the precision: 12,2 gives Size 2 and Precision 12. A GUID has
    // 38, the length of its text: 32 digits, 4 hyphens and 2 braces.
    int32_t size, precision;
    // Strings with non-zero decimals are fixed in length. The record revision is the one type here
    // that maps to a read-only, internally calculated field.
    bool fixedChar, readOnly, internalCalc;
  } cases[] = {
      {nxtBoolean, 0, 0, "ftBoolean", "TBooleanField", 0, 0, false, false, false},
      {nxtChar, 1, 0, "ftString", "TStringField", 1, 0, false, false, false},
      {nxtWideChar, 1, 0, "ftWideString", "TWideStringField", 1, 0, false, false, false},
      {nxtByte, 3, 0, "ftByte", "TByteField", 0, 0, false, false, false},
      {nxtWord16, 5, 0, "ftWord", "TWordField", 0, 0, false, false, false},
      {nxtWord32, 10, 0, "ftLongWord", "TLongWordField", 0, 0, false, false, false},
      {nxtInt8, 3, 0, "ftShortint", "TShortintField", 0, 0, false, false, false},
      {nxtInt16, 5, 0, "ftSmallint", "TSmallintField", 0, 0, false, false, false},
      {nxtInt32, 10, 0, "ftInteger", "TIntegerField", 0, 0, false, false, false},
      {nxtInt64, 20, 0, "ftLargeint", "TLargeintField", 0, 0, false, false, false},
      {nxtAutoInc, 10, 0, "ftAutoInc", "TUnsignedAutoIncField", 0, 0, false, false, false},
      {nxtSingle, 0, 0, "ftFloat", "TFloatField", 0, 0, false, false, false},
      {nxtDouble, 0, 0, "ftFloat", "TFloatField", 0, 0, false, false, false},
      {nxtExtended, 0, 0, "ftExtended", "TExtendedField", 0, 0, false, false, false},
      {nxtCurrency, 20, 4, "ftCurrency", "TCurrencyField", 0, 0, false, false, false},
      {nxtDate, 0, 0, "ftDate", "TDateField", 0, 0, false, false, false},
      {nxtTime, 0, 0, "ftTime", "TTimeField", 0, 0, false, false, false},
      {nxtDateTime, 0, 0, "ftDateTime", "TDateTimeField", 0, 0, false, false, false},
      {nxtInterval, 0, 0, "ftDateTime", "TDateTimeField", 0, 0, false, false, false},
      {nxtBlob, 0, 0, "ftBlob", "TBlobField", 0, 0, false, false, false},
      {nxtBlobMemo, 0, 0, "ftMemo", "TnxMemoField", 0, 0, false, false, false},
      {nxtBlobGraphic, 0, 0, "ftGraphic", "TGraphicField", 0, 0, false, false, false},
      {nxtBlobWideMemo, 0, 0, "ftWideMemo", "TWideMemoField", 0, 0, false, false, false},
      {nxtByteArray, 16, 0, "ftBytes", "TBytesField", 16, 0, false, false, false},
      {nxtShortString, 10, 0, "ftString", "TStringField", 10, 0, false, false, false},
      {nxtShortString, 10, 10, "ftString", "TStringField", 10, 0, true, false, false},
      {nxtNullString, 30, 30, "ftString", "TStringField", 30, 0, true, false, false},
      {nxtWideString, 8, 0, "ftWideString", "TWideStringField", 8, 0, false, false, false},
      {nxtWideString, 8, 8, "ftWideString", "TWideStringField", 8, 0, true, false, false},
      {nxtRecRev, 10, 0, "ftLongWord", "TLongWordField", 0, 0, false, true, true},
      {nxtGuid, 0, 0, "ftGuid", "TGuidField", 38, 0, false, false, false},
      {nxtBCD, 12, 2, "ftBCD", "TBCDField", 2, 12, false, false, false},
      {nxtFmtBCD, 10, 2, "ftFMTBcd", "TFMTBCDField", 2, 10, false, false, false},
  };
  for (const Case& c : cases) {
    TestTable table;
    // The pointer stays in use after Finish(), so the layout has to keep the descriptor in place
    // while offsets are derived.
    TnxFieldDescriptor* descriptor = table.Add("F", c.type, c.units, c.decimals);
    table.Finish();
    const nxdb::TnxFieldDef def = nxdb::MapEngineDescriptorToVcl(*descriptor);
    const char* id = nxFieldTypeIdentifier(c.type).data();
    EXPECT_EQ(nxdb::FieldTypeName(def.DataType), c.dataType) << id;
    EXPECT_EQ(nxdb::FieldClassName(def.DataType), c.className) << id;
    EXPECT_EQ(def.Size, c.size) << id;
    EXPECT_EQ(def.Precision, c.precision) << id;
    EXPECT_EQ(def.FixedChar, c.fixedChar) << id;
    EXPECT_EQ(def.ReadOnly, c.readOnly) << id;
    EXPECT_EQ(def.InternalCalc, c.internalCalc) << id;
    EXPECT_FALSE(def.Hidden) << id;
    EXPECT_EQ(def.Name, "F");
    // Field numbers start at 1, unlike the index into the layout.
    EXPECT_EQ(def.FieldNo, 1);
  }
}

// A field closed to clients gets no field object, yet it keeps its bytes in the record and its
// number, so the fields after it do not move up.
TEST(FieldMapping, FieldsWithoutClientAccessAreLeftOut) {
  TestTable table;
  table.Add("ID", nxtInt32, 10);
  TnxFieldDescriptor* secret = table.Add("Secret", nxtShortString, 5);
  secret->SetNoClientAccess(true);
  table.Add("Qty", nxtInt16, 5)->SetRequired(true);
  table.Finish();
  table.Put(0, LE<int32_t>(9));
  table.Put(4, {5, 'h', 'i', 'd', 'd', 'n'});
  // Secret still takes 1 + 5 bytes from offset 4, which puts Qty at 10.
  table.Put(10, LE<int16_t>(-3));

  // Mapping the descriptor directly still yields a definition, marked as hidden and read-only.
  // Leaving the field out is the work of CreateFields.
  const nxdb::TnxFieldDef hidden = nxdb::MapEngineDescriptorToVcl(*secret);
  EXPECT_TRUE(hidden.Hidden);
  EXPECT_TRUE(hidden.ReadOnly);

  auto fields = table.Fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->FieldName(), "ID");
  EXPECT_EQ(fields[1]->FieldName(), "Qty");
  // Number 3 and index 2 count the omitted field, although Qty is the second entry of the vector.
  // Code must not use the position in the vector as the field's index.
  EXPECT_EQ(fields[1]->FieldNo(), 3);
  EXPECT_EQ(fields[1]->FieldIndex(), 2);
  EXPECT_TRUE(fields[1]->Def().Required);
  EXPECT_EQ(fields[1]->ComponentClassName(), "TSmallintField");
  EXPECT_EQ(fields[0]->AsString(), "9");
  EXPECT_EQ(fields[1]->AsString(), "-3");
}

// Takes one set of fields through its states: unbound, bound, moved to another buffer, refused and
// unbound again.
TEST(FieldBinding, UnboundShortAndMovedRecords) {
  TestTable table;
  table.Add("N", nxtInt32, 10);
  table.Finish();
  // Calls CreateFields directly, as the helper Fields() would bind the record at once.
  auto fields = nxdb::CreateFields(table.layout, std::make_shared<const nxdb::TnxFieldTextSettings>(TestSettings()),
                                   nullptr, nullptr);
  EXPECT_TRUE(fields[0]->IsNull());  // no record yet
  EXPECT_EQ(fields[0]->AsString(), "");

  // Four value bytes and one zero flag word make up the whole 8-byte record, with no padding
  // between them.
  Bytes first = Concat({LE<int32_t>(1), LE<uint32_t>(0)});
  Bytes second = Concat({LE<int32_t>(2), LE<uint32_t>(0)});
  nxdb::BindFields(fields, first.data(), first.size());
  EXPECT_EQ(fields[0]->AsString(), "1");
  // The same field objects serve another record; nothing is created again and no earlier text is
  // kept.
  nxdb::BindFields(fields, second.data(), second.size());
  EXPECT_EQ(fields[0]->AsString(), "2");
  // One byte short of the 8-byte record. The size is checked when binding, so that later reads
  // need not run past the buffer.
  EXPECT_THROW(fields[0]->Bind(second.data(), 7), std::invalid_argument);
  // A null pointer with size 0 is accepted, unlike a short buffer, and returns the fields to the
  // unbound state in which they read as null.
  nxdb::BindFields(fields, nullptr, 0);
  EXPECT_TRUE(fields[0]->IsNull());
}
