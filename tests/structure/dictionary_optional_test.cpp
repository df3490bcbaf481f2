// Referential-integrity, audit and full-text descriptors and stored key filters inside a
// dictionary's stored form.
#include <gtest/gtest.h>

#include "dictionary_test_support.h"

namespace {

using namespace dictionary_tests;
using Bytes = std::vector<uint8_t>;

// Joins the parts in order, so that an expected stored body can be spelled out piece by piece.
Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes out;
  for (const auto& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Item header as the writer puts it: version 3, no custom strings, ID, empty constraint name.
Bytes HeaderBytes(int8_t aID) { return {0x02, 0x03, 0x01, 0x00, 0x02, static_cast<uint8_t>(aID), 0x12, 0, 0, 0, 0}; }

// Writes aSource and reads the bytes into a new dictionary, handing out the bytes as well when
// aStored is given. The caller must keep the returned pointer for as long as it uses descriptors
// taken from the result.
std::unique_ptr<TnxDataDictionary> RoundTrip(TnxDataDictionary& aSource, Bytes* aStored = nullptr) {
  Bytes bytes = testkit::WriteDictionary(aSource, 4);
  if (aStored) *aStored = bytes;
  auto read = std::make_unique<TnxDataDictionary>();
  ReadBytes(*read, bytes);
  return read;
}

// Sets a flag that version 1 cannot hold and shows that it is missing both from the stored bytes
// and from the dictionary read back.
TEST(DictionaryOptional, AuditVersionOneHasNoBlobFlag) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  auto* audit = source.tdCustomDescsDescriptor->AddCustom<TnxAuditDescriptor>("Audit");
  audit->adVersion = 1;
  audit->adUseAudit = true;
  audit->adIncludeBlobFields = true;  // not stored in version 1
  Bytes stored;
  TnxDataDictionary read;
  stored = testkit::WriteDictionary(source, 4);
  // Body: header, Integer 1, tag 1, Boolean True, tag 0.
  Bytes body = Concat({HeaderBytes(static_cast<int8_t>(audit->ID())), {0x02, 0x01, 0x01, 0x09, 0x00}});
  // The body's position depends on everything stored before it, so it is searched for and not
  // expected at a fixed offset.
  EXPECT_NE(std::search(stored.begin(), stored.end(), body.begin(), body.end()), stored.end());
  ReadBytes(read, stored);
  auto* readAudit = dynamic_cast<TnxAuditDescriptor*>(read.tdCustomDescsDescriptor->CustomDescriptor(0));
  ASSERT_NE(readAudit, nullptr);
  EXPECT_EQ(readAudit->bcdName, "Audit");
  EXPECT_TRUE(readAudit->adUseAudit);
  // True in the source, but nothing was stored for it, so the reader leaves it false.
  EXPECT_FALSE(readAudit->adIncludeBlobFields);
}

// Stores one descriptor without references and one with a complete reference, then checks both
// after reading.
TEST(DictionaryOptional, ReferentialIntegrityWithAndWithoutReferences) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  auto* empty = source.tdCustomDescsDescriptor->AddCustom<TnxRefIntegrityDescriptor>("NoRefs");
  auto* ri = source.tdCustomDescsDescriptor->AddCustom<TnxRefIntegrityDescriptor>("Refs");
  // Children are built with a plain pointer to their parent and then moved into it. Moving the
  // unique_ptr does not move the object, so those pointers stay valid.
  auto ref = std::make_unique<TnxReferenceDescriptor>(ri);
  auto target = std::make_unique<TnxTableTargetCursorDescriptor>(ref.get());
  target->ttcVersion = 1;
  target->ttcTableName = "Parents";
  // Set on purpose, to show that the version decides what is stored; it reads back empty.
  target->ttcPassword = "not stored in version 1";
  ref->rdTargetCursor = std::move(target);
  ref->rdTargetIndex = "ByID";
  auto source1 = std::make_unique<TnxFieldSourceDescriptor>(ref.get());
  source1->fsdFieldNumber = 2;
  source1->bsdVersion = 2;
  source1->bsdSkipOnNull = true;
  ref->rdSources.push_back(std::move(source1));
  ref->rdActions.push_back(std::make_unique<TnxCascadeDeleteActionDescriptor>(ref.get()));
  ref->rdActions.push_back(std::make_unique<TnxBlockModifyActionDescriptor>(ref.get()));
  // Comes last, because ref is empty after the move and the lines above still use it.
  ri->ridReferences.push_back(std::move(ref));

  Bytes stored;
  auto readPtr = RoundTrip(source, &stored);
  TnxDataDictionary& read = *readPtr;
  // Integer 1, then tag 1 followed at once by tag 0: an empty list is still written with its
  // opening and closing tags.
  Bytes emptyBody = Concat({HeaderBytes(static_cast<int8_t>(empty->ID())), {0x02, 0x01, 0x01, 0x00}});
  EXPECT_NE(std::search(stored.begin(), stored.end(), emptyBody.begin(), emptyBody.end()), stored.end());

  // Custom descriptors keep the order in which they were added, so index 0 is "NoRefs" and index 1
  // is "Refs".
  auto* readEmpty = dynamic_cast<TnxRefIntegrityDescriptor*>(read.tdCustomDescsDescriptor->CustomDescriptor(0));
  ASSERT_NE(readEmpty, nullptr);
  EXPECT_EQ(readEmpty->ridReferenceCount(), 0);
  auto* readRi = dynamic_cast<TnxRefIntegrityDescriptor*>(read.tdCustomDescsDescriptor->CustomDescriptor(1));
  ASSERT_NE(readRi, nullptr);
  ASSERT_EQ(readRi->ridReferenceCount(), 1);
  const TnxReferenceDescriptor& r = *readRi->ridReferences[0];
  auto* t = dynamic_cast<TnxTableTargetCursorDescriptor*>(r.rdTargetCursor.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ttcTableName, "Parents");
  EXPECT_EQ(t->ttcPassword, "");
  EXPECT_EQ(r.rdTargetIndex, "ByID");
  ASSERT_EQ(r.rdSources.size(), 1u);
  EXPECT_TRUE(r.rdSources[0]->bsdSkipOnNull);
  EXPECT_EQ(static_cast<TnxFieldSourceDescriptor*>(r.rdSources[0].get())->fsdFieldNumber, 2);
  ASSERT_EQ(r.rdActions.size(), 2u);
  // The actions keep their order as well: cascade delete was added first, block modify second.
  EXPECT_TRUE(r.rdActions[1]->IsA(TnxBlockModifyActionDescriptor::StaticClass()));
}

// A full-text index with two field extractors, a filter chain and a bit-array token index.
TnxFulltextDescriptor* AddFulltext(TnxDataDictionary& aDict) {
  // The dictionary owns the descriptor; the pointer returned at the end lets a test alter it
  // before it is written.
  auto* ft = aDict.tdCustomDescsDescriptor->AddCustom<TnxFulltextDescriptor>("Search");
  auto index = std::make_unique<TnxFulltextIndexDescriptor>(ft);
  index->fidName = "";  // becomes "Default"
  index->fidLocationIndexNumber = 1;
  auto extractors = std::make_unique<TnxTokenExtractorHubDescriptor>(index.get());
  for (int i = 0; i < 2; ++i) {
    auto e = std::make_unique<TnxFieldTokenExtractorDescriptor>(extractors.get());
    // The number has to equal the entry's position in its hub. HubEntryNumbersAndNamesAreChecked
    // breaks this rule and gets 0x3C8A.
    e->nfidiNumber = i;
    e->ftedFieldNumber = i + 1;
    extractors->tehdTokenExtractors.push_back({"Field" + std::to_string(i), std::move(e)});
  }
  index->fidTokenExtractorHub = std::move(extractors);
  auto filters = std::make_unique<TnxTokenFilterHubDescriptor>(index.get());
  auto sep = std::make_unique<TnxCategorySeparatorTokenFilterDescriptor>(filters.get());
  sep->bstfsSeparatorDistance = 3;
  // Categories are bits in a byte array: member 9 is in byte 9 / 8 = 1 at bit 9 % 8 = 1, which
  // gives 0x02. Member 8 would be 0x01 in the same byte.
  sep->cstfsSeparatorCategories[1] = 0x02;  // member 9: ccSeparatorSpace
  filters->tfhdTokenFilters.push_back({"Split", std::move(sep)});
  auto replace = std::make_unique<TnxStringReplaceTokenFilterDescriptor>(filters.get());
  // The second filter of the hub, hence number 1; the first keeps the number it was built with.
  replace->nfidiNumber = 1;
  replace->srtfdItems.push_back({"colour", "color", 1, true});
  filters->tfhdTokenFilters.push_back({"Spelling", std::move(replace)});
  index->fidTokenFilterHub = std::move(filters);
  auto tokens = std::make_unique<TnxTokenIndexHubDescriptor>(index.get());
  auto bits = std::make_unique<TnxBitArrayTokenIndexDescriptor>(tokens.get());
  bits->batidMaxTokenSize = 40;
  bits->batidSegmentIndex = true;
  // The name is left empty, like that of the index above, and also reads back as "Default".
  tokens->tihdTokenIndexes.push_back({"", std::move(bits)});
  index->fidTokenIndexHub = std::move(tokens);
  ft->ftdFulltextIndices.push_back(std::move(index));
  auto indices = std::make_unique<TnxTokenIndicesDescriptor>(ft);
  auto* tokenIndex = indices->AddIndex<TnxMainIndexTokenKeyDescriptor>("Tokens", 0);
  tokenIndex->KeyAs<TnxMainIndexTokenKeyDescriptor>()->mitkdVersion = 1;
  tokenIndex->KeyAs<TnxMainIndexTokenKeyDescriptor>()->mitkdMaxTokenSize = 40;
  ft->ftdIndicesDescriptor = std::move(indices);
  return ft;
}

// Reads the descriptor built by AddFulltext and goes through each hub, checking entry order,
// concrete classes and the names that were filled in.
TEST(DictionaryOptional, FulltextDescriptorReadsWithItsHubs) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  AddFulltext(source);
  auto readPtr = RoundTrip(source);
  TnxDataDictionary& read = *readPtr;
  auto* ft = dynamic_cast<TnxFulltextDescriptor*>(read.tdCustomDescsDescriptor->CustomDescriptor(0));
  ASSERT_NE(ft, nullptr);
  ASSERT_EQ(ft->ftdFulltextIndices.size(), 1u);
  const TnxFulltextIndexDescriptor& index = *ft->ftdFulltextIndices[0];
  EXPECT_EQ(index.fidName, "Default");
  EXPECT_EQ(index.fidLocationIndexNumber, 1);
  ASSERT_EQ(index.fidTokenExtractorHub->tehdTokenExtractors.size(), 2u);
  // The hub holds its entries by a base class, so the cast also proves that the stored class name
  // led to the right type.
  auto* second = dynamic_cast<TnxFieldTokenExtractorDescriptor*>(index.fidTokenExtractorHub->tehdTokenExtractors[1].Item.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->nfidiNumber, 1);
  EXPECT_EQ(second->ftedFieldNumber, 2);
  auto* sep = dynamic_cast<TnxCategorySeparatorTokenFilterDescriptor*>(index.fidTokenFilterHub->tfhdTokenFilters[0].Item.get());
  ASSERT_NE(sep, nullptr);
  EXPECT_TRUE(sep->HasCategory(9));
  // The neighbouring bit in the same byte, which would be set if the bit order were wrong.
  EXPECT_FALSE(sep->HasCategory(8));
  auto* replace = dynamic_cast<TnxStringReplaceTokenFilterDescriptor*>(index.fidTokenFilterHub->tfhdTokenFilters[1].Item.get());
  ASSERT_NE(replace, nullptr);
  ASSERT_EQ(replace->srtfdItems.size(), 1u);
  EXPECT_EQ(replace->srtfdItems[0].srtfiNewPattern, "color");
  EXPECT_EQ(index.fidTokenIndexHub->tihdTokenIndexes[0].Name, "Default");
  ASSERT_NE(ft->ftdIndicesDescriptor, nullptr);
  auto* key = ft->ftdIndicesDescriptor->IndexDescriptor(0)->KeyAs<TnxMainIndexTokenKeyDescriptor>();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->mitkdMaxTokenSize, 40);
  EXPECT_FALSE(key->mitkdIncludeLocation);
}

// Starts each time from the valid descriptor of AddFulltext and spoils one thing, so the code can
// only come from that change. The filter case uses "SPLIT" against "Split": names that differ only
// in case count as duplicates.
TEST(DictionaryOptional, HubEntryNumbersAndNamesAreChecked) {
  struct Case { const char* name; std::function<void(TnxFulltextDescriptor&)> spoil; uint32_t code; } cases[] = {
      {"second extractor numbered 0",
       [](TnxFulltextDescriptor& ft) {
         // The entry at position 1 now claims 0, the number of the entry before it.
         ft.ftdFulltextIndices[0]->fidTokenExtractorHub->tehdTokenExtractors[1].Item->nfidiNumber = 0;
       },
       0x3C8A},
      {"duplicated filter name",
       [](TnxFulltextDescriptor& ft) { ft.ftdFulltextIndices[0]->fidTokenFilterHub->tfhdTokenFilters[1].Name = "SPLIT"; },
       0x2719},
      {"invalid extractor name",
       [](TnxFulltextDescriptor& ft) { ft.ftdFulltextIndices[0]->fidTokenExtractorHub->tehdTokenExtractors[0].Name = "a*b"; },
       0x2754},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TnxDataDictionary source;
    BuildSmallTable(source);
    c.spoil(*AddFulltext(source));
    TnxDataDictionary read;
    // Writing and reading are both inside Catch, so the test fixes the error code but not which of
    // the two steps raises it.
    EXPECT_EQ(Catch([&] { ReadBytes(read, testkit::WriteDictionary(source, 4)); }).code, c.code);
  }
}

// Takes the audit class out of the registry, reads a dictionary that needs it, then puts it back
// and reads the same bytes again.
TEST(DictionaryOptional, UnregisteredOptionalClassIsUnsupported) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  source.tdCustomDescsDescriptor->AddCustom<TnxAuditDescriptor>("Audit");
  // Written while the class is still registered, so that only the read meets the missing one.
  Bytes bytes = testkit::WriteDictionary(source, 4);
  ASSERT_TRUE(UnregisterDescriptorClass(TnxDescriptorFamily::Custom, "TnxAuditDescriptor"));
  TnxDataDictionary read;
  Failure f = Catch([&] { ReadBytes(read, bytes); });
  // The registry is shared with the other tests, so the class goes back before anything is
  // checked. Catch hands the error over as a value, so this line is reached after the failed read
  // too.
  RegisterDescriptorClass(TnxAuditDescriptor::StaticClass());
  EXPECT_EQ(f.code, 0x3C8Bu);
  EXPECT_EQ(f.text, "CustomDescriptor class is not supported: TnxAuditDescriptor");
  // Reads into the same object that the failed attempt used; the count of 1 shows that nothing
  // from that attempt is left over.
  ReadBytes(read, bytes);
  EXPECT_EQ(read.tdCustomDescsDescriptor->CustomCount(), 1);
}

// Low byte first with a zero high byte, which is right only for ASCII input: "ok" becomes 6F 00 6B
// 00.
Bytes Utf16(const std::string& aAscii) {
  Bytes out;
  for (char c : aAscii) { out.push_back(static_cast<uint8_t>(c)); out.push_back(0); }
  return out;
}

// Plants filters as raw bytes in a key and checks which class names the reader accepts. A name
// without the "Descriptor" suffix has to find the same class, while the callback filter is known
// by name but cannot be built from stored data.
TEST(DictionaryOptional, StoredKeyFiltersAreRecognisedByClassName) {
  // The four bytes 03 00 00 00 count characters, not bytes: "A>1" has 3 characters and takes 6
  // bytes.
  Bytes sqlBody = Concat({{0x02, 0x03, 0, 0, 0}, Utf16("A>1")});
  // Version 4, then a two-byte length 2 with the expression AA BB, a two-byte character count 2
  // with "ok", and last the code page E4 04 00 00, which is 0x04E4 = 1252.
  Bytes exprBody = Concat({{0x04, 0x02, 0x00, 0xAA, 0xBB, 0x02, 0x00}, Utf16("ok"), {0xE4, 0x04, 0, 0}});
  struct Case {
    const char* name;
    Bytes stored;
    // 0 with an empty text means that the filter must be read without an error.
    uint32_t code;
    std::string text;
  } cases[] = {
      {"sql filter", testkit::StoredFilterBytes("TnxSqlFilterDescriptor", sqlBody), 0, ""},
      {"name without suffix", testkit::StoredFilterBytes("TnxSimpleExpressionFilter", exprBody), 0, ""},
      {"unknown filter", testkit::StoredFilterBytes("TnxMagicFilter", {}), 0x3001,
       "Filter descriptor not supported: TnxMagicFilter"},
      {"callback filter", testkit::StoredFilterBytes("TnxCallbackFilterDescriptor", {}), 0x3001,
       "TnxCallbackFilterDescriptor can not be created from a stream"},
      {"expression version 5", testkit::StoredFilterBytes("TnxSimpleExpressionFilterDescriptor", {0x05, 0, 0}),
       0x3C8A, "Incompatible stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TnxDataDictionary source;
    BuildSmallTable(source);
    // The bytes are stored as given, which lets a case use a class name or version that no
    // descriptor object could produce.
    source.tdIndicesDescriptor->IndexDescriptor(1)->idKeyDescriptor->bkdStoredFilter = c.stored;
    TnxDataDictionary read;
    Failure f = Catch([&] { ReadBytes(read, testkit::WriteDictionary(source, 4)); });
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.text, c.text);
    // After an expected error there is no filter to look at.
    if (c.code != 0) continue;
    const auto& key = *read.tdIndicesDescriptor->IndexDescriptor(1)->idKeyDescriptor;
    ASSERT_NE(key.Filter, nullptr);
    if (auto* sql = dynamic_cast<TnxSqlFilterDescriptor*>(key.Filter.get())) {
      EXPECT_EQ(sql->sfSql, "A>1");
    }
    if (auto* expr = dynamic_cast<TnxSimpleExpressionFilterDescriptor*>(key.Filter.get())) {
      EXPECT_EQ(expr->sefExpression, (Bytes{0xAA, 0xBB}));
      EXPECT_EQ(expr->sefFilterText, "ok");
      EXPECT_EQ(expr->sefCodePage, 1252);
    }
  }
}

// Mixes old and current versions inside one key, so the reader has to take the version from each
// field and not from the key as a whole.
TEST(DictionaryOptional, KeyFieldsInBothVersionsAndInlineLocales) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  auto* key = source.tdIndicesDescriptor->IndexDescriptor(1)->KeyAs<TnxCompKeyDescriptor>();
  // The field that BuildSmallTable already put into the key; with the two added below it makes
  // three.
  key->ckdKeyFields[0]->kfdVersion = 1;
  auto* ext = key->AddKeyField<TnxExtTextKeyFieldDescriptor>(1);
  ext->etkfVersion = 1;
  ext->kfdAscend = false;
  // The locale belongs to the key field and is stored with it, so it has to come back from the
  // field itself.
  TnxLocaleDescriptor& loc = ext->CreateLocaleDescriptor();
  loc.ldLocale = 0x0407;
  loc.ldIgnoreWidth = true;
  auto* v2 = key->AddKeyField<TnxKeyFieldDescriptor>(0);
  v2->kfdNullBehaviour = nbFilterNonNull;
  v2->kfdOverrideLengthBytes = 3;
  source.tdIndicesDescriptor->IndexDescriptor(1)->idVersion = 1;
  // Set together with index version 1, to show that the value also survives in that form.
  source.tdIndicesDescriptor->IndexDescriptor(1)->idDups = idNone;

  auto readPtr = RoundTrip(source);
  TnxDataDictionary& read = *readPtr;
  const TnxIndexDescriptor& index = *read.tdIndicesDescriptor->IndexDescriptor(1);
  EXPECT_EQ(index.idDups, idNone);
  auto* readKey = index.KeyAs<TnxCompKeyDescriptor>();
  ASSERT_EQ(readKey->KeyFieldCount(), 3);
  auto* readExt = dynamic_cast<TnxExtTextKeyFieldDescriptor*>(readKey->ckdKeyFields[1].get());
  ASSERT_NE(readExt, nullptr);
  EXPECT_FALSE(readExt->kfdAscend);
  ASSERT_NE(readExt->LocaleDescriptor(), nullptr);
  EXPECT_EQ(readExt->LocaleDescriptor()->ldLocale, 0x0407u);
  // Compared for equality, so no other locale flag may be set.
  EXPECT_EQ(readExt->LocaleDescriptor()->GetFlags(), kLocaleFlagIgnoreWidth);
  EXPECT_EQ(readKey->ckdKeyFields[2]->kfdNullBehaviour, nbFilterNonNull);
  EXPECT_EQ(readKey->ckdKeyFields[2]->kfdOverrideLengthBytes, 3);
}

// Replaces the record, blob and autoinc descriptors by richer kinds, adds a nested table and
// checks that the classes and values come back.
TEST(DictionaryOptional, StorageDescriptorsOfEveryKind) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  // The dictionary owns what its Create methods build; record is only borrowed to fill in its
  // fields.
  auto* record = source.CreateRecordDescriptor<TnxHeapRecordDescriptor>();
  record->brdRecordEngine = "Variable";
  // Left without a block heap descriptor, which the check after reading expects to find filled in.
  record->hrdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(record);
  record->hrdRecordCompressionDescriptor = std::make_unique<TnxBaseRecordCompressionDescriptor>(record);
  // Only the engine name is set, yet the blob read back must have a heap descriptor as well.
  source.CreateBlobDescriptor<TnxHeapBlobDescriptor>()->bbdBlobEngine = "nx1xSimple";
  auto* autoInc = source.CreateAutoIncDescriptor<TnxAdvAutoIncDescriptor>();
  autoInc->aaidInitialValue = 100;
  autoInc->aaidStep = 5;
  auto* nested = source.tdTablesDescriptor->AddTable("Lines");
  nested->Fields().AddField("Qty", "", nxtInt16, 0, 0, false);
  // Called after the last field is added, so that it covers the complete field list.
  nested->Fields().UpdateSetupAndOffsets();

  auto readPtr = RoundTrip(source);
  TnxDataDictionary& read = *readPtr;
  auto* readRecord = dynamic_cast<TnxHeapRecordDescriptor*>(read.tdRecordDescriptor.get());
  ASSERT_NE(readRecord, nullptr);
  EXPECT_EQ(readRecord->brdRecordEngine, "Variable");
  ASSERT_NE(readRecord->hrdHeapDescriptor, nullptr);
  ASSERT_NE(readRecord->hrdHeapDescriptor->bhdBlockHeapDescriptor, nullptr);  // added by validation
  ASSERT_NE(readRecord->hrdRecordCompressionDescriptor, nullptr);
  // Not set above: "Smart" is the engine name a compression descriptor has when none is given.
  EXPECT_EQ(readRecord->hrdRecordCompressionDescriptor->brcdRecordCompressionEngine, "Smart");
  auto* blob = dynamic_cast<TnxHeapBlobDescriptor*>(read.tdBlobDescriptor.get());
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->bbdBlobEngine, "nx1xSimple");
  EXPECT_NE(blob->hbdHeapDescriptor, nullptr);
  auto* readAutoInc = dynamic_cast<TnxAdvAutoIncDescriptor*>(read.tdAutoIncDescriptor.get());
  ASSERT_NE(readAutoInc, nullptr);
  EXPECT_EQ(readAutoInc->aaidInitialValue, 100);
  EXPECT_EQ(readAutoInc->aaidStep, 5);
  ASSERT_EQ(read.tdTablesDescriptor->TableCount(), 1);
  EXPECT_EQ(read.tdTablesDescriptor->TableDescriptor(0)->ntdName, "Lines");
  EXPECT_EQ(read.tdTablesDescriptor->TableDescriptor(0)->Fields().FieldDescriptor(0)->Type(), nxtInt16);
}

}  // namespace
