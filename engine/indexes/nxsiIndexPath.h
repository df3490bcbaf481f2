// TnxBaseIndexPath: a cursor's position in an index (or in storage order, on the no-index path)
// and the bookmarks that save and restore it.
//
// A path stands at the beginning, at the end, on a key, or on the crack just before or just
// after a key. On a B*-tree it also remembers the leaf it stands in (block number, slot, the
// leaf's change counter and LSN as last seen), so that the next move can tell in one block
// read whether the leaf changed meanwhile (see TnxStaticKeyBstarTreeIndexEngine).
//
// Bookmark (24 + K bytes, K the key length; 0 on the no-index path):
//   0  check value: name hash over bytes 4 .. 23 + K      4  index number (-1: no index)
//   8  position    9  key valid    10  deleted    11  0    12  record reference (8 bytes)
//   20 key length K                24  key (zero when not valid)
// A bookmark is accepted only when it is long enough, names this index and key length and
// its check value matches; otherwise 10021 ("Bookmarks do not match table.").
#pragma once

#include <cstdint>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/indexes/nxsiKeyEngine.h"

namespace nx::indexes {

enum TnxIndexPathPosition : uint8_t {
  ippUnknown = 0,
  ippBof = 1,
  ippOnCrackBefore = 2,
  ippOnCrackAfter = 3,
  ippOnKey = 4,
  ippEof = 5,
};

inline constexpr int32_t nxBookmarkHeaderSize = 24;

class TnxBaseIndexEngine;

// The check value of a bookmark: the name hash over its bytes 4 .. end.
uint32_t nxBookmarkCheckValue(const uint8_t* aBytes, size_t aCount);

class TnxBaseIndexPath {
public:
  // aIndexEngine: the index (borrowed, must outlive the path), or none for storage order.
  explicit TnxBaseIndexPath(TnxBaseIndexEngine* aIndexEngine);
  TnxBaseIndexPath(const TnxBaseIndexPath&) = default;
  TnxBaseIndexPath& operator=(const TnxBaseIndexPath&) = default;

  TnxBaseIndexEngine* IndexEngine() const { return bipIndexEngine; }
  // Key length of the index (0 on the no-index path).
  int32_t KeyLength() const { return static_cast<int32_t>(Key.size()); }

  // Clear the path (no key, no reference, not deleted) at one end.
  void SetToBof();
  void SetToEof();
  // From a crack or on a key: the crack before, not deleted.
  void SetToCrackBefore();
  // On a key: the crack before it, marked deleted.
  void SetToDeleted();
  // Builds the key of aRecord (filters ignored) and stands on it. Raises the key engine's code
  // when no key can be built.
  void SetToRecord(const uint8_t* aRecord, TnxRefNr aRefNr);

  bool IsBof() const { return Position == ippBof; }
  bool IsEof() const { return Position == ippEof; }
  bool IsOnKey() const { return Position == ippOnKey; }
  bool IsOnCrack() const { return Position == ippOnCrackBefore || Position == ippOnCrackAfter; }
  bool IsDeleted() const { return Deleted; }
  // 8708 deleted, 8705 at the beginning, 0 on a key, 8706 at the end, else 8709.
  errors::TnxResult CheckCurrentState() const;

  int32_t BookmarkSize() const { return nxBookmarkHeaderSize + KeyLength(); }
  // Writes the bookmark; 9986 when aSize is below BookmarkSize().
  errors::TnxResult GetBookmark(uint8_t* aBuffer, int32_t aSize) const;
  // 0 when the bookmark belongs to this path's index, else 10021.
  errors::TnxResult CheckBookmark(const uint8_t* aBuffer, int32_t aSize) const;
  // Takes the position of a checked bookmark (10021 and no change when it does not match).
  errors::TnxResult SetToBookmark(const uint8_t* aBuffer, int32_t aSize);
  // Order of two checked bookmarks of this index: the beginning first, the end last, else by
  // key (then reference), a crack before a key before the crack after it.
  int CompareBookmarks(const uint8_t* aBookmark1, const uint8_t* aBookmark2) const;
  // The record reference on the no-index path, else the key's values (one per key field);
  // no values at either end.
  std::vector<TnxVariant> BookmarkAsVariant(const uint8_t* aBookmark) const;

  TnxBaseIndexEngine* bipIndexEngine;
  TnxRefNr RefNr = 0;
  bool KeyValid = false;
  std::vector<uint8_t> Key;
  TnxIndexPathPosition Position = ippUnknown;
  bool Deleted = false;

  // B*-tree position: the leaf, the key slot in it, and the leaf's change counter and LSN as
  // last seen.
  uint32_t LeafBlock = 0;
  int32_t Slot = 0;
  uint64_t ChangeCounter = 0;
  int64_t LSN = 0;

private:
  void Clear();
  int32_t IndexNumber() const;
};

}  // namespace nx::indexes
