// Record compression: the stored compressed form byte by byte, and damaged forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/records/nxrcCompressionEngines.h"
#include "engine/records/nxrcRecordCompression.h"

namespace nx::records {
namespace {

using namespace nx::structure;
using Bytes = std::vector<uint8_t>;

// For string types the units count characters and the stored field is larger: 20 units of
// ShortString take 21 bytes with the length byte, 5 of NullString take 6 with the terminator, 3 of
// WideString take 8. The fixed-size types pass 0.
struct FieldDef {
  TnxFieldType type;
  int32_t units;
};

// Names the fields F0, F1 and so on by position; the corruption messages expected further down
// quote these names. UpdateSetupAndOffsets runs after the last AddField, because the tests then
// rely on the record length and the bitmap offset. Callers keep the result in a local declared
// before the engine, so it outlives the engine built over it.
std::unique_ptr<TnxFieldsDescriptor> MakeFields(const std::vector<FieldDef>& aDefs) {
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  for (size_t i = 0; i < aDefs.size(); ++i)
    fields->AddField("F" + std::to_string(i), "", aDefs[i].type, aDefs[i].units, 0, false);
  fields->UpdateSetupAndOffsets();
  return fields;
}

// InitRecord leaves all fields null, so a test that wants stored values has to clear their bits in
// the null bitmap.
Bytes NewRecord(const TnxFieldsDescriptor& aFields) {
  Bytes record(size_t(aFields.GetRecordLength()));
  aFields.InitRecord(record.data());
  return record;
}

// Pads aValue with zeros to the full field length, since SetRecordField is given a whole field.
// aValue must not be longer than the field, or the copy would run past the buffer.
void Set(const TnxFieldsDescriptor& aFields, Bytes& aRecord, int32_t aField, const Bytes& aValue) {
  Bytes value(size_t(aFields.FieldDescriptor(aField)->Length()), 0);
  std::copy(aValue.begin(), aValue.end(), value.begin());
  aFields.SetRecordField(aField, aRecord.data(), value.data());
}

// The buffer starts at the engine's upper bound and is then cut to the length CompressRecord
// returns, so comparisons also check the length of the form.
Bytes Compress(const TnxSmartRecordCompressionEngine& aEngine, const Bytes& aRecord) {
  Bytes out(aEngine.MaxCompressedLength());
  out.resize(aEngine.CompressRecord(aRecord.data(), out.data()));
  return out;
}

// The record is prefilled with 0xEE, so a byte that decompression fails to write shows up when a
// test compares the whole record.
Bytes Decompress(const TnxSmartRecordCompressionEngine& aEngine, const TnxFieldsDescriptor& aFields, Bytes aForm) {
  Bytes record(size_t(aFields.GetRecordLength()), 0xEE);
  aEngine.DecompressRecord(aForm.data(), aForm.size(), record.data());
  return record;
}

TEST(RecordCompression, IntegerStringAndNullDateExample) {
  auto fields = MakeFields({{nxtInt32, 0}, {nxtShortString, 20}, {nxtDate, 0}});
  TnxSmartRecordCompressionEngine engine(nullptr, *fields, 0);
  Bytes record = NewRecord(*fields);
  // Bit n of the bitmap belongs to field n, so 0x04 is bit 2, the date. The same byte opens the
  // compressed form.
  record[fields->NullBitmapOffset()] = 0x04;  // only the date is null
  Set(*fields, record, 0, {0x78, 0x56, 0x34, 0x12});
  Set(*fields, record, 1, {3, 'a', 'b', 'c', 'Z', 'Z'});  // bytes after the text are not stored
  Bytes form = Compress(engine, record);
  // One flag byte, four integer bytes in little-endian order, the length 3 and three characters.
  // The null date adds nothing.
  EXPECT_EQ(form, (Bytes{0x04, 0x78, 0x56, 0x34, 0x12, 0x03, 'a', 'b', 'c'}));

  Bytes back = Decompress(engine, *fields, form);
  // The 29 field bytes are rounded up to 32, where four bitmap bytes follow. All bytes not set
  // below must come back as zero: the string's tail, the null date and the gap before the bitmap.
  Bytes expected(size_t(fields->GetRecordLength()), 0);  // 4 + 21 + 4 = 29, bitmap at 32, length 36
  ASSERT_EQ(expected.size(), 36u);
  expected[0] = 0x78, expected[1] = 0x56, expected[2] = 0x34, expected[3] = 0x12;
  expected[4] = 3, expected[5] = 'a', expected[6] = 'b', expected[7] = 'c';
  expected[32] = 0x04;
  EXPECT_EQ(back, expected);
}

TEST(RecordCompression, NullFieldsAndEmptyStrings) {
  auto fields = MakeFields({{nxtInt32, 0}, {nxtNullString, 5}, {nxtWideString, 3}});
  TnxSmartRecordCompressionEngine engine(nullptr, *fields, 0);
  Bytes allNull = NewRecord(*fields);
  // Three fields need only three bits, yet the expected flag byte is 0xFF and not 0x07: the unused
  // high bits are carried over as they stand in the record.
  EXPECT_EQ(Compress(engine, allNull), (Bytes{0xFF}));
  EXPECT_EQ(Decompress(engine, *fields, {0xFF}), allNull);

  Bytes empty = NewRecord(*fields);
  empty[fields->NullBitmapOffset()] = 0x01;  // the two strings hold empty texts
  // An empty text is not a null one. The NullString still costs its one-byte terminator and the
  // WideString its two-byte terminator, three zero bytes after the flag byte.
  EXPECT_EQ(Compress(engine, empty), (Bytes{0x01, 0x00, 0x00, 0x00}));

  Bytes texts = NewRecord(*fields);
  texts[fields->NullBitmapOffset()] = 0x01;
  // Both values carry characters behind their terminator. These must neither reach the form nor
  // come back when it is decompressed.
  Set(*fields, texts, 1, {'h', 'i', 0, 'x', 'x'});
  Set(*fields, texts, 2, {'a', 0, 'b', 0, 0, 0, 'q', 0});
  EXPECT_EQ(Compress(engine, texts), (Bytes{0x01, 'h', 'i', 0, 'a', 0, 'b', 0, 0, 0}));
  Bytes back = Decompress(engine, *fields, Compress(engine, texts));
  // The fields lie back to back after the four-byte integer: the NullString in bytes 4 to 9, the
  // WideString in bytes 10 to 17.
  EXPECT_EQ(Bytes(back.begin() + 4, back.begin() + 10), (Bytes{'h', 'i', 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(back.begin() + 10, back.begin() + 18), (Bytes{'a', 0, 'b', 0, 0, 0, 0, 0}));
}

TEST(RecordCompression, NineFieldsCarryTwoFlagBytesAndOnlyThem) {
  std::vector<FieldDef> defs(9, {nxtByte, 0});
  auto fields = MakeFields(defs);
  TnxSmartRecordCompressionEngine engine(nullptr, *fields, 0);
  // Starts from zeros instead of InitRecord, so no field is null and the seven unused bits of the
  // second flag byte are 0.
  Bytes record(size_t(fields->GetRecordLength()), 0);
  for (int32_t i = 0; i < 9; ++i) Set(*fields, record, i, {uint8_t(0x10 + i)});
  fields->SetRecordFieldNull(1, record.data(), true);
  fields->SetRecordFieldNull(8, record.data(), true);
  record[fields->NullBitmapOffset() + 2] = 0x7F;  // bitmap bytes past the flags are not stored
  Bytes form = Compress(engine, record);
  // Fields 1 and 8 are null, which gives bit 1 of the first flag byte (0x02) and bit 0 of the
  // second (0x01). Their values 0x11 and 0x18 are missing from the form.
  EXPECT_EQ(form, (Bytes{0x02, 0x01, 0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  Bytes back = Decompress(engine, *fields, form);
  // The third bitmap byte is not part of the form, so decompression yields 0 there and the
  // expected record has to match that.
  record[fields->NullBitmapOffset() + 2] = 0;
  EXPECT_EQ(back, record);
}

TEST(RecordCompression, StringsBeyondTheirFieldAreCutWhenCompressing) {
  auto fields = MakeFields({{nxtShortString, 4}, {nxtNullString, 3}, {nxtWideString, 2}});
  TnxSmartRecordCompressionEngine engine(nullptr, *fields, 0);
  Bytes record = NewRecord(*fields);
  // Clears all null bits so that the three strings are really stored.
  record[fields->NullBitmapOffset()] = 0;
  // The length byte claims 200 characters in a field of 4, and the next two values fill their
  // fields without leaving room for a terminator.
  Set(*fields, record, 0, {200, 'a', 'b', 'c', 'd'});
  Set(*fields, record, 1, {'x', 'y', 'z', 'w'});
  Set(*fields, record, 2, {'p', 0, 'q', 0, 'r', 0});
  Bytes form = Compress(engine, record);
  // The length is cut to 4, the NullString to three characters and the WideString to two. The last
  // two get terminators that the record itself did not have.
  EXPECT_EQ(form, (Bytes{0x00, 4, 'a', 'b', 'c', 'd', 'x', 'y', 'z', 0, 'p', 0, 'q', 0, 0, 0}));
  EXPECT_LE(form.size(), engine.MaxCompressedLength());
  EXPECT_NO_THROW(Decompress(engine, *fields, form));
}

TEST(RecordCompression, DamagedFormsRaiseCorruptionNamingFileAndRecord) {
  // Int16, ShortString(3), NullString(3), WideString(2): flag byte 0 = every field present.
  auto fields = MakeFields({{nxtInt16, 0}, {nxtShortString, 3}, {nxtNullString, 3}, {nxtWideString, 2}});
  TnxSmartRecordCompressionEngine engine(nullptr, *fields, 0);
  // Flag byte, Int16, ShortString "ab", NullString "c" with its terminator, WideString "x" with a
  // two-byte terminator. That this form is accepted shows the cases below fail for their damage
  // and not for a wrong layout.
  const Bytes valid = {0x00, 1, 2, 2, 'a', 'b', 'c', 0, 'x', 0, 0, 0};
  ASSERT_NO_THROW(Decompress(engine, *fields, valid));
  // The problem text is the middle part of the expected message. A string with too many characters
  // and one whose input simply stops are told apart: for the NullString(3), "cdef" is longer than
  // its field, while "cd" at the end of the data ends inside the string.
  struct Case {
    const char* what;
    Bytes form;
    std::string problem;
  } cases[] = {
      {"empty", {}, "the data ends inside the null flags at field 0 (F0)"},
      {"inside a value", {0x00, 1}, "the data ends inside the value at field 0 (F0)"},
      {"before a string length", {0x00, 1, 2}, "the data ends before the string length at field 1 (F1)"},
      {"short string too long", {0x00, 1, 2, 4, 'a', 'b', 'c', 'd', 0, 0, 0}, "the string is longer than its field at field 1 (F1)"},
      {"inside a short string", {0x00, 1, 2, 2, 'a'}, "the data ends inside the string at field 1 (F1)"},
      {"null string unterminated", {0x00, 1, 2, 0, 'c', 'd', 'e', 'f', 0}, "the string is longer than its field at field 2 (F2)"},
      {"inside a null string", {0x00, 1, 2, 0, 'c', 'd'}, "the data ends inside the string at field 2 (F2)"},
      {"wide string unterminated", {0x00, 1, 2, 0, 0, 'x', 0, 'y', 0, 'z', 0}, "the string is longer than its field at field 3 (F3)"},
      {"inside a wide string", {0x00, 1, 2, 0, 0, 'x', 0, 0}, "the data ends inside the string at field 3 (F3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact-size copies: a read past the input is caught by the sanitizers.
    auto input = std::make_unique<uint8_t[]>(c.form.size());
    std::copy(c.form.begin(), c.form.end(), input.get());
    Bytes record(size_t(fields->GetRecordLength()));
    try {
      // The reference holds 7 in its upper 32 bits and 3 in its lower ones: 7 * 4294967296 + 3 =
      // 30064771075, the number expected in the message.
      engine.DecompressRecord(input.get(), c.form.size(), record.data(), {"/data/Orders.nx1", (int64_t(7) << 32) | 3});
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const EnxBaseRecordCompressionEngineException& e) {
      EXPECT_EQ(e.ErrorCode(), 8962u);
      EXPECT_NE(e.ErrorString().find("Compressed record is damaged: " + c.problem +
                                     " [/data/Orders.nx1, ref 30064771075]"),
                std::string::npos)
          << e.ErrorString();
    }
  }
}

TEST(RecordCompression, NullEngineStoresRaw) {
  auto fields = MakeFields({{nxtInt32, 0}});
  TnxNullRecordCompressionEngine engine(nullptr, 0);
  Bytes record = NewRecord(*fields);
  uint8_t target[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  // A result of 0 means that no compressed form was produced; the target must keep its 0xAB
  // filling.
  EXPECT_EQ(engine.CompressRecord(record.data(), target), 0);
  EXPECT_EQ(target[0], 0xAB);
  try {
    engine.DecompressRecord(target, 8, record.data());
    FAIL();
  } catch (const EnxNullRecordCompressionEngineException& e) {
    EXPECT_EQ(e.ErrorCode(), 12289u);
    EXPECT_EQ(e.ErrorString(), "DecompressRecord is not supported by TnxNullRecordCompressionEngine");
  }
}

TEST(RecordCompression, EnginesByName) {
  auto fields = MakeFields({{nxtInt32, 0}});
  TnxDictionaryItem descriptor;
  // Names are matched without regard to case: "smart" here, "Null" and "SMART" below.
  auto smart = CreateRecordCompressionEngine(&descriptor, "smart", *fields, 3);
  EXPECT_NE(dynamic_cast<TnxSmartRecordCompressionEngine*>(smart.get()), nullptr);
  EXPECT_EQ(smart->Descriptor(), &descriptor);
  EXPECT_EQ(smart->TableVersion(), 3);
  auto null = CreateRecordCompressionEngine(&descriptor, "Null", *fields, 3);
  EXPECT_NE(dynamic_cast<TnxNullRecordCompressionEngine*>(null.get()), nullptr);
  // Without a descriptor the result is the null engine, even though the name asks for "Smart".
  auto none = CreateRecordCompressionEngine(nullptr, "Smart", *fields, 3);
  EXPECT_NE(dynamic_cast<TnxNullRecordCompressionEngine*>(none.get()), nullptr);

  TnxBaseRecordCompressionDescriptor stored;  // names "Smart" unless told otherwise
  // This overload takes the name from the stored descriptor instead of an argument.
  auto fromStored = CreateRecordCompressionEngine(&stored, *fields, 3);
  EXPECT_NE(dynamic_cast<TnxSmartRecordCompressionEngine*>(fromStored.get()), nullptr);
  auto noDescriptor = CreateRecordCompressionEngine(static_cast<const TnxBaseRecordCompressionDescriptor*>(nullptr),
                                                    *fields, 3);
  EXPECT_NE(dynamic_cast<TnxNullRecordCompressionEngine*>(noDescriptor.get()), nullptr);

  EXPECT_NO_THROW(CheckValidRecordCompressionEngineName("SMART"));
  // The unary plus turns each captureless lambda into a plain function pointer. Three lambdas have
  // three different types, and the braced list needs a single one. The three ways to pass a name
  // must fail with the same code and text.
  for (auto check : {+[] { CheckValidRecordCompressionEngineName("Zip"); },
                     +[] {
                       TnxFieldsDescriptor f;
                       TnxDictionaryItem d;
                       CreateRecordCompressionEngine(&d, "Zip", f, 0);
                     },
                     +[] {
                       TnxFieldsDescriptor f;
                       TnxBaseRecordCompressionDescriptor d;
                       d.brcdRecordCompressionEngine = "Zip";
                       CreateRecordCompressionEngine(&d, f, 0);
                     }}) {
    try {
      check();
      ADD_FAILURE() << "no exception";
    } catch (const nx::errors::EnxBaseRegisterableEngineException& e) {
      EXPECT_EQ(e.ErrorCode(), 15503u);
      EXPECT_EQ(e.ErrorString(), "Unknown RecordCompression engine: \"Zip\"");
    }
  }
}

}  // namespace
}  // namespace nx::records
