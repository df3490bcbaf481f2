// Index engines: reading one index of a table in key order.
//
// TnxBaseIndexEngine holds what every index has (its key engine, number, name, duplicate rule)
// and the reading operations; TnxStaticKeyBstarTreeIndexEngine implements them on a B*-tree
// whose nodes are blocks of the index file (layout: nxsiIndexLayout.h).
//
// Moves re-anchor the path first (ValidateIndexPath): when the remembered leaf is unchanged
// this costs one block read; otherwise the path's key is searched again. A failure inside
// NextKey/PrevKey leaves the path at the end (ippEof) before the error passes on; inside
// FindKey at the end for the greater actions and skaEqualLast, else at the beginning.
//
// Blocks are fetched through the buffer manager for the duration of one operation and always
// released before it returns. Engines are used under the table's locks; they keep no state
// between calls besides what the path holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexPath.h"
#include "engine/indexes/nxsiKeyEngine.h"
#include "engine/records/nxrcRecordEngine.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/storage/nxsrBufferManager.h"

namespace nx::indexes {

NX_DECLARE_EXCEPTION(EnxBaseIndexEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxStaticKeyBstarTreeIndexEngineException, EnxBaseIndexEngineException);

enum TnxSearchKeyAction : uint8_t {
  skaEqualFirst = 0,
  skaGreaterEqual = 1,
  skaGreater = 2,
  skaEqualLast = 3,
  skaSmallerEqual = 4,
  skaSmaller = 5,
  skaAnyEqual = 6,
  skaAnyGreaterEqual = 7,
  skaAnyGreater = 8,
  skaAnySmallerEqual = 9,
  skaAnySmaller = 10,
};

// Accepts or rejects a key during a move (true = accept).
using TnxKeyFilter = std::function<bool(const uint8_t* aKey, TnxRefNr aRefNr)>;
// Reads the record at aRefNr into aRecord; false when there is none. Used to rebuild a path's
// key from its record.
using TnxRecordReader = std::function<bool(TnxRefNr aRefNr, std::vector<uint8_t>& aRecord)>;

// Called by Iterate for every key of a scan in index order; aKey points to the key's bytes in
// the leaf and is valid only during the call. rirStop ends the scan.
using TnxKeyIterator = records::TnxRecordIteratorResult (*)(void* aCookie, TnxRefNr aRefNr, const uint8_t* aKey);

// One end of a key range: keys compared with aFieldCount and aPartialLen as FindKey compares
// them; no Key = that side is open.
struct TnxKeyRangeEnd {
  const uint8_t* Key = nullptr;
  int32_t FieldCount = 0;
  int32_t PartialLen = 0;
  bool Exclusive = false;
};

struct TnxIndexSetup {
  int32_t IndexNumber = 0;              // position in the indices descriptor (0 .. 255)
  std::string IndexName;
  int32_t IndexID = 0;                  // owner ID of the index's nodes (index descriptor's ID)
  int32_t HeaderID = 0;                 // owner ID of the index header block (indices descriptor's ID)
  structure::TnxIndexDups Dups = structure::idAll;
  storage::TnxBlockAccess* File = nullptr;  // the index file (borrowed)
  uint32_t HeaderBlock = 0xFFFFFFFF;    // the file's index header block (from its header section)
};

class TnxBaseIndexEngine {
public:
  virtual ~TnxBaseIndexEngine() = default;
  TnxBaseIndexEngine(const TnxBaseIndexEngine&) = delete;
  TnxBaseIndexEngine& operator=(const TnxBaseIndexEngine&) = delete;

  const TnxBaseKeyEngine& KeyEngine() const { return *bieKeyEngine; }
  int32_t IndexNumber() const { return bieIndexNumber; }
  const std::string& IndexName() const { return bieIndexName; }
  bool Dups() const { return bieDups; }
  bool DupsNullOnly() const { return bieDupsNullOnly; }
  bool KeysAreRefs() const { return bieKeysAreRefs; }
  int32_t MaxFieldCount() const { return bieMaxFieldCount; }
  void SetRecordReader(TnxRecordReader aReader) { recordReader_ = std::move(aReader); }

  // A fresh path on this index (position unknown); owned by the caller.
  std::unique_ptr<TnxBaseIndexPath> CreateIndexPath() { return std::make_unique<TnxBaseIndexPath>(this); }

  // Moves to the next (previous) key the filter accepts; false and ippEof (ippBof) when none.
  virtual bool NextKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter = nullptr) = 0;
  virtual bool PrevKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter = nullptr) = 0;
  // Positions aPath by aKey (see the actions). aFieldCount and aPartialLen go to every key
  // comparison; aRefNr (0 = none) is the reference of the entry sought.
  virtual bool FindKey(const uint8_t* aKey, int32_t aFieldCount, int32_t aPartialLen, TnxRefNr aRefNr,
                       TnxBaseIndexPath& aPath, TnxSearchKeyAction aAction,
                       const TnxKeyFilter* aKeyFilter = nullptr) = 0;
  // Re-anchors a remembered path after the index may have changed.
  virtual void ValidateIndexPath(TnxBaseIndexPath& aPath) = 0;
  // The number of keys recorded for the index.
  virtual void GetKeyCount(uint32_t& aCount) = 0;
  // The 1-based position of the key aPath stands on, counted from the first key (from the last
  // one with aBackward), counting only keys that aKeyFilter accepts. The path is re-anchored
  // first. Answers 0; when the path is not on a key, its CheckCurrentState code (8709 also for
  // a key the filter rejects); 8706 when the path's leaf is not in the leaf chain. Engines that
  // keep no positions answer 12289 (the base's answer).
  virtual errors::TnxResult RecNoGet(TnxBaseIndexPath& aPath, uint32_t& aRecNo, bool aBackward = false,
                                     const TnxKeyFilter* aKeyFilter = nullptr);
  // Stands aPath on the key at the 1-based position aRecNo (from the last key with aBackward),
  // counting only keys that aKeyFilter accepts; RecNoGet of that key gives aRecNo back. Answers
  // 0, or 8706 with the path at the end (at the beginning with aBackward) when the position is 0
  // or lies beyond the last key. A read failure leaves the path at the end and passes on.
  virtual errors::TnxResult RecNoSet(uint32_t aRecNo, bool aBackward, const TnxKeyFilter* aKeyFilter,
                                     TnxBaseIndexPath& aPath) = 0;
  // Calls aIterator for every key that aKeyFilter accepts, in index order (reverse order for
  // IterateBackward), without a path. rirStop ends the scan with aRefNr holding the stopping
  // key's reference; a completed scan leaves aRefNr 0. Failures pass on as the engine's errors.
  virtual void Iterate(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie, TnxKeyIterator aIterator) = 0;
  virtual void IterateBackward(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie,
                               TnxKeyIterator aIterator) = 0;
  // The number of keys between aStart and aEnd (both ends included unless exclusive; null ends
  // are open), key filters not applied. The B*-tree counts the keys of the leaves in the range
  // (one block read per leaf), so the estimate is exact while the index does not change.
  virtual void EstimateRecordCount(const TnxKeyRangeEnd* aStart, const TnxKeyRangeEnd* aEnd, uint32_t& aCount) = 0;

protected:
  TnxBaseIndexEngine(const TnxIndexSetup& aSetup, std::unique_ptr<TnxBaseKeyEngine> aKeyEngine);
  // Rebuilds aPath's key from its record; false when there is no record reader or record.
  bool RebuildKey(TnxBaseIndexPath& aPath) const;

  std::unique_ptr<TnxBaseKeyEngine> bieKeyEngine;
  storage::TnxBlockAccess* bieIndexFile;
  int32_t bieIndexNumber;
  std::string bieIndexName;
  bool bieDups;
  bool bieDupsNullOnly;
  bool bieKeysAreRefs;
  int32_t bieMaxFieldCount;
  TnxRecordReader recordReader_;
};

class TnxStaticKeyBstarTreeIndexEngine : public TnxBaseIndexEngine {
public:
  // Checks the index header block: it must exist (aSetup.HeaderBlock not 0xFFFFFFFF), be an
  // index header and record this key engine's key length; else 8961.
  TnxStaticKeyBstarTreeIndexEngine(const TnxIndexSetup& aSetup, std::unique_ptr<TnxBaseKeyEngine> aKeyEngine);

  bool NextKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter = nullptr) override;
  bool PrevKey(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter = nullptr) override;
  bool FindKey(const uint8_t* aKey, int32_t aFieldCount, int32_t aPartialLen, TnxRefNr aRefNr,
               TnxBaseIndexPath& aPath, TnxSearchKeyAction aAction, const TnxKeyFilter* aKeyFilter = nullptr) override;
  void ValidateIndexPath(TnxBaseIndexPath& aPath) override;
  void GetKeyCount(uint32_t& aCount) override;
  errors::TnxResult RecNoGet(TnxBaseIndexPath& aPath, uint32_t& aRecNo, bool aBackward = false,
                             const TnxKeyFilter* aKeyFilter = nullptr) override;
  errors::TnxResult RecNoSet(uint32_t aRecNo, bool aBackward, const TnxKeyFilter* aKeyFilter,
                             TnxBaseIndexPath& aPath) override;
  void Iterate(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie, TnxKeyIterator aIterator) override;
  void IterateBackward(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie,
                       TnxKeyIterator aIterator) override;
  void EstimateRecordCount(const TnxKeyRangeEnd* aStart, const TnxKeyRangeEnd* aEnd, uint32_t& aCount) override;

  // Geometry (for diagnostics and the table writer's tests).
  uint32_t TreeKeyLength() const { return treeKeyLength_; }
  uint32_t InternalKeyLength() const { return internalKeyLength_; }
  uint32_t MaxInternalKeys() const { return maxInternalKeys_; }
  uint32_t MaxLeafKeys() const { return maxLeafKeys_; }
  // The root block, 0xFFFFFFFF for an empty index.
  uint32_t Root();

private:
  struct Node;
  enum class SearchMode { Plain, First, Last, Any, Exact };
  struct SearchResult {
    int32_t slot = 0;
    bool found = false;
  };

  Node ReadNode(uint32_t aBlock, uint8_t aExpectedKind) const;
  storage::FetchedBlock ReadHeader() const;
  const uint8_t* LeafKey(const Node& aNode, int32_t aSlot) const;
  TnxRefNr LeafRef(const Node& aNode, int32_t aSlot) const;
  int CompareEntry(const uint8_t* aKey, TnxRefNr aRefNr, const uint8_t* aEntryKey, TnxRefNr aEntryRef,
                   int32_t aFieldCount, int32_t aPartialLen, bool aWithRef) const;
  SearchResult SearchNode(const Node& aNode, const uint8_t* aKey, TnxRefNr aRefNr, int32_t aFieldCount,
                          int32_t aPartialLen, SearchMode aMode) const;
  Node Descend(uint32_t aRoot, const uint8_t* aKey, TnxRefNr aRefNr, int32_t aFieldCount, int32_t aPartialLen,
               SearchMode aMode) const;
  Node DescendEdge(uint32_t aRoot, bool aLast) const;
  // The leaf after (aForward) or before aLeaf in key order; false at the end of the chain.
  // aHops counts the links followed by one walk: more links than the file has blocks mean a
  // cycle and raise the corrupt-node error.
  bool NextLeaf(Node& aLeaf, bool aForward, uint32_t& aHops) const;
  // The most leaf links one walk may follow: the blocks the file really has.
  uint32_t LeafHopLimit() const;
  // Order of two stored entries: key, then reference (signed).
  int CompareStored(const uint8_t* aKey1, TnxRefNr aRefNr1, const uint8_t* aKey2, TnxRefNr aRefNr2) const;
  // Raises the corrupt-node error unless aLeaf (not empty) is ordered between its ends and,
  // entered from the entry (aKey, aRefNr) (none: no entry before), continues the index's order.
  void CheckLeafFollows(const uint8_t* aKey, TnxRefNr aRefNr, const Node& aLeaf, bool aForward) const;
  void IterateLeaves(TnxRefNr& aRefNr, const TnxKeyFilter* aKeyFilter, void* aCookie, TnxKeyIterator aIterator,
                     bool aForward);
  void Remember(TnxBaseIndexPath& aPath, const Node& aLeaf) const;
  void StandOn(TnxBaseIndexPath& aPath, const Node& aLeaf, int32_t aSlot) const;
  void CopyEntry(TnxBaseIndexPath& aPath, const Node& aLeaf, int32_t aSlot) const;
  bool Step(TnxBaseIndexPath& aPath, const TnxKeyFilter* aKeyFilter, bool aForward);
  // Positions aPath on the entry (found) or the crack where it would stand.
  bool Locate(const uint8_t* aKey, int32_t aFieldCount, int32_t aPartialLen, TnxRefNr aRefNr, SearchMode aMode,
              TnxBaseIndexPath& aPath, bool aExactCompare);
  [[noreturn]] void RaiseCorrupt(uint32_t aBlock) const;
  // ValidateIndexPath; when the remembered leaf is unchanged and aUnchangedLeaf is given, the
  // leaf is handed over there (still fetched) and the answer is true.
  bool Revalidate(TnxBaseIndexPath& aPath, Node* aUnchangedLeaf);

  int32_t indexID_;
  int32_t headerID_;
  uint32_t headerBlock_;
  uint32_t treeKeyLength_;     // K as stored in the tree
  uint32_t internalKeyLength_; // NK
  bool refsAppended_;          // internal keys carry references
  uint32_t leafPairSize_;
  uint32_t internalPairSize_;
  uint32_t maxInternalKeys_;
  uint32_t maxLeafKeys_;
};

}  // namespace nx::indexes
