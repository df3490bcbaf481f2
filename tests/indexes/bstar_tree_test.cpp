// Reading B*-tree indexes: traversal in both directions over multi-level trees, searches with
// every action, bookmarks, re-anchoring of remembered paths and damaged trees.
#include <gtest/gtest.h>

#include <set>

#include "key_support.h"
#include "tree_support.h"

namespace {

using namespace treetest;
using namespace nx::structure;
using keytest::FieldDef;
using keytest::Layout;
using keytest::Record;
using nx::structure::idAll;
using nx::structure::idNone;
using testkit::IndexEntry;

// The block fills the high 32 bits and the slot the low 32, so comparing two references as plain
// unsigned numbers orders them by block first and slot second. Ref(3, 7) is 0x0000000300000007 and
// sorts before Ref(5, 2).
uint64_t Ref(uint32_t aBlock, uint32_t aSlot) { return (uint64_t(aBlock) << 32) | aSlot; }

// ------------------------------------------------------------------------------------------
// Traversal

struct TreeCase {
  // Free text for the trace message. It holds spaces and commas, which GoogleTest does not accept
  // in a test name, so the suite names its cases by index instead.
  const char* name;
  testkit::TreeShape shape;
};

class Traversal : public ScratchFolder, public ::testing::WithParamInterface<TreeCase> {};

// Writes three indexes with different key kinds into one table, opens the saved file and compares
// each walk with the sorted entries the index was built from. The backward walk is reversed first,
// so one expected list serves both directions. It runs once for each tree shape.
TEST_P(Traversal, EveryKeyKindInSortedOrderBothWays) {
  const TreeCase& c = GetParam();

  // Composite with null flags: Int32 ascending (nulls first), ShortString(10) descending,
  // ignore case, nulls last; duplicates of every kind.
  Layout composite(std::vector<FieldDef>{{nxtInt32}, {nxtShortString, 10}});
  // The setup starts as a copy of the table's fields; the changes below affect how the key sorts
  // and leave the record layout as it is.
  std::vector<TnxKeyFieldSetup> ck = composite.fields;
  ck[1].Ascend = false;
  ck[1].IsTextKeyField = true;
  ck[1].IgnoreCase = true;
  ck[1].NullBehaviour = nbBottom;
  auto compositeKey = TnxBaseKeyEngine::CreateFor(composite.Key("TnxCompKeyDescriptor", ck));
  const char* words[] = {"alpha", "Beta", "gamma", "ALPHA", "delta"};
  std::vector<IndexEntry> compositeEntries;
  // The periods are chosen to mix the cases: field 0 stays null at each 50th record, field 1 at
  // each 23rd, and both at 0 and 1150. The numbers run from -5 to 31, and "alpha" and "ALPHA" are
  // equal when case is ignored. The references all differ, so entries with equal keys can still be
  // told apart.
  for (uint32_t i = 0; i < 1500; ++i) {
    Record r(composite);
    if (i % 50 != 0) r.Set<int32_t>(0, static_cast<int32_t>(i % 37) - 5);
    if (i % 23 != 0) r.SetShort(1, words[i % 5]);
    compositeEntries.push_back({keytest::BuildKey(*compositeKey, r), Ref(i / 7 + 1, i % 7 + 1)});
  }
  SortEntries(*compositeKey, compositeEntries);

  // Reference keys, including slots that would be negative as 32-bit numbers.
  auto refKey = TnxBaseKeyEngine::CreateFor(composite.Key("TnxRefKeyDescriptor", {}));
  std::vector<IndexEntry> refEntries;
  for (uint32_t i = 0; i < 3000; ++i) {
    // Blocks count down from 3000 to 1, so the entries arrive in reverse order and the sort below
    // has real work to do. Each third slot lies between 0xFFFFFFF0 and 0xFFFFFFF6, which a signed
    // comparison would place before the small ones.
    const uint64_t ref = Ref(3000 - i, i % 3 == 0 ? 0xFFFFFFF0u + i % 7 : i);
    std::vector<uint8_t> key(8);
    // A reference key is made from the reference alone, so there is no record to pass.
    refKey->BuildKey(nullptr, key.data(), ref, true);
    refEntries.push_back({key, ref});
  }
  SortEntries(*refKey, refEntries);

  // No-null composite: Int16 descending + WideString(6) ascending, unique.
  Layout noNull(std::vector<FieldDef>{{nxtInt16}, {nxtWideString, 6}});
  std::vector<TnxKeyFieldSetup> nk = noNull.fields;
  nk[0].Ascend = false;
  auto noNullKey = TnxBaseKeyEngine::CreateFor(noNull.Key("TnxNoNullCompKeyDescriptor", nk));
  std::vector<IndexEntry> noNullEntries;
  // Ten neighbouring records share one Int16 value, from -50 to 49, and differ in the digit their
  // string repeats. That keeps the composite key unique, as this index is written without
  // duplicates. Record 23 gets -48 and "3333", for example.
  for (uint32_t i = 0; i < 1000; ++i) {
    Record r(noNull);
    r.Set<int16_t>(0, static_cast<int16_t>(i / 10) - 50).SetWide(1, std::u16string(i % 5 + 1, u'0' + char16_t(i % 10)));
    noNullEntries.push_back({keytest::BuildKey(*noNullKey, r), Ref(i + 1, 1)});
  }
  SortEntries(*noNullKey, noNullEntries);

  // All three indexes go into the same table, so the loop below opens each by its number through
  // one header block.
  testkit::TableWriter table;
  testkit::IndexWriter writer(table, 2);
  writer.Build({.number = 0, .keyLength = 8, .keysAreRefs = true, .dups = false, .owner = 0}, refEntries, c.shape);
  // Taken before the other indexes are built, so the count covers the reference index alone.
  const size_t refLeaves = writer.Leaves().size();
  writer.Build({.number = 1, .keyLength = compositeKey->KeyLength(), .keysAreRefs = false, .dups = true, .owner = 0},
               compositeEntries, c.shape);
  writer.Build({.number = 2, .keyLength = noNullKey->KeyLength(), .keysAreRefs = false, .dups = false, .owner = 0},
               noNullEntries, c.shape);
  OpenedFile file(Save(table));

  // Takes over the key engines but only points at the entry lists. After this initialiser refKey,
  // compositeKey and noNullKey are null, so sorting, key building and the KeyLength calls for the
  // writer have to come before it.
  struct Index {
    std::unique_ptr<TnxBaseKeyEngine> key;
    std::vector<IndexEntry>* entries;
    nx::structure::TnxIndexDups dups;
  } indexes[] = {{std::move(refKey), &refEntries, idNone},
                 {std::move(compositeKey), &compositeEntries, idAll},
                 {std::move(noNullKey), &noNullEntries, idNone}};
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(testing::Message() << c.name << ", index " << n);
    // Read before the engine is moved into the index on the next statement; afterwards this slot
    // is null.
    const size_t keyLength = indexes[n].key->KeyLength();
    TnxStaticKeyBstarTreeIndexEngine index(SetupFor(file.Access(), writer.HeaderBlock(), n, indexes[n].dups),
                                           std::move(indexes[n].key));
    const std::vector<Visit> expected = Expected(*indexes[n].entries, keyLength);
    EXPECT_EQ(WalkForward(index), expected);
    std::vector<Visit> backward = WalkBackward(index);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    uint32_t count = 0;
    index.GetKeyCount(count);
    EXPECT_EQ(count, expected.size());
  }
  // Only shapes that limit the keys per leaf are sure to spread the references widely: 3000
  // entries at 9 per leaf need at least 334 leaves. This guards against a multi-level case that
  // quietly shrinks to a few nodes.
  if (c.shape.leafFill) {
    EXPECT_GT(refLeaves, 10u);
  }
}

// The window functions receive a leaf's number and return the slot its keys start at. In the
// second shape the starts cycle through 0, 5, 10 and 15; in the third the odd leaves start at slot
// 100. A reader that assumed slot 0 would fail on both.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Traversal,
    ::testing::Values(TreeCase{"full nodes, two levels", {}},
                      TreeCase{"small nodes, five levels, moved windows",
                               {.leafFill = 9, .internalFill = 3,
                                .leafWindowStart = [](uint32_t n) { return uint16_t(n * 5 % 20); }}},
                      TreeCase{"windows in the middle of leaves",
                               {.leafFill = 50, .internalFill = 2,
                                .leafWindowStart = [](uint32_t n) { return uint16_t(n % 2 ? 100 : 0); }}}),
    [](const auto& info) { return "Shape" + std::to_string(info.index); });

TEST_F(ScratchFolder, ReferenceKeysVisitLowerBlocksFirst) {
  testkit::TableWriter table;
  testkit::IndexWriter writer(table, 0);
  // A window at slots 100 .. 101: the first key read is slot 100.
  writer.Build({.number = 0, .keyLength = 8, .keysAreRefs = true},
               {{{}, Ref(3, 7)}, {{}, Ref(5, 2)}},
               {.leafWindowStart = [](uint32_t) { return uint16_t(100); }});
  OpenedFile file(Save(table));
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  TnxStaticKeyBstarTreeIndexEngine index(SetupFor(file.Access(), writer.HeaderBlock(), 0, idAll),
                                         TnxBaseKeyEngine::CreateFor(layout.Key("TnxRefKeyDescriptor", {})));
  // The setup asks for idAll, yet the engine reports no duplicates, so the kind of key overrides
  // the requested setting.
  EXPECT_FALSE(index.Dups());  // a reference key is unique by itself
  auto path = index.CreateIndexPath();
  ASSERT_TRUE(index.NextKey(*path));
  EXPECT_EQ(path->RefNr, Ref(3, 7));
  EXPECT_EQ(path->Slot, 100);
  ASSERT_TRUE(index.NextKey(*path));
  EXPECT_EQ(path->RefNr, Ref(5, 2));
  EXPECT_FALSE(index.NextKey(*path));
  // Running off the end is reported by the path's state and not by an exception; RecNoGet below
  // returns the same code.
  EXPECT_EQ(path->CheckCurrentState(), 8706u);
  uint32_t recNo = 0;
  EXPECT_EQ(index.RecNoGet(*path, recNo), 8706u);  // at the end: no current key
}

// ------------------------------------------------------------------------------------------
// Searching

class FindKeyTest : public ScratchFolder {
protected:
  // Must stay declared before keys, whose initialiser reads it: members are initialised in the
  // order of their declaration.
  Layout layout{std::vector<FieldDef>{{nxtInt32}}};
  std::unique_ptr<OpenedFile> file;
  std::unique_ptr<TnxStaticKeyBstarTreeIndexEngine> index;
  std::unique_ptr<TnxBaseKeyEngine> keys = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  // Numbers the saved files, so a test that calls Write twice gets T1.nx1 and then T2.nx1 instead
  // of writing over a file that is still open.
  int files_ = 0;

  std::vector<uint8_t> KeyOf(int32_t aValue) {
    Record r(layout);
    r.Set<int32_t>(0, aValue);
    return keytest::BuildKey(*keys, r);
  }
  // Values with references 1, 2, ...; two keys per leaf so that runs cross leaves.
  void Write(const std::vector<int32_t>& aValues, nx::structure::TnxIndexDups aDups) {
    // The values are not sorted here, so callers pass them in key order. The reference is the
    // position plus one: for {10, 20, 20, 20, 30} the 20s have references 2, 3 and 4, and 30 has
    // 5.
    std::vector<IndexEntry> entries;
    for (size_t i = 0; i < aValues.size(); ++i) entries.push_back({KeyOf(aValues[i]), i + 1});
    testkit::TableWriter table;
    testkit::IndexWriter writer(table, 0);
    writer.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = aDups != idNone}, entries,
                 {.leafFill = 2, .internalFill = 1});
    file = std::make_unique<OpenedFile>(Save(table, "T" + std::to_string(++files_) + ".nx1"));
    // The index takes ownership of its key engine, so it gets one of its own; the fixture's keys
    // stays usable for building search keys after any number of Write calls.
    index = std::make_unique<TnxStaticKeyBstarTreeIndexEngine>(
        SetupFor(file->Access(), writer.HeaderBlock(), 0, aDups),
        TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)));
  }
};

// Checks the two kinds of result. An equality action answers false on a missing value and leaves
// the path on a crack, while a greater or smaller action answers true even when it runs out of
// keys and stops at an end. With two keys per leaf the three 20s cannot fit in one leaf, so
// finding the first or last of them means crossing a leaf boundary.
TEST_F(FindKeyTest, EveryActionOnARunOfDuplicates) {
  Write({10, 20, 20, 20, 30}, idAll);
  // Expected: the answer and where the path stands: a reference on a key, 'B'/'E' for the
  // ends, 'C' for a crack; 'R' for any reference of the run 2 .. 4.
  struct Case {
    int32_t value;
    TnxSearchKeyAction action;
    bool answer;
    char where;
    // Compared only for 'K'; the other outcomes leave it at 0.
    uint64_t ref;
  } cases[] = {
      {20, skaEqualFirst, true, 'K', 2},       {20, skaGreaterEqual, true, 'K', 2},
      {20, skaGreater, true, 'K', 5},          {20, skaEqualLast, true, 'K', 4},
      {20, skaSmallerEqual, true, 'K', 4},     {20, skaSmaller, true, 'K', 1},
      {20, skaAnyEqual, true, 'R', 0},         {20, skaAnyGreaterEqual, true, 'R', 0},
      {20, skaAnyGreater, true, 'K', 5},       {20, skaAnySmallerEqual, true, 'R', 0},
      {20, skaAnySmaller, true, 'K', 1},       {25, skaEqualFirst, false, 'C', 0},
      {25, skaEqualLast, false, 'C', 0},       {25, skaAnyEqual, false, 'C', 0},
      {25, skaGreaterEqual, true, 'K', 5},     {25, skaGreater, true, 'K', 5},
      {25, skaAnyGreater, true, 'K', 5},       {25, skaSmallerEqual, true, 'K', 4},
      {25, skaSmaller, true, 'K', 4},          {25, skaAnySmallerEqual, true, 'K', 4},
      {30, skaGreater, true, 'E', 0},          {40, skaGreaterEqual, true, 'E', 0},
      {40, skaSmaller, true, 'K', 5},          {10, skaSmaller, true, 'B', 0},
      {5, skaSmallerEqual, true, 'B', 0},      {5, skaGreater, true, 'K', 1},
      {10, skaEqualLast, true, 'K', 1},        {30, skaEqualFirst, true, 'K', 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " action " << int(c.action));
    // A new path for each case, so no search can profit from where the one before it stopped.
    auto path = index->CreateIndexPath();
    const std::vector<uint8_t> key = KeyOf(c.value);
    EXPECT_EQ(index->FindKey(key.data(), 0, 0, 0, *path, c.action), c.answer);
    switch (c.where) {
      case 'K':
        ASSERT_TRUE(path->IsOnKey());
        EXPECT_EQ(path->RefNr, c.ref);
        break;
      case 'R':
        ASSERT_TRUE(path->IsOnKey());
        // The skaAny actions may stop on whichever entry of the run they meet first, so the test
        // accepts the range and does not pin the one the tree's shape happens to give.
        EXPECT_GE(path->RefNr, 2u);
        EXPECT_LE(path->RefNr, 4u);
        break;
      case 'B': EXPECT_TRUE(path->IsBof()); break;
      case 'E': EXPECT_TRUE(path->IsEof()); break;
      case 'C': EXPECT_TRUE(path->IsOnCrack()); break;
    }
  }
  // A search for one entry of the run by key and reference.
  auto path = index->CreateIndexPath();
  const std::vector<uint8_t> key = KeyOf(20);
  // A reference other than 0 makes the search compare key and reference together. Greater than
  // (20, 3) is therefore (20, 4), still inside the run, where the same action without a reference
  // goes on to 30 with reference 5.
  ASSERT_TRUE(index->FindKey(key.data(), 0, 0, 3, *path, skaEqualFirst));
  EXPECT_EQ(path->RefNr, 3u);
  ASSERT_TRUE(index->FindKey(key.data(), 0, 0, 3, *path, skaGreater));
  EXPECT_EQ(path->RefNr, 4u);
  // The crack moves on to the right key.
  const std::vector<uint8_t> missing = KeyOf(25);
  // 25 falls between the last 20 and 30. The failed search remembers that gap, so NextKey goes to
  // 30 and does not start from the beginning.
  ASSERT_FALSE(index->FindKey(missing.data(), 0, 0, 0, *path, skaEqualFirst));
  ASSERT_TRUE(index->NextKey(*path));
  EXPECT_EQ(path->RefNr, 5u);
}

// The first part searches a unique index for 7, which has reference 4, so the greater actions give
// 5. The second part writes an empty index and checks that each search action and both walking
// directions end in a defined position.
TEST_F(FindKeyTest, UniqueIndexAndEmptyIndex) {
  Write({1, 3, 5, 7, 9, 11}, idNone);
  auto path = index->CreateIndexPath();
  const std::vector<uint8_t> seven = KeyOf(7);
  ASSERT_TRUE(index->FindKey(seven.data(), 0, 0, 0, *path, skaGreater));
  EXPECT_EQ(path->RefNr, 5u);
  ASSERT_TRUE(index->FindKey(seven.data(), 0, 0, 0, *path, skaAnyGreater));
  EXPECT_EQ(path->RefNr, 5u);
  ASSERT_TRUE(index->FindKey(seven.data(), 0, 0, 0, *path, skaEqualLast));
  EXPECT_EQ(path->RefNr, 4u);

  // Replaces the fixture's file and index. The path above belongs to the index that is now gone,
  // so a new one is needed.
  Write({}, idAll);
  auto empty = index->CreateIndexPath();
  EXPECT_FALSE(index->FindKey(seven.data(), 0, 0, 0, *empty, skaEqualFirst));
  EXPECT_EQ(empty->Position, ippUnknown);  // left as it was
  EXPECT_TRUE(index->FindKey(seven.data(), 0, 0, 0, *empty, skaGreater));
  EXPECT_TRUE(empty->IsEof());
  EXPECT_TRUE(index->FindKey(seven.data(), 0, 0, 0, *empty, skaSmallerEqual));
  EXPECT_TRUE(empty->IsBof());
  // Every action: the equality actions find nothing and leave the path alone; the greater
  // actions end at the end, the smaller ones at the beginning.
  for (int action = skaEqualFirst; action <= skaAnySmaller; ++action) {
    SCOPED_TRACE(testing::Message() << "action " << action);
    const auto a = static_cast<TnxSearchKeyAction>(action);
    const bool equality = a == skaEqualFirst || a == skaEqualLast || a == skaAnyEqual;
    const bool greater = a == skaGreaterEqual || a == skaGreater || a == skaAnyGreaterEqual || a == skaAnyGreater;
    auto p = index->CreateIndexPath();
    p->SetToEof();
    p->SetToBof();
    // The path stands at the beginning before the search. An equality action and a smaller action
    // both leave it there, so only the returned answer tells those two apart.
    EXPECT_EQ(index->FindKey(seven.data(), 0, 0, 0, *p, a), !equality);
    EXPECT_EQ(p->Position, equality ? ippBof : (greater ? ippEof : ippBof));
    if (equality) {
      // Repeated from the other end: still standing at the end afterwards shows that the equality
      // action left the path alone and did not set it to the beginning.
      p->SetToEof();
      EXPECT_FALSE(index->FindKey(seven.data(), 0, 0, 0, *p, a));
      EXPECT_TRUE(p->IsEof());
    }
  }
  auto walker = index->CreateIndexPath();
  EXPECT_FALSE(index->NextKey(*walker));
  EXPECT_TRUE(walker->IsEof());
  EXPECT_FALSE(index->PrevKey(*walker));
  EXPECT_TRUE(walker->IsBof());
}

// A path may know its record's reference but have no key or place in the tree. With a record
// reader the index can read the record, build its key and search for it; without one NextKey
// begins again at the first key.
TEST_F(FindKeyTest, PathWithoutKeyIsRebuiltFromItsRecord) {
  Write({10, 20, 30, 40, 50}, idNone);
  // Makes a new path for each step, because a successful move gives the path a real position and
  // the rebuild would no longer be exercised.
  auto lost = [&] {
    auto path = index->CreateIndexPath();
    path->Position = ippOnKey;  // a position known only by its record
    path->RefNr = 3;
    return path;
  };
  auto path = lost();
  ASSERT_TRUE(index->NextKey(*path));  // no record reader: the path starts over
  EXPECT_EQ(path->RefNr, 1u);

  // Stands in for the table: reference 3 yields a record with the value 30, as written above. The
  // rebuilt key is found in the tree, so the next key has reference 4 and the previous one 2.
  index->SetRecordReader([&](TnxRefNr aRefNr, std::vector<uint8_t>& aRecord) {
    Record r(layout);
    r.Set<int32_t>(0, static_cast<int32_t>(aRefNr) * 10);
    aRecord.assign(r.data(), r.data() + layout.recordLength);
    return true;
  });
  path = lost();
  ASSERT_TRUE(index->NextKey(*path));
  EXPECT_EQ(path->RefNr, 4u);
  path = lost();
  ASSERT_TRUE(index->PrevKey(*path));
  EXPECT_EQ(path->RefNr, 2u);
}

// With a partial length "Ab" matches as a prefix, so the run covers "Ab", "Abc" and "Abd"
// (references 3 to 5) and the next greater key is "B". Without it "Ab" matches only itself and
// "Abc" is already greater.
TEST_F(ScratchFolder, PartialTextSearchAndNulls) {
  Layout layout(std::vector<FieldDef>{{nxtShortString, 8}});
  auto keys = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  std::vector<IndexEntry> entries;
  // Listed in key order, nulls first, since nothing sorts the entries before they are written. A
  // null pointer leaves the field unset.
  const char* values[] = {nullptr, nullptr, "Ab", "Abc", "Abd", "B"};
  for (uint64_t i = 0; i < 6; ++i) {
    Record r(layout);
    if (values[i]) r.SetShort(0, values[i]);
    entries.push_back({keytest::BuildKey(*keys, r), i + 1});
  }
  testkit::TableWriter table;
  testkit::IndexWriter writer(table, 0);
  writer.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = true}, entries, {.leafFill = 2, .internalFill = 2});
  OpenedFile file(Save(table));
  TnxStaticKeyBstarTreeIndexEngine index(SetupFor(file.Access(), writer.HeaderBlock(), 0, idNull),
                                         TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)));
  Record r(layout);
  r.SetShort(0, "Ab");
  const std::vector<uint8_t> ab = keytest::BuildKey(*keys, r);
  auto path = index.CreateIndexPath();
  ASSERT_TRUE(index.FindKey(ab.data(), 0, nxPartialLenFirst, 0, *path, skaEqualFirst));
  EXPECT_EQ(path->RefNr, 3u);
  ASSERT_TRUE(index.FindKey(ab.data(), 0, nxPartialLenFirst, 0, *path, skaEqualLast));
  EXPECT_EQ(path->RefNr, 5u);
  ASSERT_TRUE(index.FindKey(ab.data(), 0, nxPartialLenFirst, 0, *path, skaGreater));
  EXPECT_EQ(path->RefNr, 6u);
  ASSERT_TRUE(index.FindKey(ab.data(), 0, 0, 0, *path, skaGreater));  // whole key: "Abc" follows
  EXPECT_EQ(path->RefNr, 4u);

  // A record with no field set gives the null key. Nulls can be searched for like other values:
  // the last of the two has reference 2.
  const std::vector<uint8_t> null = keytest::BuildKey(*keys, Record(layout));
  ASSERT_TRUE(index.FindKey(null.data(), 0, 0, 0, *path, skaEqualLast));
  EXPECT_EQ(path->RefNr, 2u);
  ASSERT_TRUE(index.FindKey(null.data(), 0, 0, 2, *path, skaEqualFirst));  // the null key with reference 2
  EXPECT_EQ(path->RefNr, 2u);
}

// ------------------------------------------------------------------------------------------
// Bookmarks

TEST_F(ScratchFolder, BookmarksBelongToTheirIndex) {
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  auto keys = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  std::vector<IndexEntry> byValue, byRef;
  // Value and reference fall together: 100 gets slot 20 and 81 gets slot 1. After sorting, the
  // value in slot s is 80 + s, so the fifth key is 85 in slot 5. The reference index needs no key
  // bytes, as its references are the keys.
  for (int32_t i = 0; i < 20; ++i) {
    Record r(layout);
    r.Set<int32_t>(0, 100 - i);
    byValue.push_back({keytest::BuildKey(*keys, r), Ref(1, 20 - i)});
    byRef.push_back({{}, Ref(1, i + 1)});
  }
  SortEntries(*keys, byValue);
  testkit::TableWriter table;
  testkit::IndexWriter writer(table, 0);
  writer.Build({.number = 0, .keyLength = 8, .keysAreRefs = true}, byRef, {.leafFill = 3, .internalFill = 2});
  writer.Build({.number = 1, .keyLength = keys->KeyLength()}, byValue, {.leafFill = 3, .internalFill = 2});
  OpenedFile file(Save(table));
  TnxStaticKeyBstarTreeIndexEngine refIndex(SetupFor(file.Access(), writer.HeaderBlock(), 0, idNone),
                                            TnxBaseKeyEngine::CreateFor(layout.Key("TnxRefKeyDescriptor", {})));
  TnxStaticKeyBstarTreeIndexEngine valueIndex(SetupFor(file.Access(), writer.HeaderBlock(), 1, idNone),
                                              std::move(keys));

  auto path = valueIndex.CreateIndexPath();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(valueIndex.NextKey(*path));
  const uint64_t fifth = path->RefNr;
  std::vector<uint8_t> bookmark(static_cast<size_t>(path->BookmarkSize()));
  // A buffer one byte too small is refused with an error code.
  EXPECT_EQ(path->GetBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size()) - 1), 9986u);
  ASSERT_EQ(path->GetBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size())), 0u);
  // A fixed part of 24 bytes is followed by the key, here 5 bytes. The check value fills the first
  // four bytes and covers all that follow, so a change to any later byte needs a new check value
  // to be accepted.
  EXPECT_EQ(bookmark.size(), 24u + 5u);
  EXPECT_EQ(bookmark[4], 1);           // index number
  EXPECT_EQ(bookmark[8], ippOnKey);    // position
  EXPECT_EQ(bookmark[20], 5);          // key length

  auto other = refIndex.CreateIndexPath();
  // The bookmark itself is intact but was made by index 1. The refusal must leave the path of
  // index 0 untouched, which the position below confirms.
  EXPECT_EQ(other->SetToBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size())), 10021u);
  EXPECT_EQ(other->Position, ippUnknown);

  auto again = valueIndex.CreateIndexPath();
  std::vector<uint8_t> damaged = bookmark;
  damaged[13] ^= 1;  // a reference bit: the check value no longer matches
  EXPECT_EQ(again->SetToBookmark(damaged.data(), static_cast<int32_t>(damaged.size())), 10021u);
  EXPECT_EQ(again->SetToBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size()) - 1), 10021u);
  // Another index number alone, with a valid check value, is refused too.
  std::vector<uint8_t> renumbered = bookmark;
  renumbered[4] = 0;
  // Computed again after the edit, so the refusal can only come from the index number and not from
  // a check value that fails to match.
  const uint32_t check = nxBookmarkCheckValue(renumbered.data() + 4, renumbered.size() - 4);
  std::memcpy(renumbered.data(), &check, 4);
  EXPECT_EQ(again->SetToBookmark(renumbered.data(), static_cast<int32_t>(renumbered.size())), 10021u);
  ASSERT_EQ(again->SetToBookmark(bookmark.data(), static_cast<int32_t>(bookmark.size())), 0u);
  EXPECT_EQ(again->RefNr, fifth);
  // Moving both paths on shows that the restored one has a working position in the tree and not
  // just the right reference.
  ASSERT_TRUE(valueIndex.NextKey(*again));
  ASSERT_TRUE(valueIndex.NextKey(*path));
  EXPECT_EQ(again->RefNr, path->RefNr);

  std::vector<uint8_t> atEnd(bookmark.size());
  again->SetToEof();
  ASSERT_EQ(again->GetBookmark(atEnd.data(), static_cast<int32_t>(atEnd.size())), 0u);
  // A position on a key compares as lower than the end. The end has no key, so it yields no field
  // values, while the bookmark on the fifth key gives back 85.
  EXPECT_EQ(path->CompareBookmarks(bookmark.data(), atEnd.data()), -1);
  EXPECT_TRUE(path->BookmarkAsVariant(atEnd.data()).empty());
  ASSERT_EQ(path->BookmarkAsVariant(bookmark.data()).size(), 1u);
  EXPECT_EQ(path->BookmarkAsVariant(bookmark.data())[0].AsInteger(), 85);
}

// ------------------------------------------------------------------------------------------
// Re-anchoring

class Reanchor : public ScratchFolder, public ::testing::WithParamInterface<bool> {};

// A path stands on key 55 of 0 .. 99; the tree is then written again without 55, either as a
// change of the same leaves (same creation stamp, counter grown) or as new leaves.
TEST_P(Reanchor, PathOnADeletedKeyMovesToItsNeighbours) {
  const bool sameLeaves = GetParam();
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  auto keys = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  // Value i always keeps reference slot i + 1, whichever value is skipped, so both versions of the
  // tree agree on the entries they share. Passing -1 skips nothing.
  auto entriesWithout = [&](int32_t aSkip) {
    std::vector<IndexEntry> entries;
    for (int32_t i = 0; i < 100; ++i) {
      if (i == aSkip) continue;
      Record r(layout);
      r.Set<int32_t>(0, i);
      entries.push_back({keytest::BuildKey(*keys, r), Ref(1, static_cast<uint32_t>(i + 1))});
    }
    return entries;
  };
  const std::string path1 = folder_ + "/A.nx1", path2 = folder_ + "/B.nx1";
  {
    testkit::TableWriter table;
    testkit::IndexWriter writer(table, 0);
    writer.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = true}, entriesWithout(-1),
                 {.leafFill = 10, .internalFill = 3, .leafWindowStart = [](uint32_t) { return uint16_t(3); }});
    table.Save(path1);
    testkit::TableWriter changed;
    testkit::IndexWriter writer2(changed, 0);
    testkit::TreeShape shape{.leafFill = 10, .internalFill = 3, .leafWindowStart = [](uint32_t) { return uint16_t(3); }};
    // These are the two signs of a change the index has to notice: the same leaf with a grown
    // counter, or a leaf with another creation stamp.
    if (sameLeaves) shape.changes = 1; else shape.lsnLow = 0x4321;
    writer2.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = true}, entriesWithout(55), shape);
    changed.Save(path2);
  }
  // Declared outside the block so that it outlives the first file and its index; it starts without
  // an engine.
  TnxBaseIndexPath remembered(nullptr);
  {
    OpenedFile file(path1);
    TnxStaticKeyBstarTreeIndexEngine index(SetupFor(file.Access(), HeaderBlockFromSection(file.Access()), 0, idAll),
                                           TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)));
    auto path = index.CreateIndexPath();
    // Takes 56 steps because the values start at 0, so the path ends on 55, whose slot is 56.
    for (int i = 0; i <= 55; ++i) ASSERT_TRUE(index.NextKey(*path));
    EXPECT_EQ(path->RefNr, Ref(1, 56));
    // Unchanged: the path stays where it is.
    index.ValidateIndexPath(*path);
    EXPECT_TRUE(path->IsOnKey());
    remembered = *path;
  }
  OpenedFile file(path2);
  TnxStaticKeyBstarTreeIndexEngine index(SetupFor(file.Access(), HeaderBlockFromSection(file.Access()), 0, idAll),
                                         TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)));
  auto path = index.CreateIndexPath();
  const std::vector<uint8_t> key = remembered.Key;
  *path = remembered;
  // The remembered path comes from an index that no longer exists, so it has to be tied to the new
  // one before it is used.
  path->bipIndexEngine = &index;
  index.ValidateIndexPath(*path);
  EXPECT_TRUE(path->IsDeleted());
  // The path now stands in the gap before 56 and keeps the deleted key. That is why NextKey gives
  // slot 57 (value 56) and PrevKey from there gives slot 55 (value 54), with nothing skipped or
  // repeated.
  EXPECT_EQ(path->Position, ippOnCrackBefore);
  EXPECT_EQ(path->Key, key);
  EXPECT_EQ(path->CheckCurrentState(), 8708u);
  ASSERT_TRUE(index.NextKey(*path));
  EXPECT_EQ(path->RefNr, Ref(1, 57));
  ASSERT_TRUE(index.PrevKey(*path));
  EXPECT_EQ(path->RefNr, Ref(1, 55));
}

INSTANTIATE_TEST_SUITE_P(Changes, Reanchor, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SameLeaves" : "NewLeaves"; });

// ------------------------------------------------------------------------------------------
// Damaged indexes

TEST_F(ScratchFolder, DamagedHeadersAndNodesRaiseTheirErrors) {
  Layout layout(std::vector<FieldDef>{{nxtInt32}});
  // Each index takes ownership of its key engine, so each one opened below needs a new engine;
  // keys serves only to build the entries.
  auto makeKeys = [&] { return TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)); };
  auto keys = makeKeys();
  std::vector<IndexEntry> entries;
  for (int32_t i = 0; i < 30; ++i) {
    Record r(layout);
    r.Set<int32_t>(0, i);
    entries.push_back({keytest::BuildKey(*keys, r), Ref(1, static_cast<uint32_t>(i + 1))});
  }
  // Turns a raised library error into its code, and gives 0 when nothing is raised. Exceptions of
  // other types pass through and fail the test.
  auto codeOf = [](auto&& aAction) -> uint32_t {
    try {
      aAction();
    } catch (const nx::errors::EnxBaseException& e) {
      return e.ErrorCode();
    }
    return 0;
  };

  struct Damage {
    const char* name;
    std::function<void(testkit::TableWriter&, testkit::IndexWriter&)> apply;
    // Not 0 when the damage already shows in the constructor, such as a stored key length of 9
    // where the engine's keys have 5 bytes. The walk is then skipped, as there is no index to
    // walk.
    uint32_t openCode;  // when opening the index
    uint32_t readCode;  // when walking it
  } damages[] = {
      {"key length differs", [](auto& t, auto& w) { t.Put16(w.HeaderBlock(), 40, 9); }, 8961, 0},
      {"no header block", [](auto& t, auto&) {
         auto section = t.Section("Indices");
         std::fill(section.begin(), section.end(), uint8_t(0xFF));
       }, 8961, 0},
      {"leaf signature", [](auto& t, auto& w) { t.Put32(w.Leaves()[1], 0, 0x58585858u); }, 0, 15424},
      {"leaf link beyond the file", [](auto& t, auto& w) { t.Put32(w.Leaves()[0], 28, 5000); }, 0, 15409},
      {"window beyond the block", [](auto& t, auto& w) { t.Put16(w.Leaves()[2], 32, 600); }, 0, 8965},
      {"leaf linked to itself", [](auto& t, auto& w) {
         t.Put32(w.Leaves()[1], 28, w.Leaves()[1]);
         // With no keys in it this leaf gives a walk nothing to compare, so the order of the keys
         // cannot reveal the loop; the reader has to notice the link itself.
         t.Put16(w.Leaves()[1], 34, 0);  // an empty leaf that points at itself
       }, 0, 8965},
      {"last leaf linked back to the first", [](auto& t, auto& w) { t.Put32(w.Leaves().back(), 28, w.Leaves()[0]); },
       0, 8965},
      {"leaf whose first key is above its last", [](auto& t, auto& w) { t.Put32(w.Leaves()[2], 40 + 1, 1000); },
       0, 8965},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    testkit::TableWriter table;
    testkit::IndexWriter writer(table, 0);
    writer.Build({.number = 0, .keyLength = keys->KeyLength()}, entries, {.leafFill = 4, .internalFill = 2});
    // Has to run between Build and Save: it needs the block numbers the writer assigned, and its
    // changes must reach the file. The 30 entries at 4 per leaf need at least 8 leaves, so the
    // leaves with index 0 to 2 that the table names exist.
    d.apply(table, writer);
    OpenedFile file(Save(table, std::string(d.name) + ".nx1"));
    // The header block is looked up in the file and not taken from the writer; otherwise the case
    // that overwrites the "Indices" section would have no effect.
    const TnxIndexSetup setup = SetupFor(file.Access(), HeaderBlockFromSection(file.Access()), 0, idNone);
    if (d.openCode) {
      EXPECT_EQ(codeOf([&] { TnxStaticKeyBstarTreeIndexEngine index(setup, makeKeys()); }), d.openCode);
      continue;
    }
    TnxStaticKeyBstarTreeIndexEngine index(setup, makeKeys());
    auto path = index.CreateIndexPath();
    // The loop ends by the exception. Afterwards the path must stand at the end, so a caller that
    // catches the error does not find it on a key of a damaged leaf.
    EXPECT_EQ(codeOf([&] { while (index.NextKey(*path)) {} }), d.readCode);
    EXPECT_TRUE(path->IsEof());
    TnxRefNr stop = 0;
    // Iterate has to report the same damage as the stepwise walk. The callback always asks to
    // continue, so the pass is not cut short before it reaches the damaged leaf.
    EXPECT_EQ(codeOf([&] { index.Iterate(stop, nullptr, nullptr, [](void*, TnxRefNr, const uint8_t*) {
                return nx::records::rirContinue;
              }); }),
              d.readCode);
  }
}

}  // namespace
