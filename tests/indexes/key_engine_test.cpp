// Key building, key comparison and key rendering of the three key engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/indexes/nxsiKeyEngine.h"
#include "key_support.h"

namespace {

using namespace keytest;
using Bytes = std::vector<uint8_t>;

// Int32 ascending + ShortString(10) descending, ignore case: the worked example of the key
// format.
struct ExampleKey : ::testing::Test {
  // Field 0 is a 4-byte Int32 and field 1 a short string of up to 10 characters, which takes 11
  // bytes with its length byte.
  Layout layout{{{nxtInt32}, {nxtShortString, 10}}};
  std::unique_ptr<TnxBaseKeyEngine> engine;
  void SetUp() override {
    // The key fields start as a copy of the layout's own setups, so each test changes just the
    // options it cares about.
    std::vector<TnxKeyFieldSetup> k = layout.fields;
    k[1].Ascend = false;
    k[1].IsTextKeyField = true;
    k[1].IgnoreCase = true;
    engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k));
  }
};

TEST_F(ExampleKey, BuildsTheDocumentedBytes) {
  // 16 = 1 byte of null flags + 4 for the Int32 + 11 for the string. The flags come first, so
  // field data starts at offset 1.
  ASSERT_EQ(engine->KeyLength(), 16);
  EXPECT_EQ(engine->FieldsOffset(), 1);
  Record r(layout);
  r.Set<int32_t>(0, 5).SetShort(1, "abc");
  // No flag bit is set, 5 is stored low byte first, then come the string length 3, its characters
  // and zeros up to the full 10.
  const Bytes expected = {0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(BuildKey(*engine, r), expected);
  EXPECT_EQ(engine->KeyAsString(BuildKey(*engine, r).data()), "5, 'abc'");

  r.SetNull(1);
  // Bit 1 of the flag byte (0x02) marks the second key field as null, and its 11 bytes are all
  // zero, length byte included.
  const Bytes withNull = {0x02, 0x05, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes key = BuildKey(*engine, r);
  EXPECT_EQ(key, withNull);
  EXPECT_TRUE(engine->KeyContainsNulls(key.data()));
  EXPECT_EQ(engine->KeyAsString(key.data()), "5, NULL");

  // A freshly allocated key has every field null: bits 0 and 1 give 0x03. The key goes back
  // through FreeKey of the same engine.
  uint8_t* cleared = engine->AllocKey();
  EXPECT_EQ(Bytes(cleared, cleared + 16), Bytes({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  engine->FreeKey(cleared);
}

TEST_F(ExampleKey, OrdersByFieldThenDescendingCaseFreeText) {
  Record a(layout), b(layout);
  a.Set<int32_t>(0, 5).SetShort(1, "abc");
  b.Set<int32_t>(0, 5).SetShort(1, "ABD");
  const Bytes ka = BuildKey(*engine, a), kb = BuildKey(*engine, b);
  EXPECT_EQ(engine->CompareKey(ka.data(), kb.data()), 1);  // "ABD" comes first in descending order
  EXPECT_EQ(engine->CompareRecord(a.data(), b.data()), 1);
  // The third argument counts the key fields compared in full; the fourth, when not zero, adds
  // that many leading characters of the next field.
  EXPECT_EQ(engine->CompareKey(ka.data(), kb.data(), 1, 0), 0);  // first key field only
  // Partial on the second field: the first two characters are equal.
  EXPECT_EQ(engine->CompareKey(ka.data(), kb.data(), 1, 2), 0);
  // The record overload takes a reference number after each record. They are both 0 here, so only
  // the fields can decide.
  EXPECT_EQ(engine->CompareRecord(a.data(), 0, b.data(), 0, 1, 2), 0);
  b.SetShort(1, "ABC");
  EXPECT_EQ(engine->CompareKey(ka.data(), BuildKey(*engine, b).data()), 0);
  EXPECT_EQ(engine->KeyFieldIndex("f1"), 1);
  EXPECT_EQ(engine->KeyFieldIndex("nope"), -1);
  // Valid field indexes of this key are 0 and 1, so 2 is the first one out of range.
  EXPECT_THROW(engine->KeyAsVariant(ka.data(), 2), EnxBaseKeyEngineException);
}

// Null placement: the sign of CompareKey(null key, value key) per null behaviour and direction.
TEST(KeyNulls, PlacementUnderEveryBehaviour) {
  // nullVersusValue is -1 when the null key sorts first. nbTop and nbBottom keep the null in place
  // whatever the direction, while nbAsAscend treats it as the lowest value, so it moves to the end
  // in a descending key.
  struct Case {
    TnxNullBehaviour behaviour;
    bool ascend;
    int nullVersusValue;
  } cases[] = {
      {nbTop, true, -1},         {nbTop, false, -1},        {nbBottom, true, 1},
      {nbBottom, false, 1},      {nbAsAscend, true, -1},    {nbAsAscend, false, 1},
      {nbFilterNull, true, -1},  {nbFilterNonNull, true, -1}, {nbFilterNonNull, false, -1},
  };
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  for (const Case& c : cases) {
    std::vector<TnxKeyFieldSetup> k = layout.fields;
    k[0].NullBehaviour = c.behaviour;
    k[0].Ascend = c.ascend;
    auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k));
    // A new Record has all fields null, so nullRec is used as it is. The values lie on both sides
    // of zero: a null wrongly compared as a stored 0 would sort after -100 but before 100, and one
    // of the two checks would fail.
    Record nullRec(layout), low(layout), high(layout);
    low.Set<int32_t>(0, -100);
    high.Set<int32_t>(0, 100);
    const Bytes kn = BuildKey(*engine, nullRec), kl = BuildKey(*engine, low), kh = BuildKey(*engine, high);
    SCOPED_TRACE(testing::Message() << "behaviour " << int(c.behaviour) << " ascend " << c.ascend);
    EXPECT_EQ(engine->CompareKey(kn.data(), kl.data()), c.nullVersusValue);
    EXPECT_EQ(engine->CompareKey(kn.data(), kh.data()), c.nullVersusValue);
    EXPECT_EQ(engine->CompareKey(kl.data(), kn.data()), -c.nullVersusValue);
    EXPECT_EQ(engine->CompareKey(kn.data(), kn.data()), 0);
    EXPECT_EQ(engine->CompareRecord(nullRec.data(), low.data()), c.nullVersusValue);
    // Null placement must not disturb ordinary values: -100 against 100 depends on the direction
    // alone.
    EXPECT_EQ(engine->CompareKey(kl.data(), kh.data()), c.ascend ? -1 : 1);
  }
}

TEST(KeyNulls, FiltersRejectRecordsUnlessIgnored) {
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  Record nullRec(layout), value(layout);
  value.Set<int32_t>(0, 7);
  Bytes key(32);
  for (TnxNullBehaviour b : {nbFilterNull, nbFilterNonNull}) {
    std::vector<TnxKeyFieldSetup> k = layout.fields;
    k[0].NullBehaviour = b;
    auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k));
    // nbFilterNull keeps null records out of the index and nbFilterNonNull keeps out those with a
    // value, so the two records swap roles.
    const Record& rejected = b == nbFilterNull ? nullRec : value;
    const Record& accepted = b == nbFilterNull ? value : nullRec;
    // The result 1 means the filter rejected the record. Passing true as the last argument
    // switches the filter off, and the same record then builds with 0.
    EXPECT_EQ(engine->BuildKey(rejected.data(), key.data(), 0, false), 1u);
    EXPECT_EQ(engine->BuildKey(rejected.data(), key.data(), 0, true), 0u);
    EXPECT_EQ(engine->BuildKey(accepted.data(), key.data(), 0, false), 0u);
    // A composite key needs a record to read from, so a null pointer gives error 9986 even with
    // filters ignored.
    EXPECT_EQ(engine->BuildKey(nullptr, key.data(), 0, true), 9986u);
  }
}

TEST(KeyNulls, NoNullKeyTakesStoredBytesAndHasNoFlags) {
  Layout layout({{nxtInt32}, {nxtInt16}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  k[0].NullBehaviour = nbBottom;  // ignored without flags
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
  // Without a flag byte the length is just 4 + 2.
  ASSERT_EQ(engine->KeyLength(), 6);
  Record r(layout);
  // Field 0 stays null, so its stored zero bytes go into the key; -2 becomes FE FF, low byte
  // first.
  r.Set<int16_t>(1, -2);
  EXPECT_EQ(BuildKey(*engine, r), Bytes({0, 0, 0, 0, 0xFE, 0xFF}));
  Record neg(layout);
  neg.Set<int32_t>(0, -1);
  EXPECT_EQ(engine->CompareRecord(neg.data(), r.data()), -1);  // the null field counts as 0
  EXPECT_FALSE(engine->KeyContainsNulls(BuildKey(*engine, r).data()));
}

// ------------------------------------------------------------------------------------------
// Scalar orders

TEST(KeyOrder, ScalarTypes) {
  // a and b are raw field bytes used directly as keys, and expected is the ascending result. In
  // the FmtBCD rows byte 0 is the precision, byte 1 holds the decimal places with 0x80 as sign,
  // and the digits follow: 2, 0x81, 0x10 reads as -1.0.
  struct Case {
    const char* name;
    TnxFieldType type;
    int32_t units;
    Bytes a, b;
    int expected;
  } cases[] = {
      {"boolean 1 = 2", nxtBoolean, 0, {1}, {2}, 0},
      {"boolean 0 < 1", nxtBoolean, 0, {0}, {1}, -1},
      {"word32 unsigned", nxtWord32, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, 1},
      {"int32 signed", nxtInt32, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, -1},
      {"int8 signed", nxtInt8, 0, {0x80}, {0x7F}, -1},
      {"byte unsigned", nxtByte, 0, {0x80}, {0x7F}, 1},
      {"int64 signed", nxtInt64, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"byte array unsigned", nxtByteArray, 3, {1, 0x80, 0}, {1, 0x7F, 0xFF}, 1},
      {"guid bytes", nxtGuid, 0, Bytes(16, 0x10), Bytes(16, 0x0F), 1},
      // 12.5 (precision 3, 1 place) against 9.75 (precision 3, 2 places)
      {"fmtbcd value", nxtFmtBCD, 4, {3, 1, 0x12, 0x50}, {3, 2, 0x97, 0x50}, 1},
      // -1.0 against 0.5
      {"fmtbcd sign", nxtFmtBCD, 4, {2, 0x81, 0x10, 0x00}, {1, 1, 0x50, 0x00}, -1},
      {"fmtbcd negative zero", nxtFmtBCD, 4, {1, 0x80, 0x00, 0x00}, {1, 0, 0x00, 0x00}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout({{c.type, c.units}});
    for (bool ascend : {true, false}) {
      std::vector<TnxKeyFieldSetup> k = layout.fields;
      k[0].Ascend = ascend;
      // The no-null key class matters here: its keys start with the field itself, whereas a
      // composite key would take the first byte as null flags.
      auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
      Bytes a = c.a, b = c.b;
      // The rows list only leading bytes; zeros fill the rest so that CompareKey has a whole key
      // to read.
      a.resize(engine->KeyLength());
      b.resize(engine->KeyLength());
      EXPECT_EQ(engine->CompareKey(a.data(), b.data()), ascend ? c.expected : -c.expected);
    }
  }
}

TEST(KeyOrder, DoublesAndExtended) {
  Layout layout({{nxtDouble}, {nxtExtended}});
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  EXPECT_TRUE(engine->ContainsExtended());
  Record a(layout), b(layout);
  const long double two = 2.0L, ten = 10.0L;  // the 80-bit value is the first 10 bytes
  // The doubles are equal, so the comparison falls through to the Extended field, where 2 is below
  // 10.
  a.Set<double>(0, -0.5).SetBytes(1, &two, 10);
  b.Set<double>(0, -0.5).SetBytes(1, &ten, 10);
  EXPECT_EQ(engine->CompareRecord(a.data(), b.data()), -1);
  // Now the first field decides: 1e300 is above -0.5, although the Extended value is still the
  // smaller one.
  a.Set<double>(0, 1e300);
  EXPECT_EQ(engine->CompareKey(BuildKey(*engine, a).data(), BuildKey(*engine, b).data()), 1);
}

// ------------------------------------------------------------------------------------------
// Reference keys

TEST(RefKey, LayoutAndSignedOrder) {
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxRefKeyDescriptor", {}));
  ASSERT_EQ(engine->KeyLength(), 8);
  EXPECT_EQ(engine->MaxFieldCount(), 1);
  EXPECT_EQ(engine->KeyFieldIndex("REFNR"), 0);
  Bytes k1(8), k2(8);
  // A reference key is made from the reference alone, so a null record is accepted here, unlike in
  // a composite key.
  ASSERT_EQ(engine->BuildKey(nullptr, k1.data(), (uint64_t(1) << 32) | 0xFFFFFFFFu, false), 0u);
  ASSERT_EQ(engine->BuildKey(nullptr, k2.data(), uint64_t(2) << 32, false), 0u);
  EXPECT_EQ(k1, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  // The references are neighbours, 8589934591 and 8589934592. Comparing byte by byte from the
  // start would put 0xFF after 0 and get the order wrong; the key must be compared as one 64-bit
  // number.
  EXPECT_EQ(engine->CompareKey(k1.data(), k2.data()), -1);
  EXPECT_EQ(engine->CompareKey(k2.data(), k1.data(), 1, 5), 1);
  Bytes negative(8, 0xFF);  // -1: before every valid reference
  EXPECT_EQ(engine->CompareKey(negative.data(), k1.data()), -1);
  // With no records at all, the references 5 and 3 decide.
  EXPECT_EQ(engine->CompareRecord(nullptr, 5, nullptr, 3), 1);
  EXPECT_EQ(engine->KeyAsString(k2.data()), "8589934592");
  EXPECT_THROW(engine->KeyAsVariant(k2.data(), 1), EnxBaseKeyEngineException);
}

// ------------------------------------------------------------------------------------------
// Creation failures

TEST(KeyEngineCreation, Failures) {
  Layout layout({{nxtBlob}, {nxtInt32}});
  try {
    TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", {layout.fields[0]}));
    // FAIL returns from the test rather than throwing, so it never ends up in the catch below.
    FAIL() << "a BLOB key field was accepted";
  } catch (const nx::errors::EnxBaseException& e) {
    EXPECT_EQ(e.ErrorCode(), 12289u);
    EXPECT_NE(std::string(e.what()).find("FieldType \"BLOB\" not supported by TnxCompositeKeyFieldEngine"),
              std::string::npos)
        << e.what();
  }
  try {
    TnxBaseKeyEngine::CreateFor(layout.Key("TnxTokenKeyDescriptor", {}));
    FAIL() << "an unknown key class was accepted";
  } catch (const EnxBaseKeyEngineException& e) {
    EXPECT_EQ(e.ErrorCode(), 15503u);
    // The engine name is derived from the descriptor class by replacing its ending "Descriptor"
    // with "Engine".
    EXPECT_NE(std::string(e.what()).find("Unknown Key engine: \"TnxTokenKeyEngine\""), std::string::npos) << e.what();
  }
  std::unique_ptr<TnxBaseKeyEngine> none;
  std::string message;
  // TryCreateFor returns the code instead of throwing and fills the message if one is asked for.
  // The "DESCRIPTOR" ending is recognised in any case.
  EXPECT_EQ(TnxBaseKeyEngine::TryCreateFor(layout.Key("TnxFooDESCRIPTOR", {}), none, &message), 15503u);
  EXPECT_EQ(message, "Unknown Key engine: \"TnxFooEngine\"");
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TnxBaseKeyEngine::TryCreateFor(layout.Key("tnxrefkeydescriptor", {}), none), 0u);
  EXPECT_NE(none, nullptr);

  std::vector<TnxKeyFieldSetup> k = {layout.fields[1]};
  k[0].KeyFieldEngine = "Soundex";
  try {
    TnxBaseKeyEngine::CheckValidBaseFromDescriptor(layout.Key("TnxCompKeyDescriptor", k));
    FAIL() << "an unregistered key field engine was accepted";
  } catch (const EnxCompositeKeyFieldEngineException& e) {
    EXPECT_EQ(e.ErrorCode(), 15503u);
    EXPECT_NE(std::string(e.what()).find("CompositeKeyFieldEngine \"Soundex\" is not registered"), std::string::npos);
  }
}

TEST(KeyFieldEngineRegistry, RegisterRejectsDuplicatesAndUnregisterTakesSubclasses) {
  // The entry gives a name, the parent class and a factory. NumbersOnly is not derived from this
  // probe class, so it must survive the probe's removal.
  static const TnxCompositeKeyFieldEngine::TnxClass kProbe = {
      "Probe", &TnxCompositeKeyFieldEngine::ClassInfo,
      [](const TnxKeyFieldSetup& s) -> std::unique_ptr<TnxCompositeKeyFieldEngine> {
        return std::make_unique<TnxNumbersOnlyCKFE>(s);
      }};
  TnxCompositeKeyFieldEngine::Register("Probe", kProbe);
  // Names are compared without case, so "PROBE" collides with "Probe".
  EXPECT_THROW(TnxCompositeKeyFieldEngine::Register("PROBE", kProbe), EnxCompositeKeyFieldEngineException);
  TnxKeyFieldSetup s = Layout(std::vector<FieldDef>{{nxtInt32}}).fields[0];
  s.KeyFieldEngine = "probe";
  EXPECT_NE(TnxCompositeKeyFieldEngine::CreateEngine(s), nullptr);
  // The registry outlives the test, so the probe has to go: if it stayed, repeating the test in
  // the same process would fail at the first Register.
  TnxCompositeKeyFieldEngine::Unregister(kProbe);
  EXPECT_THROW(TnxCompositeKeyFieldEngine::CreateEngine(s), EnxCompositeKeyFieldEngineException);
  s.KeyFieldEngine = "NumbersOnly";
  EXPECT_NE(TnxCompositeKeyFieldEngine::CreateEngine(s), nullptr);  // untouched by the probe's removal
}

}  // namespace
