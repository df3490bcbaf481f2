// Record layout: offsets, null bitmap, record lengths, normalisation and validation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/structure/nxsdFieldsDescriptor.h"

namespace nx::structure {
namespace {

// Builds field descriptors in memory and checks the record bytes they describe: field offsets, the
// null bitmap behind the fields, the record length and the stored values. MakeFields turns a list
// of types, units and decimals into a descriptor with derived offsets, and the tests read or write
// plain byte vectors through it. A set bit in the bitmap means null, with field 0 at bit 0 of the
// first bitmap byte. The last tests cover the normalising of units and decimals and the lookup of
// fields by name.
struct FieldDef {
  TnxFieldType type;
  int32_t units;
  int32_t decPl;
};

// Fields named F0, F1, ... with offsets derived.
std::unique_ptr<TnxFieldsDescriptor> MakeFields(const std::vector<FieldDef>& aDefs) {
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  for (size_t i = 0; i < aDefs.size(); ++i)
    fields->AddField("F" + std::to_string(i), "", aDefs[i].type, aDefs[i].units, aDefs[i].decPl, false);
  fields->UpdateSetupAndOffsets();
  return fields;
}

// Int32 takes 4 bytes, ShortString(10) a length byte plus 10, Date 4, so the fields end at 19. The
// bitmap starts at the next multiple of 4, which is 20, and its single 32-bit word brings the
// record to 24 bytes.
TEST(FieldLayout, OffsetsBitmapAndRecordLengthOfTheThreeFieldExample) {
  auto fields = MakeFields({{nxtInt32, 0, 0}, {nxtShortString, 10, 0}, {nxtDate, 0, 0}});
  EXPECT_EQ(fields->FieldDescriptor(0)->Offset(), 0);
  EXPECT_EQ(fields->FieldDescriptor(1)->Offset(), 4);
  EXPECT_EQ(fields->FieldDescriptor(2)->Offset(), 15);
  EXPECT_EQ(fields->LogRecLen(), 19);
  EXPECT_EQ(fields->NullBitmapOffset(), 20);
  EXPECT_EQ(fields->GetLogicalRecordLength(), 20);
  EXPECT_EQ(fields->GetRecordLength(), 24);
}

TEST(FieldLayout, VersionOneDictionaryKeepsBitmapAfterLastFieldButRoundsRecordLength) {
  auto fields = MakeFields({{nxtInt32, 0, 0}, {nxtShortString, 10, 0}, {nxtDate, 0, 0}});
  fields->SetDictionaryVersion(1);
  fields->SetLogRecLenAlign(fields->LogRecLen());  // version 1 stores no aligned length
  // In version 1 the bitmap follows the last field directly, unaligned. 19 + 4 = 23 is then
  // rounded up to 24, the same record length as with an aligned bitmap.
  EXPECT_EQ(fields->NullBitmapOffset(), 19);
  EXPECT_EQ(fields->GetRecordLength(), 24);
  fields->CheckValid(false);

  std::vector<uint8_t> record(24, 0xAA);
  fields->InitRecord(record.data());
  std::vector<uint8_t> expected(24, 0);
  // The whole flag byte is set although just bits 0 to 2 belong to fields; the other bitmap bytes
  // and the padding stay zero. Clearing field 2 below removes 0x04, which leaves 0xFB.
  expected[19] = 0xFF;
  EXPECT_EQ(record, expected);
  fields->SetRecordFieldNull(2, record.data(), false);
  EXPECT_EQ(record[19], 0xFB);
}

TEST(FieldLayout, ThirtyThreeFieldsUseTwoBitmapWords) {
  std::vector<FieldDef> defs(33, {nxtByte, 0, 0});
  auto fields = MakeFields(defs);
  // 33 one-byte fields end at 33, so the bitmap starts at 36. One word holds 32 flags and the last
  // field needs a second, hence 36 + 8 = 44.
  EXPECT_EQ(fields->LogRecLen(), 33);
  EXPECT_EQ(fields->NullBitmapOffset(), 36);
  EXPECT_EQ(fields->GetRecordLength(), 44);

  std::vector<uint8_t> record(size_t(fields->GetRecordLength()), 0);
  fields->SetRecordFieldNull(32, record.data(), true);
  // Field 32 is bit 0 of the second little-endian word.
  std::vector<uint8_t> expected(44, 0);
  expected[40] = 0x01;
  EXPECT_EQ(record, expected);
  EXPECT_TRUE(fields->IsRecordFieldNull(32, record.data()));
  EXPECT_FALSE(fields->IsRecordFieldNull(31, record.data()));
}

TEST(FieldLayout, InitRecordSetsFlagBytesOnlyForTheFields) {
  std::vector<FieldDef> defs(9, {nxtInt16, 0, 0});
  auto fields = MakeFields(defs);
  // An assertion that stops the test, because InitRecord writes by the descriptor's record length
  // and a longer record would run past the 24-byte buffer.
  ASSERT_EQ(fields->GetRecordLength(), 24);
  std::vector<uint8_t> record(24, 0x5A);
  fields->InitRecord(record.data());
  std::vector<uint8_t> expected(24, 0);
  // The fields take 18 bytes, so the bitmap starts at 20. Nine flags need two bytes; the rest of
  // the word and the old 0x5A bytes become zero.
  expected[20] = 0xFF;
  expected[21] = 0xFF;
  EXPECT_EQ(record, expected);
  fields->InitRecord(nullptr);  // no buffer: nothing happens
}

TEST(FieldLayout, NullIsDecidedByTheBitmapAlone) {
  auto fields = MakeFields({{nxtInt32, 0, 0}, {nxtInt32, 0, 0}});
  std::vector<uint8_t> record(size_t(fields->GetRecordLength()), 0);
  const uint8_t value[4] = {1, 2, 3, 4};
  fields->SetRecordField(0, record.data(), value);
  fields->SetRecordField(1, record.data(), value);
  record[8] |= 0x02;  // flag field 1 null, its bytes still hold the value
  bool isNull = false;
  uint8_t out[4] = {};
  fields->GetRecordField(1, record.data(), out, isNull);
  EXPECT_TRUE(isNull);
  EXPECT_TRUE(fields->fsdGetFieldByIndexAsVariant(record.data(), 1).IsNull());
  // The filter gets a null pointer for a null field, not the address of the old bytes still in the
  // record.
  EXPECT_EQ(fields->GetRecordFieldForFilter(1, record.data()), nullptr);
  fields->GetRecordField(0, record.data(), out, isNull);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(std::memcmp(out, value, 4), 0);
  EXPECT_TRUE(fields->IsRecordFieldNull(0, nullptr));

  // Setting null zeroes the value; clearing the flag only clears the bit.
  fields->SetRecordFieldNull(0, record.data(), true);
  EXPECT_EQ(record[0] | record[1] | record[2] | record[3], 0);
  fields->SetRecordFieldNull(1, record.data(), false);
  EXPECT_EQ(record[4], 1);
  // Setting field 0 null made the flags 0x03, and clearing field 1 took 0x02 away again. The value
  // bytes of field 1 were not touched by either step.
  EXPECT_EQ(record[8], 0x01);
  fields->SetRecordField(1, record.data(), nullptr);
  EXPECT_EQ(record[8], 0x03);
  EXPECT_EQ(record[4], 0);
}

TEST(FieldLayout, FilterAccessGivesTypeSizeAndPointer) {
  auto fields = MakeFields({{nxtInt32, 0, 0}, {nxtShortString, 10, 0}});
  std::vector<uint8_t> record(size_t(fields->GetRecordLength()), 0);
  const uint8_t* value = nullptr;
  int32_t size = 0;
  TnxFieldType type = nxtBoolean;
  ASSERT_TRUE(fields->GetRecordFieldForFilter(1, record.data(), value, size, type));
  EXPECT_EQ(type, nxtShortString);
  // The size is that of the whole stored field, length byte included, and the pointer refers into
  // the record, not to a copy.
  EXPECT_EQ(size, 11);
  EXPECT_EQ(value, record.data() + 4);
  // This overload answers a bad index with false, where SetRecordFieldNull raises 9999.
  EXPECT_FALSE(fields->GetRecordFieldForFilter(2, record.data(), value, size, type));
  EXPECT_FALSE(fields->GetRecordFieldForFilter(-1, record.data(), value, size, type));
}

TEST(FieldLayout, IndexOutOfBoundsRaises9999) {
  auto fields = MakeFields({{nxtInt32, 0, 0}});
  std::vector<uint8_t> record(8, 0);
  for (int32_t index : {-1, 1}) {
    try {
      fields->SetRecordFieldNull(index, record.data(), true);
      FAIL() << "no exception for " << index;
    } catch (const EnxFieldsDescriptorException& e) {
      EXPECT_EQ(e.ErrorCode(), 9999u);
      EXPECT_EQ(e.ErrorString(), "Index out of bounds: " + std::to_string(index));
    }
  }
  EXPECT_THROW(fields->FieldDescriptor(1), EnxFieldsDescriptorException);
  EXPECT_THROW(fields->fsdGetFieldByNameAsVariant(record.data(), "nope"), EnxFieldsDescriptorException);
}

// One call of SetupField: the inputs, then the values expected back in the same parameters and the
// length in bytes.
struct SetupCase {
  TnxFieldType type;
  int32_t units, decPl;
  bool required;
  int32_t wantUnits, wantDecPl;
  bool wantRequired;
  int32_t wantLength;
};

// Integer types replace units outside their digit range by the maximum: Word16 with 6 gives 5,
// while Byte with 2 keeps 2. For strings, nonzero decimals become equal to the units. FmtBCD keeps
// a digit before the point, so 2,5 becomes 6,5; its length is 2 bytes plus half a byte per digit,
// rounded up, so 10 digits take 7 bytes. WideString(10) needs (10 + 1) * 2 = 22 with its
// terminator.
TEST(FieldLayout, SetupFieldNormalises) {
  const SetupCase cases[] = {
      {nxtBoolean, 5, 2, true, 0, 0, true, 1},
      {nxtChar, 7, 1, false, 1, 0, false, 1},
      {nxtWideChar, 0, 0, false, 1, 0, false, 2},
      {nxtByte, 0, 3, false, 3, 0, false, 1},
      {nxtByte, 2, 0, false, 2, 0, false, 1},
      {nxtWord16, 6, 0, false, 5, 0, false, 2},
      {nxtWord32, 10, 0, false, 10, 0, false, 4},
      {nxtInt8, -1, 0, false, 3, 0, false, 1},
      {nxtInt16, 4, 0, false, 4, 0, false, 2},
      {nxtInt32, 11, 0, false, 10, 0, false, 4},
      {nxtInt64, 0, 0, false, 20, 0, false, 8},
      {nxtAutoInc, 3, 2, true, 10, 0, false, 4},
      {nxtRecRev, 0, 0, true, 10, 0, false, 4},
      {nxtSingle, 7, 3, false, 7, 3, false, 4},
      {nxtDouble, -2, 99, false, -2, 99, false, 8},
      {nxtExtended, 1, 1, false, 1, 1, false, 10},
      {nxtCurrency, 0, 6, false, 20, 4, false, 8},
      {nxtCurrency, 3, 4, false, 5, 4, false, 8},
      {nxtCurrency, 10, 2, false, 10, 2, false, 8},
      {nxtBCD, 30, -1, false, 20, 4, false, 8},
      {nxtFmtBCD, 10, 2, false, 10, 2, false, 7},
      {nxtFmtBCD, 2, 5, false, 6, 5, false, 5},
      {nxtFmtBCD, 80, 70, false, 64, 63, false, 34},
      {nxtFmtBCD, 5, -3, false, 5, 0, false, 5},
      {nxtDate, 9, 9, false, 0, 0, false, 4},
      {nxtTime, 0, 0, false, 0, 0, false, 4},
      {nxtDateTime, 0, 0, false, 0, 0, false, 8},
      {nxtInterval, 0, 0, false, 0, 0, false, 8},
      {nxtBlob, 1, 1, false, 0, 0, false, 8},
      {nxtBlobMemo, 0, 0, false, 0, 0, false, 8},
      {nxtBlobGraphic, 0, 0, false, 0, 0, false, 8},
      {nxtBlobWideMemo, 0, 0, false, 0, 0, false, 8},
      {nxtByteArray, 12, 3, false, 12, 0, false, 12},
      {nxtShortString, 300, 0, false, 255, 0, false, 256},
      {nxtShortString, 300, 1, false, 255, 255, false, 256},
      {nxtNullString, 20, 3, false, 20, 20, false, 21},
      {nxtNullString, 20, 0, false, 20, 0, false, 21},
      {nxtWideString, 10, 1, false, 10, 10, false, 22},
      {nxtGuid, 38, 0, false, 0, 0, false, 16},
  };
  for (const auto& c : cases) {
    // SetupField changes its arguments in place, so the case works on copies. No case expects the
    // length -1, so a length left unset is noticed.
    int32_t units = c.units, decPl = c.decPl, length = -1;
    bool required = c.required;
    TnxFieldDescriptor::SetupField(c.type, units, decPl, required, length);
    SCOPED_TRACE(std::string(nxFieldTypeIdentifier(c.type)) + " U" + std::to_string(c.units) + " D" +
                 std::to_string(c.decPl));
    EXPECT_EQ(units, c.wantUnits);
    EXPECT_EQ(decPl, c.wantDecPl);
    EXPECT_EQ(required, c.wantRequired);
    EXPECT_EQ(length, c.wantLength);
  }
  // For an unknown type number all four arguments must come back unchanged.
  int32_t units = 7, decPl = 8, length = 9;
  bool required = true;
  TnxFieldDescriptor::SetupField(static_cast<TnxFieldType>(31), units, decPl, required, length);
  EXPECT_EQ(units, 7);
  EXPECT_EQ(decPl, 8);
  EXPECT_EQ(length, 9);
  EXPECT_TRUE(required);
}

TEST(FieldLayout, NameLookupIgnoresCaseWithAndWithoutCache) {
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  const char* names[] = {"CustomerName", "id", "Amount", "ORDER_DATE", "x1", "Street {No}"};
  for (const char* name : names) fields->AddField(name, "", nxtInt32, 0, 0, false);
  fields->UpdateSetupAndOffsets();
  // The plain scan has to come first, since the cache stays active once it is switched on.
  for (bool cache : {false, true}) {
    if (cache) fields->ActivateCache();
    SCOPED_TRACE(cache ? "cache" : "scan");
    EXPECT_EQ(fields->GetFieldFromName("CUSTOMERNAME"), 0);
    EXPECT_EQ(fields->GetFieldFromName("Id"), 1);
    EXPECT_EQ(fields->GetFieldFromName("amount"), 2);
    EXPECT_EQ(fields->GetFieldFromName("order_date"), 3);
    EXPECT_EQ(fields->GetFieldFromName("X1"), 4);
    EXPECT_EQ(fields->GetFieldFromName("street {no}"), 5);
    EXPECT_EQ(fields->GetFieldFromName("Customer"), -1);
    EXPECT_EQ(fields->GetFieldFromName(""), -1);
  }
  fields->DeactivateCache();
  EXPECT_EQ(fields->GetFieldFromName("AMOUNT"), 2);
}

// Each character adds two bytes and so shifts the hash by 8 bits: "abc" gives 0x6162630, and from
// the fourth character on bits reach the top nibble and are folded.
TEST(FieldLayout, NameHash) {
  EXPECT_EQ(nxNameHash(""), 0u);
  // "a" = bytes 0x61 0x00: (0x61 << 4) + 0 = 0x610.
  EXPECT_EQ(nxNameHash("a"), 0x610u);
  // Long names fold the high nibble back into the low bits.
  EXPECT_EQ(nxNameHash("abcdefghij"), 0x06F6C080u);
  EXPECT_EQ(nxNameHash("customername"), 0x01305150u);
}

}  // namespace
}  // namespace nx::structure
