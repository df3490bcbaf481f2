/*
 * Searches and walks a B-tree index kept in file blocks, leaving the result in an index path. A
 * search descends from the root recorded in the header block to a leaf; the path then holds that
 * leaf's number, a slot, a copy of the entry's key and reference, and the leaf's change counter
 * and LSN. A later step from that position first re-anchors the path: matching stamps mean the
 * slot still holds, otherwise the saved key is searched again. Walks over many entries follow the
 * leaf links, and a hop limit ends a chain that loops.
 */
#include "engine/indexes/nxsiIndexEngine.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/indexes/nxsiIndexLayout.h"
#include "engine/indexes/nxsiRawValue.h"

namespace nx::indexes {

using errors::nxFormat;
using errors::TnxResult;
namespace L = layout;

namespace {

// Bounds a descent from the root: a child link that leads back up the tree would otherwise loop
// for ever. Reaching the bound is reported as a corrupt node.
inline constexpr int kMaxTreeDepth = 64;

// RecNoGet and RecNoSet return these two as results; damaged blocks are reported by exceptions
// instead.
inline constexpr TnxResult kAtEndOfTable = 0x2202;   // 8706 "At end of table."
inline constexpr TnxResult kNoCurrentRecord = 0x2205;  // 8709 "No current record."

// Both a null pointer and an empty function object mean "no filter" and let the entry through.
bool Accepts(const TnxKeyFilter* aKeyFilter, const uint8_t* aKey, TnxRefNr aRefNr) {
  return !aKeyFilter || !*aKeyFilter || (*aKeyFilter)(aKey, aRefNr);
}

// The equality actions belong to neither this group nor the smaller one, which is how FindKey
// knows to leave a failed equality search where it is.
bool IsGreaterAction(TnxSearchKeyAction a) {
  return a == skaGreaterEqual || a == skaGreater || a == skaAnyGreaterEqual || a == skaAnyGreater;
}
bool IsSmallerAction(TnxSearchKeyAction a) {
  return a == skaSmallerEqual || a == skaSmaller || a == skaAnySmallerEqual || a == skaAnySmaller;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TnxBaseIndexEngine

TnxBaseIndexEngine::TnxBaseIndexEngine(const TnxIndexSetup& aSetup, std::unique_ptr<TnxBaseKeyEngine> aKeyEngine)
    : bieKeyEngine(std::move(aKeyEngine)),
      bieIndexFile(aSetup.File),
      bieIndexNumber(aSetup.IndexNumber),
      bieIndexName(aSetup.IndexName),
      bieDups(aSetup.Dups != structure::idNone),
      bieDupsNullOnly(aSetup.Dups == structure::idNull),
      bieKeysAreRefs(dynamic_cast<const TnxRefKeyEngine*>(bieKeyEngine.get()) != nullptr),
      bieMaxFieldCount(bieKeyEngine->MaxFieldCount()) {
  // Keys that cannot hold nulls have no use for the null-only rule, and a reference key is
  // unique by itself.
  const bool canHoldNulls =
      !bieKeysAreRefs && dynamic_cast<const TnxNoNullCompKeyEngine*>(bieKeyEngine.get()) == nullptr;
  // The key engine must not be null: the initialiser list has already called it by the time this
  // body runs.
  if (bieKeysAreRefs) bieDups = false;
  if (!canHoldNulls) bieDupsNullOnly = false;
  if (!bieIndexFile) throw EnxBaseIndexEngineException(0x2702, "Index file missing");
}

// Default for an index engine without entry numbering: the number is 0 and the result is non-zero,
// so a caller must check the result before using aRecNo.
TnxResult TnxBaseIndexEngine::RecNoGet(TnxBaseIndexPath&, uint32_t& aRecNo, bool, const TnxKeyFilter*) {
  aRecNo = 0;
  return 0x3001;
}

// Builds the path's key again from the record that RefNr names. KeyValid is set only after the
// read and the build have both succeeded; on false the key buffer must not be relied on.
// Revalidate needs a valid key to search for a lost position.
bool TnxBaseIndexEngine::RebuildKey(TnxBaseIndexPath& aPath) const {
  if (!recordReader_) return false;
  std::vector<uint8_t> record;
  if (!recordReader_(aPath.RefNr, record)) return false;
  if (bieKeyEngine->BuildKey(record.data(), aPath.Key.data(), aPath.RefNr, true) != 0) return false;
  aPath.KeyValid = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Nodes

struct TnxStaticKeyBstarTreeIndexEngine::Node {
  // Keeps the bytes behind data available. A key pointer taken from LeafKey points into the same
  // block, so it must not be used after the node is replaced.
  storage::FetchedBlock block;
  const uint8_t* data = nullptr;
  uint32_t number = 0;
  uint8_t kind = 0;
  // Occupied slots run from first up to, but not including, End(). Slot numbers count from the
  // start of the entry area, not from first, so a leaf with first 3 and count 4 uses slots 3 to 6.
  int32_t first = 0;
  int32_t count = 0;
  int32_t prev = L::kNoLeaf;
  int32_t next = L::kNoLeaf;
  // Revalidate treats the high 32 bits as the identity of the leaf's life and the low 32 bits as a
  // number that grows with changes during it.
  uint64_t counter = 0;
  int64_t lsn = 0;
  int32_t End() const { return first + count; }
};

TnxStaticKeyBstarTreeIndexEngine::TnxStaticKeyBstarTreeIndexEngine(const TnxIndexSetup& aSetup,
                                                                   std::unique_ptr<TnxBaseKeyEngine> aKeyEngine)
    : TnxBaseIndexEngine(aSetup, std::move(aKeyEngine)),
      indexID_(aSetup.IndexID),
      headerID_(aSetup.HeaderID),
      headerBlock_(aSetup.HeaderBlock) {
  // Separators in internal nodes carry a reference only when equal keys can occur, because the
  // reference then decides the order. A leaf entry carries one unless the key is itself the
  // reference. With a tree key of 20 bytes, references of 8 and child links of 4, an index with
  // duplicates has internal pairs of 32 bytes and leaf pairs of 28.
  treeKeyLength_ = L::TreeKeyLength(bieKeyEngine->KeyLength());
  refsAppended_ = bieDups && !bieKeysAreRefs;
  internalKeyLength_ = treeKeyLength_ + (refsAppended_ ? L::kRefSize : 0);
  internalPairSize_ = internalKeyLength_ + L::kChildSize;
  leafPairSize_ = treeKeyLength_ + (bieKeysAreRefs ? 0 : L::kRefSize);
  const uint32_t usable = bieIndexFile->File().fiBlockSizeBytes;
  // An internal node has one more child than it has keys, so one child link is taken off before
  // dividing. The comparison comes first because the unsigned subtraction would wrap for a tiny
  // block.
  maxInternalKeys_ = usable > L::kEntries + L::kChildSize ? (usable - L::kEntries - L::kChildSize) / internalPairSize_ : 0;
  maxLeafKeys_ = usable > L::kEntries ? (usable - L::kEntries) / leafPairSize_ : 0;

  // Must precede the header access below, since the index number becomes an offset into the
  // header's per-index arrays. The sign is tested before the cast to unsigned.
  if (bieIndexNumber < 0 || static_cast<uint32_t>(bieIndexNumber) >= L::kMaxIndexes)
    throw EnxStaticKeyBstarTreeIndexEngineException(0x3C41);
  // The header block must exist and record the key length this key engine builds.
  storage::FetchedBlock header = ReadHeader();
  // The recorded length is compared with the key engine's own length, not with treeKeyLength_.
  // Every entry offset is derived from it, so a mismatch would make all later reads land in the
  // wrong place.
  const uint16_t storedLength = LoadRaw<uint16_t>(header.Data() + L::kHdrKeyLength + 2 * bieIndexNumber);
  if (storedLength != bieKeyEngine->KeyLength()) throw EnxStaticKeyBstarTreeIndexEngineException(0x2301);
}

// Fetches the header block anew on each call, so roots and key counts are current. The size test
// covers the last per-index array up to kMaxIndexes, which keeps the reads by index number inside
// the block.
storage::FetchedBlock TnxStaticKeyBstarTreeIndexEngine::ReadHeader() const {
  if (headerBlock_ == L::kNoHeaderBlock || !bieIndexFile->ValidBlock(headerBlock_))
    throw EnxStaticKeyBstarTreeIndexEngineException(0x2301);
  storage::FetchedBlock block = bieIndexFile->GetBlock(headerBlock_, headerID_);
  const uint8_t* d = block.Data();
  if (std::memcmp(d + L::kSignature, L::kIndexSignature, 4) != 0 ||
      LoadRaw<uint32_t>(d + L::kThisBlock) != headerBlock_ ||
      d[L::kKind] != L::kKindHeader || block.Size() < L::kHdrNodeCount + 4 * L::kMaxIndexes)
    throw EnxStaticKeyBstarTreeIndexEngineException(0x2301);
  return block;
}

// kEmptyRoot means that the index has no tree. Callers must test for it before descending, as
// Descend and DescendEdge read the block they are given.
uint32_t TnxStaticKeyBstarTreeIndexEngine::Root() {
  storage::FetchedBlock header = ReadHeader();
  return LoadRaw<uint32_t>(header.Data() + L::kHdrRoot + 4 * bieIndexNumber);
}

// Takes the count from the header without visiting leaves; it covers all entries of the index and
// knows nothing of filters.
void TnxStaticKeyBstarTreeIndexEngine::GetKeyCount(uint32_t& aCount) {
  storage::FetchedBlock header = ReadHeader();
  aCount = LoadRaw<uint32_t>(header.Data() + L::kHdrKeyCount + 4 * bieIndexNumber);
}

// Does not return, so code after a call may rely on the condition that was tested.
void TnxStaticKeyBstarTreeIndexEngine::RaiseCorrupt(uint32_t aBlock) const {
  throw EnxStaticKeyBstarTreeIndexEngineException(
      0x2305, nxFormat("Corrupt index node [%s, block %d]", bieIndexFile->File().FileName().c_str(),
                       static_cast<int>(aBlock)));
}

// Fetches a block and checks it before its fields are used. An aExpectedKind of 0 accepts an
// internal node or a leaf, which a descent needs because it cannot know the kind beforehand; walks
// along leaf links ask for a leaf.
TnxStaticKeyBstarTreeIndexEngine::Node TnxStaticKeyBstarTreeIndexEngine::ReadNode(uint32_t aBlock,
                                                                                  uint8_t aExpectedKind) const {
  if (!bieIndexFile->ValidBlock(aBlock))
    throw EnxStaticKeyBstarTreeIndexEngineException(
        0x3C31, nxFormat("Block number is either < 0, or >= number of blocks in file [%s, block %d]",
                         bieIndexFile->File().FileName().c_str(), static_cast<int>(aBlock)));
  Node node;
  node.block = bieIndexFile->GetBlock(aBlock, indexID_);
  const uint8_t* d = node.block.Data();
  // The block's own number is stored in it, so a block with a good signature that sits at the
  // wrong place is still refused.
  if (std::memcmp(d + L::kSignature, L::kIndexSignature, 4) != 0 || LoadRaw<uint32_t>(d + L::kThisBlock) != aBlock)
    throw EnxStaticKeyBstarTreeIndexEngineException(
        0x3C40, nxFormat("Block just read from file is not a valid index block [%s, block %d]",
                         bieIndexFile->File().FileName().c_str(), static_cast<int>(aBlock)));
  node.data = d;
  node.number = aBlock;
  node.kind = d[L::kKind];
  node.first = LoadRaw<uint16_t>(d + L::kFirstSlot);
  node.count = LoadRaw<uint16_t>(d + L::kKeyCount);
  node.prev = LoadRaw<int32_t>(d + L::kPrevLeaf);
  node.next = LoadRaw<int32_t>(d + L::kNextLeaf);
  node.counter = LoadRaw<uint64_t>(d + L::kChangeCounter);
  node.lsn = LoadRaw<int64_t>(d + L::kLSN);
  const bool kindOk = aExpectedKind ? node.kind == aExpectedKind
                                    : (node.kind == L::kKindInternal || node.kind == L::kKindLeaf);
  // Blocks of several indexes can share the file; a link that strays into another index's node is
  // caught by the index number.
  if (!kindOk || d[L::kIndexNumber] != static_cast<uint8_t>(bieIndexNumber)) RaiseCorrupt(aBlock);
  // These limits keep later slot arithmetic within the block. Both values are read as 16 bits and
  // added as 32 bits, so End() cannot overflow.
  if (node.kind == L::kKindInternal) {
    if (node.first != 0 || static_cast<uint32_t>(node.count) > maxInternalKeys_) RaiseCorrupt(aBlock);
  } else if (static_cast<uint32_t>(node.End()) > maxLeafKeys_) {
    RaiseCorrupt(aBlock);
  }
  return node;
}

// Does no range check: aSlot must lie within the node's occupied slots.
const uint8_t* TnxStaticKeyBstarTreeIndexEngine::LeafKey(const Node& aNode, int32_t aSlot) const {
  return aNode.data + L::kEntries + static_cast<uint32_t>(aSlot) * leafPairSize_;
}

TnxRefNr TnxStaticKeyBstarTreeIndexEngine::LeafRef(const Node& aNode, int32_t aSlot) const {
  const uint8_t* key = LeafKey(aNode, aSlot);
  return LoadRaw<uint64_t>(bieKeysAreRefs ? key : key + treeKeyLength_);
}

// Negative means the sought key sorts before the entry. A field count and partial length of 0
// compare the whole key. With aWithRef, equal keys are ordered by reference, which makes one
// particular duplicate findable.
int TnxStaticKeyBstarTreeIndexEngine::CompareEntry(const uint8_t* aKey, TnxRefNr aRefNr, const uint8_t* aEntryKey,
                                                   TnxRefNr aEntryRef, int32_t aFieldCount, int32_t aPartialLen,
                                                   bool aWithRef) const {
  const int r = bieKeyEngine->CompareKey(aKey, aEntryKey, aFieldCount, aPartialLen);
  if (r != 0 || !aWithRef) return r;
  // Under the null-only rule a key without nulls can occur just once, so the key match is enough
  // and a differing reference is ignored.
  if (bieDupsNullOnly && !bieKeyEngine->KeyContainsNulls(aKey)) return 0;
  // High half signed, then low half unsigned: the order of the signed 64-bit value.
  const int64_t a = static_cast<int64_t>(aRefNr), b = static_cast<int64_t>(aEntryRef);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Binary search whose slot depends on the mode. For keys 10, 20, 20, 30 in slots 0 to 3, a search
// for 20 gives slot 1 with First (the first equal entry), slot 3 with Last (one past the last
// equal entry) and slot 2 in the other modes (whichever equal entry is met). A search for 25 gives
// slot 3, not found, in every mode.
TnxStaticKeyBstarTreeIndexEngine::SearchResult TnxStaticKeyBstarTreeIndexEngine::SearchNode(
    const Node& aNode, const uint8_t* aKey, TnxRefNr aRefNr, int32_t aFieldCount, int32_t aPartialLen,
    SearchMode aMode) const {
  const bool internal = aNode.kind == L::kKindInternal;
  // References take part just in Exact mode, and in an internal node only if its separators store
  // them.
  const bool withRef = aMode == SearchMode::Exact && (!internal || refsAppended_);
  auto compare = [&](int32_t i) {
    const uint8_t* key;
    TnxRefNr ref;
    if (internal) {
      // Pairs are laid out as child, key, child, key and so on: key i lies directly after child i,
      // and child i + 1 follows it.
      key = aNode.data + L::kEntries + L::kChildSize + static_cast<uint32_t>(i) * internalPairSize_;
      ref = refsAppended_ ? LoadRaw<uint64_t>(key + treeKeyLength_) : 0;
    } else {
      key = LeafKey(aNode, i);
      ref = LeafRef(aNode, i);
    }
    return CompareEntry(aKey, aRefNr, key, ref, aFieldCount, aPartialLen, withRef);
  };
  int32_t lo = aNode.first, hi = aNode.End();
  switch (aMode) {
    case SearchMode::First: {
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (compare(mid) <= 0) hi = mid; else lo = mid + 1;
      }
      return {lo, lo < aNode.End() && compare(lo) == 0};
    }
    case SearchMode::Last: {
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (compare(mid) < 0) hi = mid; else lo = mid + 1;
      }
      return {lo, lo > aNode.first && compare(lo - 1) == 0};
    }
    default: {
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = compare(mid);
        if (c == 0) return {mid, true};
        if (c < 0) hi = mid; else lo = mid + 1;
      }
      return {lo, false};
    }
  }
}

// Follows one child per level until a leaf is reached. aRoot must not be kEmptyRoot.
TnxStaticKeyBstarTreeIndexEngine::Node TnxStaticKeyBstarTreeIndexEngine::Descend(uint32_t aRoot, const uint8_t* aKey,
                                                                                  TnxRefNr aRefNr, int32_t aFieldCount,
                                                                                  int32_t aPartialLen,
                                                                                  SearchMode aMode) const {
  Node node = ReadNode(aRoot, 0);
  for (int depth = 0; node.kind == L::kKindInternal; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt(node.number);
    const SearchResult r = SearchNode(node, aKey, aRefNr, aFieldCount, aPartialLen, aMode);
    // The slot found doubles as the child number. With separators 20 and 40, a First search for 20
    // takes child 0, a Last search for 20 takes child 1, and a search for 50 takes child 2, the
    // one after the last key. An equal entry can therefore lie on the other side of a separator,
    // which Locate makes up for.
    const uint32_t child =
        LoadRaw<uint32_t>(node.data + L::kEntries + static_cast<uint32_t>(r.slot) * internalPairSize_);
    node = ReadNode(child, 0);
  }
  return node;
}

// Goes to the leftmost or the rightmost leaf. That leaf may hold no entries, so callers must be
// ready to move on along the links.
TnxStaticKeyBstarTreeIndexEngine::Node TnxStaticKeyBstarTreeIndexEngine::DescendEdge(uint32_t aRoot, bool aLast) const {
  Node node = ReadNode(aRoot, 0);
  for (int depth = 0; node.kind == L::kKindInternal; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt(node.number);
    // There are count + 1 children, so the number of keys is itself the number of the last child.
    const int32_t slot = aLast ? node.count : node.first;
    const uint32_t child = LoadRaw<uint32_t>(node.data + L::kEntries + static_cast<uint32_t>(slot) * internalPairSize_);
    node = ReadNode(child, 0);
  }
  return node;
}

// Stores the stamps that Revalidate compares. Whoever changes the path's slot to fit a newly read
// leaf must call this too, or the slot would be judged against the wrong leaf state.
void TnxStaticKeyBstarTreeIndexEngine::Remember(TnxBaseIndexPath& aPath, const Node& aLeaf) const {
  aPath.LeafBlock = aLeaf.number;
  aPath.ChangeCounter = aLeaf.counter;
  aPath.LSN = aLeaf.lsn;
}

void TnxStaticKeyBstarTreeIndexEngine::CopyEntry(TnxBaseIndexPath& aPath, const Node& aLeaf, int32_t aSlot) const {
  // The path's buffer decides how many bytes are copied. The copy lets the path outlive the block
  // and serves as the search key when the leaf has changed.
  std::memcpy(aPath.Key.data(), LeafKey(aLeaf, aSlot), aPath.Key.size());
  aPath.RefNr = LeafRef(aLeaf, aSlot);
  aPath.KeyValid = true;
}

void TnxStaticKeyBstarTreeIndexEngine::StandOn(TnxBaseIndexPath& aPath, const Node& aLeaf, int32_t aSlot) const {
  Remember(aPath, aLeaf);
  aPath.Slot = aSlot;
  CopyEntry(aPath, aLeaf, aSlot);
  aPath.Deleted = false;
  aPath.Position = ippOnKey;
}

// ---------------------------------------------------------------------------------------------
// Moving

bool TnxStaticKeyBstarTreeIndexEngine::Step(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter, bool aForward) {
  // Moves to the next accepted entry in one direction and returns false at the end. A crack before
  // slot 2 makes slot 2 the next entry going forward and slot 1 going backward; a crack after slot
  // 2 gives slot 3 and slot 2.
  try {
    if (aPath.Position == (aForward ? ippEof : ippBof)) return false;
    // The remembered leaf, when re-anchoring finds it unchanged: no second read.
    Node leaf;
    bool haveLeaf = false;
    if (aPath.Position == ippUnknown) {
      if (aForward) aPath.SetToBof(); else aPath.SetToEof();
    } else {
      haveLeaf = Revalidate(aPath, &leaf);
    }
    // Tested again because re-anchoring can itself move the path to either end of the index.
    if (aPath.Position == (aForward ? ippEof : ippBof)) return false;

    if (!haveLeaf && (aPath.Position == ippBof || aPath.Position == ippEof)) {
      const uint32_t root = Root();
      if (root == L::kEmptyRoot) {
        if (aForward) aPath.SetToEof(); else aPath.SetToBof();
        return false;
      }
      leaf = DescendEdge(root, !aForward);
      if (leaf.kind != L::kKindLeaf) RaiseCorrupt(leaf.number);
      Remember(aPath, leaf);
      // Placing the crack just outside the edge entry makes the loop below take that entry instead
      // of stepping over it. In an empty leaf the slot is not inside, so the loop goes on to the
      // links.
      aPath.Slot = aForward ? leaf.first : leaf.End() - 1;
      aPath.Position = aForward ? ippOnCrackBefore : ippOnCrackAfter;
    } else if (!haveLeaf) {
      // Re-anchoring may have chosen another leaf, so the leaf is read by the number the path
      // holds now.
      leaf = ReadNode(aPath.LeafBlock, L::kKindLeaf);
    }

    uint32_t hops = 0;
    for (;;) {
      const bool inside = aPath.Slot >= leaf.first && aPath.Slot < leaf.End();
      const bool take = inside && aPath.Position == (aForward ? ippOnCrackBefore : ippOnCrackAfter);
      if (!take) {
        if (aForward && leaf.count > 0 && aPath.Slot + 1 < leaf.End()) {
          // The clamp brings a slot that lies below the occupied range up to its first entry.
          aPath.Slot = std::max(aPath.Slot + 1, leaf.first);
        } else if (!aForward && leaf.count > 0 && aPath.Slot - 1 >= leaf.first) {
          aPath.Slot = std::min(aPath.Slot - 1, leaf.End() - 1);
        } else {
          for (;;) {
            const int32_t link = aForward ? leaf.next : leaf.prev;
            if (link == L::kNoLeaf) {
              if (aForward) aPath.SetToEof(); else aPath.SetToBof();
              return false;
            }
            // No chain of distinct leaves can be longer than the number of blocks in the file, so
            // passing the limit proves a loop.
            if (++hops > LeafHopLimit()) RaiseCorrupt(leaf.number);
            leaf = ReadNode(static_cast<uint32_t>(link), L::kKindLeaf);
            if (leaf.count > 0) break;
          }
          CheckLeafFollows(aPath.KeyValid ? aPath.Key.data() : nullptr, aPath.RefNr, leaf, aForward);
          aPath.Slot = aForward ? leaf.first : leaf.End() - 1;
        }
      }
      // The path is moved before the filter is asked. If the filter refuses, the position is
      // ippOnKey, so the next round steps on rather than taking the same slot again.
      StandOn(aPath, leaf, aPath.Slot);
      if (!aKeyFilter || !*aKeyFilter || (*aKeyFilter)(aPath.Key.data(), aPath.RefNr)) return true;
    }
  } catch (...) {
    // A failed move in either direction leaves the path at EOF instead of on a half-updated
    // position.
    aPath.SetToEof();
    throw;
  }
}

bool TnxStaticKeyBstarTreeIndexEngine::NextKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter) {
  return Step(aPath, aKeyFilter, true);
}

bool TnxStaticKeyBstarTreeIndexEngine::PrevKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter) {
  return Step(aPath, aKeyFilter, false);
}

// ---------------------------------------------------------------------------------------------
// Sequential access by leaves

uint32_t TnxStaticKeyBstarTreeIndexEngine::LeafHopLimit() const {
  return bieIndexFile->File().ReadableBlockCount();
}

// Compares by key and then by reference without the null-only exception in CompareEntry, because
// this checks the stored order, where two entries are never equal.
int TnxStaticKeyBstarTreeIndexEngine::CompareStored(const uint8_t* aKey1, TnxRefNr aRefNr1, const uint8_t* aKey2,
                                                    TnxRefNr aRefNr2) const {
  const int r = bieKeyEngine->CompareKey(aKey1, aKey2);
  if (r != 0) return r;
  const int64_t a = static_cast<int64_t>(aRefNr1), b = static_cast<int64_t>(aRefNr2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The leaf must hold at least one entry. A null aKey means there is no earlier entry to continue
// from, and then just the leaf's own ends are compared.
void TnxStaticKeyBstarTreeIndexEngine::CheckLeafFollows(const uint8_t* aKey, TnxRefNr aRefNr, const Node& aLeaf,
                                                        bool aForward) const {
  // Entries rise strictly in (key, reference) order through the whole index. A leaf entered
  // by its link must continue that order from the entry the path holds and be ordered between
  // its ends; a link chain that loops back breaks this, so a walk spread over many calls ends.
  const int32_t last = aLeaf.End() - 1;
  // Equal ends are allowed, since in a leaf with one entry the first and last are the same.
  if (CompareStored(LeafKey(aLeaf, aLeaf.first), LeafRef(aLeaf, aLeaf.first), LeafKey(aLeaf, last),
                    LeafRef(aLeaf, last)) > 0)
    RaiseCorrupt(aLeaf.number);
  if (!aKey) return;
  const int32_t edge = aForward ? aLeaf.first : last;
  const int c = CompareStored(aKey, aRefNr, LeafKey(aLeaf, edge), LeafRef(aLeaf, edge));
  // Equality counts as an error too: after an entry with key 30 and reference 7, the next leaf
  // going forward may start with 30 and 8 but not with 30 and 7 again.
  if (aForward ? c >= 0 : c <= 0) RaiseCorrupt(aLeaf.number);
}

// Replaces aLeaf by its neighbour, which may be empty. The caller keeps aHops across the whole
// walk, otherwise the limit would never be reached.
bool TnxStaticKeyBstarTreeIndexEngine::NextLeaf(Node& aLeaf, bool aForward, uint32_t& aHops) const {
  const int32_t link = aForward ? aLeaf.next : aLeaf.prev;
  if (link == L::kNoLeaf) return false;
  if (++aHops > LeafHopLimit()) RaiseCorrupt(aLeaf.number);
  aLeaf = ReadNode(static_cast<uint32_t>(link), L::kKindLeaf);
  return true;
}

// Calls the iterator for each accepted entry. aRefNr is the reference at which the iterator
// stopped, or 0 if it let the walk run to the end.
void TnxStaticKeyBstarTreeIndexEngine::IterateLeaves(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie,
                                                     TnxKeyIterator aIterator, bool aForward) {
  aRefNr = 0;
  const uint32_t root = Root();
  if (root == L::kEmptyRoot) return;
  Node leaf = DescendEdge(root, !aForward);
  if (leaf.kind != L::kKindLeaf) RaiseCorrupt(leaf.number);
  uint32_t hops = 0;
  // The last entry visited, to check that the next leaf continues the order.
  std::vector<uint8_t> lastKey(treeKeyLength_);
  TnxRefNr lastRef = 0;
  bool haveLast = false;
  do {
    // In a do-while loop, continue goes to the condition, so NextLeaf still runs and an empty leaf
    // is merely passed over.
    if (leaf.count == 0) continue;
    CheckLeafFollows(haveLast ? lastKey.data() : nullptr, lastRef, leaf, aForward);
    const int32_t step = aForward ? 1 : -1;
    for (int32_t slot = aForward ? leaf.first : leaf.End() - 1; slot >= leaf.first && slot < leaf.End(); slot += step) {
      const uint8_t* key = LeafKey(leaf, slot);
      const TnxRefNr ref = LeafRef(leaf, slot);
      if (!Accepts(aKeyFilter, key, ref)) continue;
      // The key handed over points into the leaf's block; an iterator that needs it later must
      // copy it.
      if (aIterator(aCookie, ref, key) == records::rirStop) {
        aRefNr = ref;
        return;
      }
    }
    // The edge entry is recorded even if the filter refused it, because the order check concerns
    // stored entries. It is copied since NextLeaf replaces the leaf.
    const int32_t edge = aForward ? leaf.End() - 1 : leaf.first;
    std::memcpy(lastKey.data(), LeafKey(leaf, edge), treeKeyLength_);
    lastRef = LeafRef(leaf, edge);
    haveLast = true;
  } while (NextLeaf(leaf, aForward, hops));
}

void TnxStaticKeyBstarTreeIndexEngine::Iterate(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie,
                                               TnxKeyIterator aIterator) {
  IterateLeaves(aRefNr, aKeyFilter, aCookie, aIterator, true);
}

void TnxStaticKeyBstarTreeIndexEngine::IterateBackward(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter,
                                                       void* aCookie, TnxKeyIterator aIterator) {
  IterateLeaves(aRefNr, aKeyFilter, aCookie, aIterator, false);
}

// Gives the entry's number, counted from 1 from the front, or from the back with aBackward. With
// leaves of 4 and 3 entries and the path on the second entry of the second leaf, the result is 4 +
// 2 = 6, and backward it is 2.
TnxResult TnxStaticKeyBstarTreeIndexEngine::RecNoGet(TnxBaseIndexPath& aPath, uint32_t& aRecNo, bool aBackward,
                                                    const TnxKeyFilter* aKeyFilter) {
  aRecNo = 0;
  // The walk recognises its target by leaf number and slot, so both must be brought up to date
  // first.
  ValidateIndexPath(aPath);
  if (!aPath.IsOnKey()) {
    const TnxResult state = aPath.CheckCurrentState();
    return state != 0 ? state : kNoCurrentRecord;
  }
  // An entry hidden by the filter has no number among the accepted ones.
  if (!Accepts(aKeyFilter, aPath.Key.data(), aPath.RefNr)) return kNoCurrentRecord;
  const uint32_t root = Root();
  if (root == L::kEmptyRoot) return kAtEndOfTable;
  Node leaf = DescendEdge(root, aBackward);
  if (leaf.kind != L::kKindLeaf) RaiseCorrupt(leaf.number);
  uint32_t hops = 0;
  uint32_t position = 0;
  do {
    const bool target = leaf.number == aPath.LeafBlock;
    if (target && (aPath.Slot < leaf.first || aPath.Slot >= leaf.End())) return kNoCurrentRecord;
    // Without a filter, leaves ahead of the target are counted whole. An empty function object
    // takes the slower path through the slots and gives the same number.
    if (!aKeyFilter && !target) {
      position += static_cast<uint32_t>(leaf.count);
      continue;
    }
    const int32_t step = aBackward ? -1 : 1;
    for (int32_t slot = aBackward ? leaf.End() - 1 : leaf.first; slot >= leaf.first && slot < leaf.End();
         slot += step) {
      if (Accepts(aKeyFilter, LeafKey(leaf, slot), LeafRef(leaf, slot))) ++position;
      if (target && slot == aPath.Slot) {
        aRecNo = position;
        return 0;
      }
    }
  } while (NextLeaf(leaf, !aBackward, hops));
  return kAtEndOfTable;
}

// The reverse of RecNoGet: puts the path on entry aRecNo, counted from 1 in the given direction.
// Number 0 or one beyond the last accepted entry gives kAtEndOfTable, with the path at the end the
// count was heading for.
TnxResult TnxStaticKeyBstarTreeIndexEngine::RecNoSet(uint32_t aRecNo, bool aBackward, const TnxKeyFilter* aKeyFilter,
                                                    TnxBaseIndexPath& aPath) {
  auto atEnd = [&] {
    if (aBackward) aPath.SetToBof(); else aPath.SetToEof();
    return kAtEndOfTable;
  };
  try {
    if (aRecNo == 0) return atEnd();
    const uint32_t root = Root();
    if (root == L::kEmptyRoot) return atEnd();
    Node leaf = DescendEdge(root, aBackward);
    if (leaf.kind != L::kKindLeaf) RaiseCorrupt(leaf.number);
    uint32_t hops = 0;
    uint32_t remaining = aRecNo;
    do {
      // Strictly less, because a leaf with exactly the remaining number of entries holds the
      // target as its last one. For entry 6 and leaves of 4 and 3, the first leaf leaves 2 to go
      // and the second is scanned.
      if (!aKeyFilter && static_cast<uint32_t>(leaf.count) < remaining) {
        remaining -= static_cast<uint32_t>(leaf.count);
        continue;
      }
      const int32_t step = aBackward ? -1 : 1;
      for (int32_t slot = aBackward ? leaf.End() - 1 : leaf.first; slot >= leaf.first && slot < leaf.End();
           slot += step) {
        if (!Accepts(aKeyFilter, LeafKey(leaf, slot), LeafRef(leaf, slot))) continue;
        if (--remaining == 0) {
          StandOn(aPath, leaf, slot);
          return 0;
        }
      }
    } while (NextLeaf(leaf, !aBackward, hops));
    return atEnd();
  } catch (...) {
    aPath.SetToEof();
    throw;
  }
}

// Counts the entries between two ends by finding both and adding up leaf counts, so the records
// themselves are not read. A missing end, or one without a key, leaves that side open.
void TnxStaticKeyBstarTreeIndexEngine::EstimateRecordCount(const TnxKeyRangeEnd* aStart, const TnxKeyRangeEnd* aEnd,
                                                           uint32_t& aCount) {
  aCount = 0;
  const bool openStart = !aStart || !aStart->Key;
  const bool openEnd = !aEnd || !aEnd->Key;
  if (openStart && openEnd) {
    GetKeyCount(aCount);
    return;
  }
  // The first key in the range and the last one.
  std::unique_ptr<TnxBaseIndexPath> first = CreateIndexPath();
  if (openStart) {
    NextKey(*first);
  } else {
    // Reference 0 keeps the search from aiming at one duplicate, so the whole group of equal keys
    // is included or, for an exclusive end, stepped over.
    FindKey(aStart->Key, aStart->FieldCount, aStart->PartialLen, 0, *first,
            aStart->Exclusive ? skaGreater : skaGreaterEqual);
  }
  std::unique_ptr<TnxBaseIndexPath> last = CreateIndexPath();
  if (openEnd) {
    last->SetToEof();
    PrevKey(*last);
  } else {
    FindKey(aEnd->Key, aEnd->FieldCount, aEnd->PartialLen, 0, *last, aEnd->Exclusive ? skaSmaller : skaSmallerEqual);
  }
  // The positions, not FindKey's results, tell whether an end exists, as FindKey also returns true
  // at EOF or BOF.
  if (!first->IsOnKey() || !last->IsOnKey()) return;
  // An empty range makes the ends cross: with keys 20 and 30 and a range from 21 to 29, first
  // lands on 30 and last on 20, and the count stays 0.
  if (CompareEntry(first->Key.data(), first->RefNr, last->Key.data(), last->RefNr, 0, 0, true) > 0) return;

  Node leaf = ReadNode(first->LeafBlock, L::kKindLeaf);
  uint32_t hops = 0;
  uint32_t count = 0;
  int32_t from = first->Slot;
  do {
    // From the second leaf on, from is 0 and is raised to the leaf's first occupied slot. Starting
    // at slot 2 of slots 0 to 4 and ending at slot 1 of the next leaf gives 3 + 2 = 5.
    from = std::max(from, leaf.first);
    if (leaf.number == last->LeafBlock) {
      if (last->Slot >= from) count += static_cast<uint32_t>(last->Slot - from + 1);
      aCount = count;
      return;
    }
    if (leaf.End() > from) count += static_cast<uint32_t>(leaf.End() - from);
    from = 0;
  } while (NextLeaf(leaf, true, hops));
  aCount = count;
}

// ---------------------------------------------------------------------------------------------
// Searching

bool TnxStaticKeyBstarTreeIndexEngine::Locate(const uint8_t* aKey, int32_t aFieldCount, int32_t aPartialLen,
                                              TnxRefNr aRefNr, SearchMode aMode, TnxBaseIndexPath& aPath,
                                              bool aExactCompare) {
  // Finds an entry and stands on it, or returns false with the path on a crack beside the place
  // where the key would be. The index must not be empty.
  Node leaf = Descend(Root(), aKey, aRefNr, aFieldCount, aPartialLen, aMode);
  if (leaf.kind != L::kKindLeaf) RaiseCorrupt(leaf.number);
  const SearchResult r = SearchNode(leaf, aKey, aRefNr, aFieldCount, aPartialLen, aMode);
  // Last mode returns the slot after the last equal entry, so a hit lies one lower.
  int32_t slot = (aMode == SearchMode::Last && r.found) ? r.slot - 1 : r.slot;
  bool found = r.found;
  if (!found && slot >= leaf.End() && leaf.next != L::kNoLeaf) {
    // Nothing at or above the key in this leaf: a separator above it may outlive the keys it
    // was taken from, so the entry sought can open the next leaf.
    uint32_t hops = 0;
    Node next = ReadNode(static_cast<uint32_t>(leaf.next), L::kKindLeaf);
    // Here the hop limit merely ends the search for a leaf with entries; the key then counts as
    // not found in this direction.
    while (next.count == 0 && next.next != L::kNoLeaf && ++hops <= LeafHopLimit())
      next = ReadNode(static_cast<uint32_t>(next.next), L::kKindLeaf);
    if (next.count > 0 && CompareEntry(aKey, aRefNr, LeafKey(next, next.first), LeafRef(next, next.first),
                                       aFieldCount, aPartialLen, aExactCompare) == 0) {
      leaf = std::move(next);
      slot = leaf.first;
      found = true;
    }
  }
  if (!found && aMode == SearchMode::Last && slot == leaf.first && leaf.prev != L::kNoLeaf) {
    // The last equal entry can close the previous leaf: a separator equal to the key sought
    // sends a search for the last one to the right of it.
    uint32_t hops = 0;
    Node prev = ReadNode(static_cast<uint32_t>(leaf.prev), L::kKindLeaf);
    while (prev.count == 0 && prev.prev != L::kNoLeaf && ++hops <= LeafHopLimit())
      prev = ReadNode(static_cast<uint32_t>(prev.prev), L::kKindLeaf);
    if (prev.count > 0 && CompareEntry(aKey, aRefNr, LeafKey(prev, prev.End() - 1), LeafRef(prev, prev.End() - 1),
                                       aFieldCount, aPartialLen, aExactCompare) == 0) {
      leaf = std::move(prev);
      slot = leaf.End() - 1;
      found = true;
    }
  }
  if (found) {
    StandOn(aPath, leaf, slot);
    return true;
  }
  Remember(aPath, leaf);
  aPath.Deleted = false;
  // The path takes the key of the neighbouring entry, not the one sought, so that re-anchoring can
  // find this crack again.
  if (slot < leaf.End()) {
    aPath.Slot = slot;
    aPath.Position = ippOnCrackBefore;
    CopyEntry(aPath, leaf, slot);
  } else if (leaf.count > 0) {
    aPath.Slot = leaf.End() - 1;
    aPath.Position = ippOnCrackAfter;
    CopyEntry(aPath, leaf, aPath.Slot);
  } else {
    // An empty leaf has no neighbour whose key could be saved. The crack then depends on the leaf
    // staying unchanged, or on a key being rebuilt.
    aPath.Slot = leaf.first;
    aPath.Position = ippOnCrackBefore;
    aPath.KeyValid = false;
    aPath.RefNr = 0;
  }
  return false;
}

// For an equality action the result tells whether the key was found. For the greater and smaller
// actions true may also mean that the path reached EOF or BOF, so callers must look at the
// position.
bool TnxStaticKeyBstarTreeIndexEngine::FindKey(const uint8_t* aKey, int32_t aFieldCount, int32_t aPartialLen,
                                               TnxRefNr aRefNr, TnxBaseIndexPath& aPath, TnxSearchKeyAction aAction,
                                               const TnxKeyFilter* aKeyFilter) {
  const bool equalityAction = aAction == skaEqualFirst || aAction == skaEqualLast || aAction == skaAnyEqual;
  try {
    if (Root() == L::kEmptyRoot) {
      if (equalityAction) return false;
      if (IsGreaterAction(aAction)) aPath.SetToEof(); else aPath.SetToBof();
      return true;
    }
    // One particular duplicate can be aimed at only with a reference and the complete key; a
    // partial key could match many entries with different references.
    const bool exact = refsAppended_ && aRefNr != 0 && aFieldCount == 0 && aPartialLen == 0;
    SearchMode mode = SearchMode::Plain;
    if (exact) {
      mode = SearchMode::Exact;
    } else if (bieDups || aPartialLen != 0 || (aFieldCount != 0 && aFieldCount != bieMaxFieldCount)) {
      // Depends on the order of the TnxSearchKeyAction values: those up to skaGreater use First,
      // the following ones up to skaSmaller use Last, and the rest use Any. A new action must be
      // placed accordingly. A complete key in an index without duplicates stays with Plain, as at
      // most one entry can match.
      mode = aAction <= skaGreater ? SearchMode::First : (aAction <= skaSmaller ? SearchMode::Last : SearchMode::Any);
    }

    if (Locate(aKey, aFieldCount, aPartialLen, aRefNr, mode, aPath, exact)) {
      // A greater (smaller) search steps over every key equal to the one sought; so do the
      // first/last searches wherever several keys can compare equal.
      bool walk = aAction == skaGreater || aAction == skaSmaller || aAction == skaAnyGreater ||
                  aAction == skaAnySmaller || (bieDups && !exact) || aFieldCount != 0 || aPartialLen != 0;
      // These actions are content with whichever equal entry Locate has reached.
      if (aAction == skaAnyEqual || aAction == skaAnyGreaterEqual || aAction == skaAnySmallerEqual) walk = false;
      if (walk) {
        const bool backwards =
            aAction == skaEqualFirst || aAction == skaGreaterEqual || aAction == skaSmaller || aAction == skaAnySmaller;
        // Walks without the filter, so a refused entry cannot hide the border of the equal group.
        // For keys 10, 20, 20, 30, skaEqualFirst on 20 goes back to 10, while skaGreater goes
        // forward to 30.
        while (backwards ? PrevKey(aPath) : NextKey(aPath)) {
          if (CompareEntry(aKey, aRefNr, aPath.Key.data(), aPath.RefNr, aFieldCount, aPartialLen, exact) != 0) break;
        }
        // The walk ended one entry beyond the group, or at BOF or EOF, so a step the other way
        // with the filter begins at the group's outer entry.
        if (aAction == skaEqualFirst || aAction == skaGreaterEqual)
          NextKey(aPath, aKeyFilter);
        else if (aAction == skaEqualLast || aAction == skaSmallerEqual)
          PrevKey(aPath, aKeyFilter);
      }
      return true;
    }
    // The crack decides what a step takes: with keys 10 and 30 and 20 sought, the path is before
    // 30, so a step forward takes 30 and a step backward moves to 10.
    if (IsGreaterAction(aAction))
      NextKey(aPath, aKeyFilter);
    else if (IsSmallerAction(aAction))
      PrevKey(aPath, aKeyFilter);
    // Equality actions made no step and are still on the crack, which yields false; after a step
    // the path is on a key or at an end.
    return !aPath.IsOnCrack();
  } catch (...) {
    if (IsGreaterAction(aAction) || aAction == skaEqualLast) aPath.SetToEof(); else aPath.SetToBof();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Re-anchoring

void TnxStaticKeyBstarTreeIndexEngine::ValidateIndexPath(TnxBaseIndexPath& aPath) { Revalidate(aPath, nullptr); }

// Makes the path's leaf and slot fit the index as it is now, by the cheapest means that works:
// unchanged stamps, then a search in the same leaf, then a search from the root. True is returned
// only if the leaf is unchanged and was handed to aUnchangedLeaf; false does not mean failure.
bool TnxStaticKeyBstarTreeIndexEngine::Revalidate(TnxBaseIndexPath& aPath, Node* aUnchangedLeaf) {
  if (!aPath.IsOnCrack() && !aPath.IsOnKey()) return false;
  if (!aPath.KeyValid) RebuildKey(aPath);

  // The remembered leaf, when it still is a leaf of this index.
  std::optional<Node> leaf;
  if (bieIndexFile->ValidBlock(aPath.LeafBlock)) {
    // The remembered block may have been put to another use since, in which case ReadNode throws.
    // That just means the leaf is lost, and the search from the root takes over.
    try {
      leaf.emplace(ReadNode(aPath.LeafBlock, L::kKindLeaf));
    } catch (const errors::EnxBaseException&) {
      leaf.reset();
    }
  }
  if (leaf) {
    if (leaf->counter == aPath.ChangeCounter && leaf->lsn == aPath.LSN) {
      if (!aUnchangedLeaf) return false;
      *aUnchangedLeaf = std::move(*leaf);
      return true;
    }
    // A counter going from 0x0000000500000007 to 0x0000000500000009 is the same leaf with later
    // changes. With 0x0000000600000001 the high half differs, so the block's contents cannot stand
    // in for the old leaf.
    const bool sameLeafLife = (leaf->counter >> 32) == (aPath.ChangeCounter >> 32) &&
                              (leaf->counter & 0xFFFFFFFFu) > (aPath.ChangeCounter & 0xFFFFFFFFu);
    if (aPath.KeyValid && sameLeafLife) {
      const SearchResult r = SearchNode(*leaf, aPath.Key.data(), aPath.RefNr, 0, 0,
                                        refsAppended_ ? SearchMode::Exact : SearchMode::Plain);
      // A miss is accepted only well inside the leaf, because at the edges the key could belong to
      // a neighbour. With slots 0 to 4, misses at 1 to 3 are settled here, and those at 0, 4 or 5
      // go to the root.
      if (r.found || (r.slot > leaf->first && r.slot < leaf->End() - 1)) {
        Remember(aPath, *leaf);
        aPath.Slot = r.slot;
        if (r.found) {
          CopyEntry(aPath, *leaf, r.slot);
        } else {
          // The entry is gone, but the path keeps its old key, so a later re-anchoring still
          // searches for the original place.
          aPath.Deleted = true;
          // r.slot is the first greater entry. A crack after an entry must therefore refer to the
          // slot before it, while a path that stood on the lost key now stands before the greater
          // one.
          if (aPath.Position == ippOnCrackAfter) aPath.Slot = r.slot - 1;
          else if (aPath.Position == ippOnKey) aPath.Position = ippOnCrackBefore;
        }
        return false;
      }
    }
  }
  leaf.reset();

  // Without a tree or a key there is nothing to search for, so the path starts over at BOF.
  if (Root() == L::kEmptyRoot || !aPath.KeyValid) {
    aPath.SetToBof();
    return false;
  }
  // Locate overwrites these members, so they are saved first. The key must be a copy, because
  // Locate writes into the path's buffer while still being given the key to search for.
  const TnxIndexPathPosition position = aPath.Position;
  const bool deleted = aPath.Deleted;
  const TnxRefNr refNr = aPath.RefNr;
  const std::vector<uint8_t> key = aPath.Key;
  const bool exact = refsAppended_ && refNr != 0;
  const SearchMode mode = exact ? SearchMode::Exact : (bieDups ? SearchMode::First : SearchMode::Plain);
  if (Locate(key.data(), 0, 0, refNr, mode, aPath, exact)) {
    // Locate leaves the path on the key; a path that was on a crack beside this entry gets its
    // side back.
    aPath.Position = position;
    aPath.Deleted = deleted;
    return false;
  }
  if (position == ippOnCrackAfter) {
    // Locate chose the side by the leaf's contents, so it is turned to the original one. With 20
    // lost between 10 and 30, a crack after 20 comes back as before 30, and stepping back makes it
    // a crack after 10.
    if (aPath.Position == ippOnCrackBefore && PrevKey(aPath)) aPath.Position = ippOnCrackAfter;
  } else if (aPath.Position == ippOnCrackAfter) {
    if (NextKey(aPath)) aPath.Position = ippOnCrackBefore;
  }
  // Locate and the steps have put a neighbour's key and reference into the path. The lost entry's
  // own values are restored so that the next re-anchoring aims at the same place.
  aPath.Deleted = true;
  aPath.RefNr = refNr;
  aPath.Key = key;
  aPath.KeyValid = true;
  return false;
}

}  // namespace nx::indexes
