// Key engines created from a dictionary's key descriptors: the key field's text rules, locale
// flags and the dictionary's wide-string byte-order flag reach the comparisons.
#include <gtest/gtest.h>

#include "engine/indexes/nxsiKeySetup.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdTableDescriptor.h"

namespace {

using namespace nx::indexes;
using namespace nx::structure;

// Builds key engines from a dictionary's index descriptor and checks how they order wide-string
// keys. For each case the test fills a dictionary with one wide field and one key over it,
// optionally attaches a locale descriptor, and creates the engine from the key descriptor alone.
// WideKey turns a text into a zeroed record, low byte first at offset 0, and lets the engine build
// the key that is then compared.
std::vector<uint8_t> WideKey(const TnxBaseKeyEngine& aEngine, const TnxFieldsDescriptor& aFields, const std::u16string& s) {
  std::vector<uint8_t> record(static_cast<size_t>(aFields.GetRecordLength()), 0);
  for (size_t i = 0; i < s.size(); ++i) {
    record[2 * i] = static_cast<uint8_t>(s[i]);
    record[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  std::vector<uint8_t> key(aEngine.KeyLength());
  EXPECT_EQ(aEngine.BuildKey(record.data(), key.data(), 0, true), 0u);
  return key;
}

TEST(KeySetupFromDictionary, WideTextOrderFollowsTheDictionary) {
  struct Case {
    bool byteOrder;
    uint32_t locale;
    bool ignoreNonSpace;
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {
      {true, 0, false, u"a", u"B", 1},              // code units: capitals first
      {false, 0, false, u"a", u"B", -1},            // no locale, but the locale comparison
      {true, 0x0409, false, u"a", u"B", -1},        // a locale always compares by locale
      {true, 0x0409, false, u"c\u00F4te", u"cote", 1},
      {true, 0x0409, true, u"c\u00F4te", u"cote", 0},  // the descriptor's non-space flag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte order " << c.byteOrder << " locale " << c.locale);
    TnxDataDictionary dictionary;
    // The engine is created from the key descriptor only, so this flag has to reach it through the
    // dictionary.
    dictionary.ddUseByteOrderForWideString = c.byteOrder;
    TnxFieldsDescriptor& fields = dictionary.Fields();
    fields.AddField("Name", "", nxtWideString, 10, 0, false);
    fields.UpdateSetupAndOffsets();
    TnxIndexDescriptor* index = dictionary.tdIndicesDescriptor->AddIndex<TnxCompKeyDescriptor>("ByName");
    // The cast relies on the type given to AddIndex, since the index holds its key descriptor
    // through a base pointer.
    auto* key = static_cast<TnxCompKeyDescriptor*>(index->idKeyDescriptor.get());
    TnxTextKeyFieldDescriptor* field = key->AddKeyField<TnxTextKeyFieldDescriptor>(0);
    // Locale 0 attaches no descriptor at all, which leaves the byte-order flag alone to decide the
    // first two cases.
    if (c.locale) {
      TnxLocaleDescriptor& locale = field->CreateLocaleDescriptor();
      locale.ldLocale = c.locale;
      locale.ldIgnoreNonSpace = c.ignoreNonSpace;
    }
    auto engine = nxCreateKeyEngine(*key);
    // One null flag byte, then (10 + 1) * 2 = 22 bytes for ten code units and their terminator.
    EXPECT_EQ(engine->KeyLength(), 1 + 22);
    const auto ka = WideKey(*engine, fields, c.a), kb = WideKey(*engine, fields, c.b);
    EXPECT_EQ(engine->CompareKey(ka.data(), kb.data()), c.expected);
  }
}

}  // namespace
