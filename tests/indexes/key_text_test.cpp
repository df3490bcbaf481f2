// Text key fields: code-unit order, locale order, partial matches and the special builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/indexes/nxsiKeyEngine.h"
#include "key_support.h"
#include "platform/collation.h"

namespace {

using namespace keytest;
using Bytes = std::vector<uint8_t>;

// Checks how text key fields are built and compared, by code unit, by locale and over partial
// lengths. Tables of TextCase run through Compare, which makes a one-field engine and two records,
// and requires the key comparison and the record comparison to agree. The other tests set up
// engines by hand for digit-only keys, code page conversion, collation versions, multi-byte text
// and GUIDs, or call the collator directly.
struct TextCase {
  const char* name;
  TnxFieldType type;
  bool ignoreCase;
  std::string a, b;  // 8-bit texts (wide strings take the bytes as code units)
  int expected;
  int32_t overrideChars = 0;
  int32_t partial = 0;  // 0: whole comparison
  uint32_t locale = 0;
};

std::u16string Widen(const std::string& s) {
  // Going through unsigned char keeps \xE9 as U+00E9; a signed char would be sign-extended to
  // 0xFFE9.
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

// Returns the key comparison's result after checking it against the record comparison, so each
// table row tests both routes. The sign is compared exactly, which means the engine has to return
// -1, 0 or 1 and not just some negative or positive number.
int Compare(const TextCase& c) {
  Layout layout({{c.type, 10}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  k[0].IsTextKeyField = true;
  k[0].IgnoreCase = c.ignoreCase;
  k[0].OverrideLengthChars = c.overrideChars;
  // Without a locale the field keeps code-unit order. With one, both code pages are 1252, so
  // stored and compared text have the same encoding.
  if (c.locale) {
    k[0].HasLocaleDescriptor = true;
    k[0].Locale = c.locale;
    k[0].CompareCodepage = 1252;
    k[0].StorageCodepage = 1252;
  }
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
  Record ra(layout), rb(layout);
  // Writes the text in the form the field type stores. The two single-character types take only
  // the first character, so their cases must not pass an empty text.
  auto set = [&](Record& r, const std::string& s) {
    if (c.type == nxtShortString) r.SetShort(0, s);
    else if (c.type == nxtNullString) r.SetNullStr(0, s);
    else if (c.type == nxtWideString) r.SetWide(0, Widen(s));
    else if (c.type == nxtChar) r.Set<uint8_t>(0, static_cast<uint8_t>(s[0]));
    else r.Set<uint16_t>(0, static_cast<unsigned char>(s[0]));
  };
  set(ra, c.a);
  set(rb, c.b);
  const Bytes ka = BuildKey(*engine, ra), kb = BuildKey(*engine, rb);
  // The 0 is the field count and the last argument the partial length, the same pair a range end
  // carries as FieldCount and PartialLen.
  const int byKey = c.partial ? engine->CompareKey(ka.data(), kb.data(), 0, c.partial)
                              : engine->CompareKey(ka.data(), kb.data());
  const int byRecord = c.partial ? engine->CompareRecord(ra.data(), 0, rb.data(), 0, 0, c.partial)
                                 : engine->CompareRecord(ra.data(), rb.data());
  EXPECT_EQ(byKey, byRecord) << "record comparison disagrees with key comparison";
  return byKey;
}

TEST(TextKeys, ByteOrderRules) {
  // The expected values separate plain byte rules from smarter ones. \xE9 and \xC9 are the two
  // cases of one accented letter but stay different, because folding stops at a..z. The pair [ and
  // { is 0x20 apart, just like a letter's two cases, so folding by flipping that bit would wrongly
  // make them equal. With an override of 2, "ab" and "abc" both become "ab".
  const TextCase cases[] = {
      {"ignore case equal", nxtShortString, true, "abc", "ABC", 0},
      {"case sensitive: capitals first", nxtShortString, false, "abc", "ABC", 1},
      {"accents are not folded", nxtShortString, true, "\xE9", "\xC9", 1},
      {"only a..z fold", nxtShortString, true, "[", "{", -1},
      {"prefix first", nxtShortString, false, "ab", "abc", -1},
      {"override chars cut", nxtShortString, false, "ab", "abc", 0, 2},
      {"unsigned bytes", nxtShortString, false, "\x80", "z", 1},
      {"null string prefix", nxtNullString, false, "ab", "abc", -1},
      {"null string ignore case", nxtNullString, true, "Hello", "hELLO", 0},
      {"null string override", nxtNullString, false, "abX", "abY", 0, 2},
      {"wide prefix", nxtWideString, false, "ab", "abc", -1},
      {"wide ignore case", nxtWideString, true, "Zeta", "zETA", 0},
      {"wide override", nxtWideString, false, "abcX", "abcY", 0, 3},
      {"char folded", nxtChar, true, "q", "Q", 0},
      {"char unsigned", nxtChar, false, "\xFF", "a", 1},
      {"wide char folded", nxtWideChar, true, "m", "M", 0},
      {"wide char case", nxtWideChar, false, "m", "M", 1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(c), c.expected);
  }
}

TEST(TextKeys, PartialComparisons) {
  // The two special lengths depend on argument order. For "AB" against "ABC", the first key's
  // length compares two characters and finds them equal, while the second's compares three and
  // puts the shorter text first. A mismatch inside the prefix still decides: "Sn" against "Smith"
  // gives 1.
  const TextCase cases[] = {
      {"first length: prefix matches", nxtShortString, false, "AB", "ABC", 0, 0, nxPartialLenFirst},
      {"second length: shorter first", nxtShortString, false, "AB", "ABC", -1, 0, nxPartialLenSecond},
      {"two characters", nxtShortString, false, "ABx", "ABy", 0, 0, 2},
      {"three characters", nxtShortString, false, "ABx", "ABy", -1, 0, 3},
      {"ignore case partial", nxtShortString, true, "ab", "ABZ", 0, 0, nxPartialLenFirst},
      {"null string first length", nxtNullString, false, "Sm", "Smith", 0, 0, nxPartialLenFirst},
      {"null string mismatch", nxtNullString, false, "Sn", "Smith", 1, 0, nxPartialLenFirst},
      {"wide first length", nxtWideString, false, "Sm", "Smith", 0, 0, nxPartialLenFirst},
      {"wide second length", nxtWideString, false, "Sm", "Smith", -1, 0, nxPartialLenSecond},
      {"locale first length", nxtShortString, false, "ab", "abc", 0, 0, nxPartialLenFirst, 0x0409},
      {"locale null string", nxtNullString, true, "AB", "abc", 0, 0, 2, 0x0409},
      {"locale wide", nxtWideString, false, "ab", "abc", 0, 0, nxPartialLenFirst, 0x0409},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(c), c.expected);
  }
}

TEST(TextKeys, LocaleOrderDiffersFromByteOrder) {
  // Several rows would turn round under byte order: \xE9 is above 'f' as a byte but sorts with e
  // under the locale, and "abc" comes before "ABC" here although its bytes are higher.
  const TextCase cases[] = {
      {"bytes: capital B first", nxtShortString, false, "a", "B", 1},
      {"locale: a before B", nxtShortString, false, "a", "B", -1, 0, 0, 0x0409},
      {"locale: accent sorts with its letter", nxtShortString, false, "\xE9t\xE9", "f", -1, 0, 0, 0x0409},
      {"locale: case matters", nxtNullString, false, "abc", "ABC", -1, 0, 0, 0x0409},
      {"locale: ignore case", nxtNullString, true, "abc", "ABC", 0, 0, 0, 0x0409},
      {"locale wide", nxtWideString, false, "\xE9", "f", -1, 0, 0, 0x0409},
      {"locale char", nxtChar, false, "a", "B", -1, 0, 0, 0x0409},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(c), c.expected);
  }
}

TEST(TextKeys, CollatorFlags) {
  using namespace nx::platform;
  const std::u16string plain = u"cote", accent = u"c\u00F4te", upper = u"COTE", dash = u"co-te";
  auto cmp = [](uint32_t flags, const std::u16string& a, const std::u16string& b) {
    // A length of -1 means the text runs to its terminator, which data() of a u16string provides.
    return TnxCollator::For(0x0409, flags).Compare(a.data(), -1, b.data(), -1);
  };
  // Where texts should differ, only inequality is checked, so these lines do not depend on which
  // one sorts first.
  EXPECT_NE(cmp(0, plain, upper), 0);
  EXPECT_EQ(cmp(kNormIgnoreCase, plain, upper), 0);
  // The flags are independent: ignoring case must not hide the accent, and ignoring the accent
  // must not hide case.
  EXPECT_NE(cmp(kNormIgnoreCase, plain, accent), 0);
  EXPECT_EQ(cmp(kNormIgnoreNonSpace, plain, accent), 0);
  EXPECT_NE(cmp(kNormIgnoreNonSpace, plain, upper), 0);  // case still counts
  EXPECT_NE(cmp(0, plain, dash), 0);
  EXPECT_EQ(cmp(kNormIgnoreSymbols, plain, dash), 0);
}

TEST(TextKeys, NumbersOnlyKeepsDigits) {
  // Each 8-bit field takes 21 bytes, so in the key the short string starts at 21 and the wide
  // string at 42.
  Layout layout({{nxtNullString, 20}, {nxtShortString, 20}, {nxtWideString, 20}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  for (auto& f : k) f.KeyFieldEngine = "numbersONLY";
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
  Record r(layout);
  r.SetNullStr(0, "(0123) 45-67 8").SetShort(1, "+49 (30) 1").SetWide(2, u"t: 5-5");
  const Bytes key = BuildKey(*engine, r);
  const std::string nullPart(reinterpret_cast<const char*>(key.data()), 10);
  // Nine digits and the terminator; the explicit length keeps the zero byte in the expected
  // string.
  EXPECT_EQ(nullPart, std::string("012345678\0", 10));
  // The length byte counts the digits kept, 5 for "49301", not the ten characters stored in the
  // record.
  EXPECT_EQ(key[21], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 22), 5), "49301");
  EXPECT_EQ(Bytes(key.begin() + 42, key.begin() + 48), Bytes({'5', 0, '5', 0, 0, 0}));

  Record other(layout);
  // The same digits with other punctuation: comparing records has to drop the other characters
  // too, or the two would differ.
  other.SetNullStr(0, "012-345-678").SetShort(1, "49301").SetWide(2, u"55");
  EXPECT_EQ(engine->CompareRecord(r.data(), other.data()), 0);
}

TEST(TextKeys, ConvertingBuilderUsesTheCompareCodepage) {
  // Stored in code page 1251 (Cyrillic), compared in 1252: the text goes through UTF-16.
  Layout layout({{nxtShortString, 8}, {nxtNullString, 8}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  for (auto& f : k) {
    f.StorageCodepage = 1251;
    f.HasLocaleDescriptor = true;
    f.Locale = 0x0409;
    f.CompareCodepage = 1252;
    f.OverrideLengthChars = 3;
  }
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
  // GetKeyFieldEngine is reached through the composite engine class, and CreateFor returns the
  // base type, hence the cast.
  const auto& short0 = static_cast<const TnxCompKeyEngine&>(*engine).GetKeyFieldEngine(0);
  EXPECT_TRUE(short0.Converts());
  EXPECT_FALSE(short0.KeySameAsRecordFormat());
  Record r(layout);
  // 0xC0 is CYRILLIC CAPITAL A in 1251 and has no 1252 form; "ab" survive, cut at 3 characters.
  r.SetShort(0, "ab\xC0xyz").SetNullStr(1, "abcd");
  const Bytes key = BuildKey(*engine, r);
  // The override of 3 shrinks the key field to a length byte and three characters, so the second
  // field starts at byte 4. The length byte holds the cut length, and "xyz" is gone.
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 4), Bytes({3, 'a', 'b', '?'}));
  // The null string is cut to three characters as well, but still ends with its terminator.
  EXPECT_EQ(Bytes(key.begin() + 4, key.begin() + 8), Bytes({'a', 'b', 'c', 0}));
}

TEST(TextKeys, NLSVersionChangeIsReported) {
  Layout layout({{nxtShortString, 8}, {nxtInt32}});
  for (int field : {0, 1}) {
    // A key over one field at a time, so the answer depends on that field's type alone.
    std::vector<TnxKeyFieldSetup> k = {layout.fields[static_cast<size_t>(field)]};
    k[0].HasLocaleDescriptor = true;
    k[0].Locale = 0x0409;
    k[0].CompareCodepage = 1252;
    k[0].HasRecordedNLSVersion = true;
    // Recording the platform's current version gives the unchanged case on whatever system runs
    // the test.
    k[0].RecordedNLSVersion = nx::platform::CollationVersion(0x0409);
    EXPECT_FALSE(TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k))->NLSVersionChanged());
    // Flipping one bit yields a different version number whatever the current one is.
    k[0].RecordedNLSVersion.NLSVersion ^= 1;
    // Only text fields depend on the collation.
    EXPECT_EQ(TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k))->NLSVersionChanged(), field == 0);
  }
}

}  // namespace

namespace {

TEST(TextKeys, MultiByteLocalePartialCountsCharacters) {
  // Shift-JIS text under a Japanese locale: a partial length counts characters, not bytes.
  Layout layout(std::vector<FieldDef>{{nxtNullString, 12}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  k[0].HasLocaleDescriptor = true;
  k[0].Locale = 0x0411;
  k[0].StorageCodepage = 932;
  k[0].CompareCodepage = 932;
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
  EXPECT_TRUE(static_cast<const TnxCompKeyEngine&>(*engine).GetKeyFieldEngine(0).CompareIsMultiByte());
  Record a(layout), b(layout), c(layout);
  a.SetNullStr(0, "\x93\xFA\x96\x7B\x8C\xEA");  // three characters
  b.SetNullStr(0, "\x93\xFA" "X");               // two characters, the second differs
  c.SetNullStr(0, "\x93\xFA\x96\x7B");           // the first two of a
  const Bytes ka = BuildKey(*engine, a), kb = BuildKey(*engine, b), kc = BuildKey(*engine, c);
  // Two characters are four bytes of a, and the second one differs from X. Counting two bytes
  // would stop after the shared \x93\xFA and report equality.
  EXPECT_NE(engine->CompareKey(ka.data(), kb.data(), 0, 2), 0);
  EXPECT_EQ(engine->CompareKey(ka.data(), kb.data(), 0, 1), 0);
  // c has two characters and a has three, so c's length finds a match, while a's length in the
  // next check puts c first.
  EXPECT_EQ(engine->CompareKey(kc.data(), ka.data(), 0, nxPartialLenFirst), 0);
  EXPECT_EQ(engine->CompareKey(kc.data(), ka.data(), 0, nxPartialLenSecond), -1);
}

TEST(TextKeys, ConversionFailureNamesTheStep) {
  Layout layout(std::vector<FieldDef>{{nxtShortString, 8}});
  std::vector<TnxKeyFieldSetup> k = layout.fields;
  // Creating the engine must still succeed with this page; it sits outside the try block, and the
  // error is expected only when a key is built.
  k[0].StorageCodepage = 60000;  // not a code page
  k[0].HasLocaleDescriptor = true;
  k[0].Locale = 0x0409;
  k[0].CompareCodepage = 1252;
  auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", k));
  Record r(layout);
  r.SetShort(0, "abc");
  try {
    BuildKey(*engine, r);
    // Reached only if no exception came; without it a conversion that silently succeeded would
    // pass the test.
    FAIL() << "conversion from an unknown code page succeeded";
  } catch (const nx::errors::EnxBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("ShortStrBuildKeyConvert/MultiByteToWideChar"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

TEST(TextKeys, GuidOrderByBytesOrByText) {
  Layout layout(std::vector<FieldDef>{{nxtGuid}});
  Bytes a(16, 0), b(16, 0);
  a[0] = 0x01;  // {00000001-...}
  b[1] = 0x01;  // {00000100-...}
  for (bool asText : {false, true}) {
    std::vector<TnxKeyFieldSetup> k = layout.fields;
    k[0].IsTextKeyField = asText;
    auto engine = TnxBaseKeyEngine::CreateFor(layout.Key("TnxNoNullCompKeyDescriptor", k));
    // These keys have no null flag byte, so the raw 16 bytes serve as keys without a record. By
    // bytes a is greater, since 01 beats 00 at the first position. By text 00000001 comes before
    // 00000100, because the first group is stored low byte first.
    EXPECT_EQ(engine->CompareKey(a.data(), b.data()), asText ? -1 : 1) << (asText ? "text" : "bytes");
  }
}

}  // namespace
