// Sequential access on B*-tree indexes without stepping a path key by key: scans of every key
// (Iterate, IterateBackward), positions by number (RecNoGet, RecNoSet) and counts of key ranges
// (EstimateRecordCount), over trees whose leaves hold moved windows and whose runs of duplicates
// cross leaf boundaries.
#include <gtest/gtest.h>

#include "key_support.h"
#include "tree_support.h"

namespace {

using namespace treetest;
using namespace nx::structure;
using keytest::FieldDef;
using keytest::Layout;
using keytest::Record;
using nx::records::rirContinue;
using nx::records::rirStop;
using nx::records::TnxRecordIteratorResult;
using testkit::IndexEntry;

// Int32 keys value i / 3 for references 1 .. n (runs of three equal keys), duplicates allowed.
class SequentialAccess : public ScratchFolder {
protected:
  Layout layout{std::vector<FieldDef>{{nxtInt32}}};
  // Built from layout, which therefore has to be declared before it. The index gets an engine of
  // its own, and this one makes keys and works out expected results.
  std::unique_ptr<TnxBaseKeyEngine> keys = TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields));
  // The keys written to the current file, in index order; the tests derive what they expect from
  // this list.
  std::vector<IndexEntry> entries;
  std::unique_ptr<OpenedFile> file;
  std::unique_ptr<TnxStaticKeyBstarTreeIndexEngine> index;

  std::vector<uint8_t> KeyOf(int32_t aValue) const {
    Record r(layout);
    r.Set<int32_t>(0, aValue);
    return keytest::BuildKey(*keys, r);
  }
  // Replaces entries, file and index together, so a test can move on to an empty tree with
  // Write(0, {}). Entries are produced in key order and, within equal keys, in reference order:
  // references 1 to 3 have value 0, 4 to 6 have value 1.
  void Write(uint32_t aCount, const testkit::TreeShape& aShape) {
    entries.clear();
    for (uint32_t i = 0; i < aCount; ++i) entries.push_back({KeyOf(static_cast<int32_t>(i / 3)), i + 1});
    testkit::TableWriter table;
    testkit::IndexWriter writer(table, 0);
    writer.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = true}, entries, aShape);
    file = std::make_unique<OpenedFile>(Save(table));
    index = std::make_unique<TnxStaticKeyBstarTreeIndexEngine>(
        SetupFor(file->Access(), writer.HeaderBlock(), 0, idAll),
        TnxBaseKeyEngine::CreateFor(layout.Key("TnxCompKeyDescriptor", layout.fields)));
  }
  // Small leaves with windows at varying slots, four levels.
  void WriteTree(uint32_t aCount = 200) {
    // The window starts run 0, 3, 6, 9, 1 and so on, so a scan cannot assume that a leaf's keys
    // begin at slot 0. A fill of 7 is no multiple of the run length 3, which makes runs straddle
    // leaves.
    Write(aCount, {.leafFill = 7, .internalFill = 2, .leafWindowStart = [](uint32_t n) { return uint16_t(n * 3 % 11); }});
  }
};

struct Scan {
  std::vector<uint64_t> refs;
  std::vector<int32_t> values;
  // 0 never stops a scan, because references start at 1.
  uint64_t stopAt = 0;
};

// Stores the key before deciding, so the reference that stops the scan is itself part of the
// result.
TnxRecordIteratorResult Collect(void* aCookie, TnxRefNr aRefNr, const uint8_t* aKey) {
  auto* scan = static_cast<Scan*>(aCookie);
  scan->refs.push_back(aRefNr);
  int32_t value = 0;
  std::memcpy(&value, aKey + 1, 4);  // after the null flag byte
  scan->values.push_back(value);
  return aRefNr == scan->stopAt ? rirStop : rirContinue;
}

// Every odd reference.
const TnxKeyFilter kOddRefs = [](const uint8_t*, TnxRefNr aRefNr) { return aRefNr % 2 == 1; };

TEST_F(SequentialAccess, IterateVisitsEveryAcceptedKeyInOrderAndStops) {
  WriteTree();
  struct Case {
    const char* name;
    bool backward;
    const TnxKeyFilter* filter;
    uint64_t stopAt;
  } cases[] = {
      {"forward, all", false, nullptr, 0},     {"backward, all", true, nullptr, 0},
      {"forward, odd", false, &kOddRefs, 0},   {"backward, odd", true, &kOddRefs, 0},
      {"forward, stop", false, nullptr, 101},  {"backward, stop", true, &kOddRefs, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> expected;
    for (const IndexEntry& e : entries)
      if (!c.filter || (*c.filter)(e.key.data(), e.ref)) expected.push_back(e.ref);
    if (c.backward) std::reverse(expected.begin(), expected.end());
    // Cut after reversing, because the stop applies in scan direction. The stop reference has to
    // pass the filter, or find would return end() and the + 1 would step beyond it.
    if (c.stopAt) expected.erase(std::find(expected.begin(), expected.end(), c.stopAt) + 1, expected.end());

    Scan scan;
    scan.stopAt = c.stopAt;
    // A non-zero start value shows that the scan really writes 0 when it completes.
    TnxRefNr last = 0xDEAD;
    if (c.backward)
      index->IterateBackward(last, c.filter, &scan, Collect);
    else
      index->Iterate(last, c.filter, &scan, Collect);
    EXPECT_EQ(scan.refs, expected);
    EXPECT_EQ(last, c.stopAt);  // 0 after a completed scan
    // Reference r was written with value (r - 1) / 3, so 57 must carry 18; this ties each key to
    // its reference.
    for (size_t i = 0; i < scan.refs.size(); ++i) EXPECT_EQ(scan.values[i], static_cast<int32_t>((scan.refs[i] - 1) / 3));
  }

  // On an empty tree both directions must return without calling Collect.
  Write(0, {});
  Scan scan;
  TnxRefNr last = 0xDEAD;
  index->Iterate(last, nullptr, &scan, Collect);
  index->IterateBackward(last, nullptr, &scan, Collect);
  EXPECT_TRUE(scan.refs.empty());
  EXPECT_EQ(last, 0u);
}

TEST_F(SequentialAccess, RecordNumbersAndTheirReverseLookupAgree) {
  WriteTree(100);
  // The cast gives both list elements one type; a bare nullptr would leave the loop's list type
  // undeducible.
  for (const TnxKeyFilter* filter : {static_cast<const TnxKeyFilter*>(nullptr), &kOddRefs}) {
    std::vector<uint64_t> order;
    for (const IndexEntry& e : entries)
      if (!filter || (*filter)(e.key.data(), e.ref)) order.push_back(e.ref);
    const uint32_t n = static_cast<uint32_t>(order.size());
    for (bool backward : {false, true}) {
      SCOPED_TRACE(testing::Message() << (filter ? "odd" : "all") << (backward ? ", backward" : ", forward"));
      // One path serves all positions, so RecNoSet has to work from wherever the previous round
      // left it.
      auto path = index->CreateIndexPath();
      for (uint32_t position = 1; position <= n; ++position) {
        ASSERT_EQ(index->RecNoSet(position, backward, filter, *path), 0u) << position;
        ASSERT_TRUE(path->IsOnKey());
        // Backward numbers count from the end: with n = 100, position 1 is order[99].
        EXPECT_EQ(path->RefNr, order[backward ? n - position : position - 1]) << position;
        uint32_t recNo = 0;
        // The number must be asked for with the same direction and filter it was set with, as both
        // change the count.
        EXPECT_EQ(index->RecNoGet(*path, recNo, backward, filter), 0u);
        EXPECT_EQ(recNo, position);
        // The path stands where a walk continues.
        if (position < n) {
          ASSERT_TRUE(backward ? index->PrevKey(*path, filter) : index->NextKey(*path, filter));
          EXPECT_EQ(path->RefNr, order[backward ? n - position - 1 : position]);
        }
      }
      // One past the last number fails and parks the path beyond the end it was counting towards.
      EXPECT_EQ(index->RecNoSet(n + 1, backward, filter, *path), 8706u);
      EXPECT_EQ(path->Position, backward ? ippBof : ippEof);
      // Puts the path back on a key, so that number 0 is refused from a valid position too.
      ASSERT_EQ(index->RecNoSet(1, backward, filter, *path), 0u);
      EXPECT_EQ(index->RecNoSet(0, backward, filter, *path), 8706u);
    }
  }

  // Positions the path cannot report.
  auto path = index->CreateIndexPath();
  // Starts at 99 so that the 0 checked below proves a failing call resets it.
  uint32_t recNo = 99;
  path->SetToBof();
  EXPECT_EQ(index->RecNoGet(*path, recNo), 8705u);
  EXPECT_EQ(recNo, 0u);
  path->SetToEof();
  EXPECT_EQ(index->RecNoGet(*path, recNo), 8706u);
  // Number 4 is reference 4, an even one, so the path stands on a real key that kOddRefs does not
  // accept.
  ASSERT_EQ(index->RecNoSet(4, false, nullptr, *path), 0u);
  ASSERT_EQ(path->RefNr, 4u);
  EXPECT_EQ(index->RecNoGet(*path, recNo, false, &kOddRefs), 8709u);  // a key the filter rejects
  path->SetToCrackBefore();
  EXPECT_EQ(index->RecNoGet(*path, recNo), 8709u);

  Write(0, {});
  auto empty = index->CreateIndexPath();
  // Even number 1 lies past the end of an empty index, and the path must end up at Eof.
  EXPECT_EQ(index->RecNoSet(1, false, nullptr, *empty), 8706u);
  EXPECT_TRUE(empty->IsEof());
}

TEST_F(SequentialAccess, RangeCountsMatchTheKeysBetweenTheEnds) {
  WriteTree(200);  // values 0 .. 65 three keys each, value 66 two
  // Counts by comparing every entry with the ends.
  auto expected = [&](const TnxKeyRangeEnd* aStart, const TnxKeyRangeEnd* aEnd) {
    uint32_t count = 0;
    for (const IndexEntry& e : entries) {
      if (aStart && aStart->Key) {
        // Compares the entry with the end, so a negative result lies before the start. On equality
        // only an exclusive end drops the entry, and it drops the whole run of equal keys.
        const int c = keys->CompareKey(e.key.data(), aStart->Key, aStart->FieldCount, aStart->PartialLen);
        if (c < 0 || (c == 0 && aStart->Exclusive)) continue;
      }
      if (aEnd && aEnd->Key) {
        const int c = keys->CompareKey(e.key.data(), aEnd->Key, aEnd->FieldCount, aEnd->PartialLen);
        if (c > 0 || (c == 0 && aEnd->Exclusive)) continue;
      }
      ++count;
    }
    return count;
  };
  // Exclusive ends remove whole runs: 10 to 12 holds 9 keys, 6 with one end excluded and 3 with
  // both. From 65 to 99 gives 3 + 2 = 5, as the last value has two keys. Reversed ends must give
  // 0, which matters because the count is unsigned and a plain subtraction would wrap.
  struct Case {
    int32_t from;  // INT32_MIN: open
    bool fromExclusive;
    int32_t to;    // INT32_MIN: open
    bool toExclusive;
    uint32_t count;  // worked out by hand
  } cases[] = {
      {INT32_MIN, false, INT32_MIN, false, 200}, {10, false, 12, false, 9}, {10, true, 12, false, 6},
      {10, false, 12, true, 6},                  {10, true, 12, true, 3},   {10, true, 11, true, 0},
      {12, false, 10, false, 0},                 {-5, false, 0, false, 3},  {65, false, 99, false, 5},
      {66, true, INT32_MIN, false, 0},           {INT32_MIN, false, 2, true, 6},
      {7, false, 7, false, 3},                   {70, false, 80, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.fromExclusive ? "(x)" : "") << " .. " << c.to
                                    << (c.toExclusive ? "(x)" : ""));
    // The range ends hold bare pointers into these vectors, so both must live until the count is
    // done. An open end passes a null Key instead, and its built key goes unused.
    const std::vector<uint8_t> fromKey = KeyOf(c.from), toKey = KeyOf(c.to);
    TnxKeyRangeEnd start{.Key = c.from == INT32_MIN ? nullptr : fromKey.data(), .Exclusive = c.fromExclusive};
    TnxKeyRangeEnd end{.Key = c.to == INT32_MIN ? nullptr : toKey.data(), .Exclusive = c.toExclusive};
    uint32_t count = 12345;
    // Despite the method's name, the test demands the exact count, checked by hand-worked numbers
    // and by the entry-by-entry comparison.
    index->EstimateRecordCount(&start, &end, count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(count, expected(&start, &end));
  }
  uint32_t all = 0;
  // A null end pointer leaves that side open, just as an end with a null Key does.
  index->EstimateRecordCount(nullptr, nullptr, all);
  EXPECT_EQ(all, 200u);

  Write(0, {});
  const std::vector<uint8_t> key = KeyOf(3);
  TnxKeyRangeEnd start{.Key = key.data()};
  uint32_t count = 7;
  // With no keys in the tree, a start key must still give 0 and overwrite the 7.
  index->EstimateRecordCount(&start, nullptr, count);
  EXPECT_EQ(count, 0u);
}

}  // namespace
