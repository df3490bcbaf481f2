// Damaged index files through the B*-tree reader: any input must end in the engine's error or
// in keys read from inside the file, never in a crash, a hang or a read outside a block.
//
// The input is the table file. Seeds are tables written by testkit's index writer with three
// indexes: reference keys, a composite key with null flags and duplicates (Int32, ShortString
// descending without case), and a no-null composite key (Int16 descending, WideString); one
// seed with full leaves, one with small nodes, moved leaf windows and several levels, and one
// enciphered (sealed with the target's password).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/index_writer.h"
#include "testkit/table_writer.h"
#include "tests/indexes/key_support.h"
#include "tests/support/fuzz_table.h"

using namespace nx::indexes;
using namespace nx::storage;
using namespace nx::structure;
using testsupport::FuzzStep;
using keytest::FieldDef;
using keytest::Layout;
using keytest::Record;

namespace {

// The three indexes: their layouts, key setups and duplicate rules.
struct IndexKind {
  Layout layout;
  TnxKeySetup key;
  TnxIndexDups dups;
};

const std::vector<IndexKind>& Kinds() {
  static const std::vector<IndexKind> kinds = [] {
    std::vector<IndexKind> k;
    Layout refs(std::vector<FieldDef>{{nxtInt32}});
    k.push_back({refs, refs.Key("TnxRefKeyDescriptor", {}), idNone});
    Layout composite(std::vector<FieldDef>{{nxtInt32}, {nxtShortString, 10}});
    std::vector<TnxKeyFieldSetup> ck = composite.fields;
    ck[1].Ascend = false;
    ck[1].IsTextKeyField = true;
    ck[1].IgnoreCase = true;
    ck[1].NullBehaviour = nbBottom;
    k.push_back({composite, composite.Key("TnxCompKeyDescriptor", ck), idAll});
    Layout noNull(std::vector<FieldDef>{{nxtInt16}, {nxtWideString, 6}});
    std::vector<TnxKeyFieldSetup> nk = noNull.fields;
    nk[0].Ascend = false;
    k.push_back({noNull, noNull.Key("TnxNoNullCompKeyDescriptor", nk), idNone});
    return k;
  }();
  return kinds;
}

// The record of entry i of index kind aKind.
Record MakeRecord(size_t aKind, uint32_t i) {
  const Layout& layout = Kinds()[aKind].layout;
  Record r(layout);
  static const char* const words[] = {"alpha", "Beta", "gamma", "ALPHA", "delta"};
  if (aKind == 1) {
    if (i % 11 != 0) r.Set<int32_t>(0, static_cast<int32_t>(i % 13) - 4);
    if (i % 7 != 0) r.SetShort(1, words[i % 5]);
  } else if (aKind == 2) {
    r.Set<int16_t>(0, static_cast<int16_t>(i / 4) - 20).SetWide(1, std::u16string(i % 4 + 1, u'a' + char16_t(i % 4)));
  }
  return r;
}

uint64_t Ref(uint32_t aBlock, uint32_t aSlot) { return (uint64_t(aBlock) << 32) | aSlot; }

std::vector<uint8_t> MakeSeed(uint32_t aEntries, const testkit::TreeShape& aShape, bool aEncrypted = false) {
  testkit::TableWriter table(aEncrypted ? testkit::EncryptedTableOptions(testsupport::kFuzzTablePassword)
                                        : testkit::TableOptions{});
  testkit::IndexWriter writer(table, 2);
  for (size_t n = 0; n < Kinds().size(); ++n) {
    auto engine = TnxBaseKeyEngine::CreateFor(Kinds()[n].key);
    std::vector<testkit::IndexEntry> entries;
    for (uint32_t i = 0; i < aEntries; ++i) {
      const uint64_t ref = n == 0 ? Ref(aEntries - i, i % 3 == 0 ? 0xFFFFFFF0u + i % 7 : i) : Ref(i / 5 + 1, i % 5 + 1);
      std::vector<uint8_t> key(engine->KeyLength());
      engine->BuildKey(MakeRecord(n, i).data(), key.data(), ref, true);
      entries.push_back({key, ref});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      const int c = engine->CompareKey(a.key.data(), b.key.data());
      return c != 0 ? c < 0 : static_cast<int64_t>(a.ref) < static_cast<int64_t>(b.ref);
    });
    writer.Build({.number = static_cast<uint8_t>(n), .keyLength = engine->KeyLength(), .keysAreRefs = n == 0,
                  .dups = Kinds()[n].dups != idNone, .owner = 0},
                 entries, aShape);
  }
  return table.Image();
}

nx::records::TnxRecordIteratorResult Touch(void* aCookie, TnxRefNr aRefNr, const uint8_t* aKey) {
  auto* sum = static_cast<volatile uint64_t*>(aCookie);
  *sum = *sum + aRefNr + aKey[0];
  return nx::records::rirContinue;
}

inline constexpr int kMaxSteps = 2000;

void Exercise(TnxStaticKeyBstarTreeIndexEngine& aIndex, size_t aKind) {
  const TnxBaseKeyEngine& keys = aIndex.KeyEngine();
  volatile uint64_t sum = 0;
  std::string text;
  // Walks both ways, rendering the keys read.
  auto path = aIndex.CreateIndexPath();
  FuzzStep([&] {
    for (int i = 0; i < kMaxSteps && aIndex.NextKey(*path); ++i)
      if (i < 20) text = keys.KeyAsString(path->Key.data());
  });
  FuzzStep([&] {
    path->SetToEof();
    for (int i = 0; i < kMaxSteps && aIndex.PrevKey(*path); ++i) sum = sum + path->RefNr;
  });
  TnxRefNr stop = 0;
  FuzzStep([&] { aIndex.Iterate(stop, nullptr, const_cast<uint64_t*>(&sum), Touch); });
  FuzzStep([&] { aIndex.IterateBackward(stop, nullptr, const_cast<uint64_t*>(&sum), Touch); });
  uint32_t count = 0;
  FuzzStep([&] { aIndex.GetKeyCount(count); });

  // Searches with every action for keys of the seed and beyond them.
  for (uint32_t i : {17u, 900u}) {
    std::vector<uint8_t> key(keys.KeyLength());
    const TnxRefNr ref = Ref(i / 5 + 1, i % 5 + 1);
    if (keys.BuildKey(MakeRecord(aKind, i).data(), key.data(), ref, true) != 0) continue;
    for (int action = skaEqualFirst; action <= skaAnySmaller; ++action) {
      auto found = aIndex.CreateIndexPath();
      // Whole keys, or the first field with a partial last compared field and a reference.
      if ((action + i) % 2 == 0)
        FuzzStep([&] { aIndex.FindKey(key.data(), 0, 0, 0, *found, static_cast<TnxSearchKeyAction>(action)); });
      else
        FuzzStep([&] { aIndex.FindKey(key.data(), 1, 0x7FFFFFFE, ref, *found, static_cast<TnxSearchKeyAction>(action)); });
      FuzzStep([&] { aIndex.NextKey(*found); });
    }
    TnxKeyRangeEnd start{.Key = key.data()};
    FuzzStep([&] { aIndex.EstimateRecordCount(&start, nullptr, count); });
    FuzzStep([&] { aIndex.EstimateRecordCount(nullptr, &start, count); });
  }

  // Positions by number, bookmarks and re-anchoring of a path whose leaf seems changed.
  for (uint32_t position : {1u, 40u}) {
    for (bool backward : {false, true}) {
      auto numbered = aIndex.CreateIndexPath();
      FuzzStep([&] {
        if (aIndex.RecNoSet(position, backward, nullptr, *numbered) != 0) return;
        uint32_t recNo = 0;
        aIndex.RecNoGet(*numbered, recNo, !backward);
        std::vector<uint8_t> bookmark(static_cast<size_t>(numbered->BookmarkSize()));
        if (numbered->GetBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size())) != 0) return;
        auto restored = aIndex.CreateIndexPath();
        if (restored->SetToBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size())) != 0) return;
        restored->ChangeCounter += 1;
        aIndex.ValidateIndexPath(*restored);
        aIndex.PrevKey(*restored);
        restored->ChangeCounter ^= uint64_t(1) << 40;
        restored->KeyValid = restored->KeyValid && position != 1;
        aIndex.NextKey(*restored);
      });
    }
  }
}

void ExerciseFile(TnxBaseFile& aFile) {
  TnxBlockAccess access(aFile, nullptr, "", 0);
  uint32_t headerBlock = 0xFFFFFFFF;
  FuzzStep([&] {
    std::unique_ptr<TnxBaseFileHeaderAccess> view = HeaderAccess(access);
    const uint16_t offset = view->RegisterHeaderSection("Indices", 4);
    std::memcpy(&headerBlock, view->Header() + offset, 4);
  });
  for (size_t n = 0; n < Kinds().size(); ++n) {
    FuzzStep([&] {
      TnxIndexSetup setup;
      setup.IndexNumber = static_cast<int32_t>(n);
      setup.IndexName = "Index" + std::to_string(n);
      setup.Dups = Kinds()[n].dups;
      setup.File = &access;
      setup.HeaderBlock = headerBlock;
      TnxStaticKeyBstarTreeIndexEngine index(setup, TnxBaseKeyEngine::CreateFor(Kinds()[n].key));
      Exercise(index, n);
    });
  }
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  aSeeds->push_back(MakeSeed(200, {}));
  aSeeds->push_back(MakeSeed(60, {}, true));  // enciphered, sealed with the target's password
  aSeeds->push_back(MakeSeed(30, {.leafFill = 4, .internalFill = 2,
                                  .leafWindowStart = [](uint32_t n) { return uint16_t(n * 7 % 30); }}));
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const testsupport::FuzzScratchFile scratch("nx-index-fuzz");
  // One cache for every input: each file leaves it with all its blocks when removed.
  static TnxBufferManager manager;
  testsupport::ExerciseTableInput(scratch, aData, aSize, manager, ExerciseFile);
  return 0;
}
