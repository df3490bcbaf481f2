/*
 * Holds a cursor's place in an index and converts it to and from a flat byte buffer that can be
 * kept and compared later. Each move to an end or onto a record first wipes the old state, then
 * sets the new position. Saving writes the fields and seals them with a check value; restoring
 * verifies that seal before it touches the path. Comparing and decoding buffers verify nothing, so
 * they need buffers that have already been checked. The remembered leaf is not saved, so a
 * restored path carries only key, reference and position.
 */
#include "engine/indexes/nxsiIndexPath.h"

#include <algorithm>
#include <cstring>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/indexes/nxsiRawValue.h"

namespace nx::indexes {

using errors::TnxResult;

namespace {

inline constexpr uint32_t kBmCheck = 0;
inline constexpr uint32_t kBmIndex = 4;
inline constexpr uint32_t kBmPosition = 8;
inline constexpr uint32_t kBmKeyValid = 9;
inline constexpr uint32_t kBmDeleted = 10;
inline constexpr uint32_t kBmRefNr = 12;
inline constexpr uint32_t kBmKeyLength = 20;
inline constexpr uint32_t kBmKey = 24;

template <class T>
void Store(uint8_t* p, T v) {
  // Copied bytewise because bookmark fields need not be aligned: the 8-byte reference starts at
  // offset 12.
  std::memcpy(p, &v, sizeof v);
}

// The enum values cannot be compared directly, since ippOnKey (4) is numbered above
// ippOnCrackAfter (3) but sorts before it.
int PositionRank(uint8_t aPosition) {
  switch (aPosition) {
    case ippOnCrackBefore: return 0;
    case ippOnKey: return 1;
    case ippOnCrackAfter: return 2;
    default: return 1;
  }
}

}  // namespace

// Each byte is added after a 4-bit shift; bits that reach the top nibble are folded into bits 4 to
// 7 and cleared, so the result stays below 2^28. Bytes 0x41, 0x42 give 0x410 + 0x42 = 0x452; no
// bytes give 0.
uint32_t nxBookmarkCheckValue(const uint8_t* aBytes, size_t aCount) {
  uint32_t h = 0;
  for (size_t i = 0; i < aCount; ++i) {
    h = (h << 4) + aBytes[i];
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

TnxBaseIndexPath::TnxBaseIndexPath(TnxBaseIndexEngine* aIndexEngine) : bipIndexEngine(aIndexEngine) {
  // The key buffer's size is the key length that KeyLength and BookmarkSize report, so later code
  // overwrites its bytes but must not resize it.
  if (aIndexEngine) Key.assign(aIndexEngine->KeyEngine().KeyLength(), 0);
}

int32_t TnxBaseIndexPath::IndexNumber() const { return bipIndexEngine ? bipIndexEngine->IndexNumber() : -1; }

// Leaves Position alone; the caller sets it afterwards.
void TnxBaseIndexPath::Clear() {
  RefNr = 0;
  KeyValid = false;
  std::fill(Key.begin(), Key.end(), 0);
  Deleted = false;
  LeafBlock = 0;
  Slot = 0;
  ChangeCounter = 0;
  LSN = 0;
}

void TnxBaseIndexPath::SetToBof() {
  Clear();
  Position = ippBof;
}

void TnxBaseIndexPath::SetToEof() {
  Clear();
  Position = ippEof;
}

void TnxBaseIndexPath::SetToCrackBefore() {
  // Key, reference and leaf survive, so the place can still be found again. At either end or when
  // unknown, nothing changes.
  if (IsOnCrack() || IsOnKey()) {
    Position = ippOnCrackBefore;
    Deleted = false;
  }
}

void TnxBaseIndexPath::SetToDeleted() {
  if (IsOnKey()) {
    Position = ippOnCrackBefore;
    Deleted = true;
  }
}

void TnxBaseIndexPath::SetToRecord(const uint8_t* aRecord, TnxRefNr aRefNr) {
  Clear();
  RefNr = aRefNr;
  if (bipIndexEngine) {
    const TnxResult r = bipIndexEngine->KeyEngine().BuildKey(aRecord, Key.data(), aRefNr, true);
    if (r != 0) throw EnxBaseKeyEngineException(r);
    KeyValid = true;
  }
  Position = ippOnKey;
}

TnxResult TnxBaseIndexPath::CheckCurrentState() const {
  // Tested first because a deleted path stands on a crack and would otherwise answer 0x2205.
  if (Deleted) return 0x2204;
  switch (Position) {
    case ippBof: return 0x2201;
    case ippOnKey: return 0;
    case ippEof: return 0x2202;
    default: return 0x2205;
  }
}

TnxResult TnxBaseIndexPath::GetBookmark(uint8_t* aBuffer, int32_t aSize) const {
  if (!aBuffer || aSize < BookmarkSize()) return 0x2702;
  // Zeroing makes the unused byte 11 and an invalid key predictable, as the check value covers
  // them too.
  std::memset(aBuffer, 0, static_cast<size_t>(BookmarkSize()));
  Store<int32_t>(aBuffer + kBmIndex, IndexNumber());
  aBuffer[kBmPosition] = Position;
  aBuffer[kBmKeyValid] = KeyValid ? 1 : 0;
  aBuffer[kBmDeleted] = Deleted ? 1 : 0;
  Store<uint64_t>(aBuffer + kBmRefNr, RefNr);
  Store<int32_t>(aBuffer + kBmKeyLength, KeyLength());
  if (KeyValid && !Key.empty()) std::memcpy(aBuffer + kBmKey, Key.data(), Key.size());
  // Must come last, since it covers all bytes after itself: with an 8-byte key, 28 of the 32.
  Store<uint32_t>(aBuffer + kBmCheck, nxBookmarkCheckValue(aBuffer + 4, static_cast<size_t>(BookmarkSize() - 4)));
  return 0;
}

TnxResult TnxBaseIndexPath::CheckBookmark(const uint8_t* aBuffer, int32_t aSize) const {
  // The size test comes first because it keeps all the reads below inside the buffer.
  if (!aBuffer || aSize < BookmarkSize()) return 0x2725;
  if (LoadRaw<int32_t>(aBuffer + kBmIndex) != IndexNumber()) return 0x2725;
  if (LoadRaw<int32_t>(aBuffer + kBmKeyLength) != KeyLength()) return 0x2725;
  if (LoadRaw<uint32_t>(aBuffer + kBmCheck) !=
      nxBookmarkCheckValue(aBuffer + 4, static_cast<size_t>(BookmarkSize() - 4)))
    return 0x2725;
  if (aBuffer[kBmPosition] > ippEof) return 0x2725;
  return 0;
}

TnxResult TnxBaseIndexPath::SetToBookmark(const uint8_t* aBuffer, int32_t aSize) {
  if (const TnxResult r = CheckBookmark(aBuffer, aSize)) return r;
  Clear();
  Position = static_cast<TnxIndexPathPosition>(aBuffer[kBmPosition]);
  KeyValid = aBuffer[kBmKeyValid] != 0;
  Deleted = aBuffer[kBmDeleted] != 0;
  RefNr = LoadRaw<uint64_t>(aBuffer + kBmRefNr);
  if (!Key.empty()) std::memcpy(Key.data(), aBuffer + kBmKey, Key.size());
  return 0;
}

int TnxBaseIndexPath::CompareBookmarks(const uint8_t* aBookmark1, const uint8_t* aBookmark2) const {
  const uint8_t p1 = aBookmark1[kBmPosition], p2 = aBookmark2[kBmPosition];
  auto end = [](uint8_t p) { return p == ippBof ? -1 : (p == ippEof ? 1 : 0); };
  if (end(p1) != end(p2)) return end(p1) < end(p2) ? -1 : 1;
  if (end(p1) != 0) return 0;
  int r = 0;
  if (bipIndexEngine && aBookmark1[kBmKeyValid] && aBookmark2[kBmKeyValid])
    r = bipIndexEngine->KeyEngine().CompareKey(aBookmark1 + kBmKey, aBookmark2 + kBmKey);
  // References break ties only where duplicates are allowed or there is no index. They compare as
  // signed numbers, so one with its top bit set sorts before 1.
  if (r == 0 && (!bipIndexEngine || bipIndexEngine->Dups())) {
    const int64_t a = LoadRaw<int64_t>(aBookmark1 + kBmRefNr), b = LoadRaw<int64_t>(aBookmark2 + kBmRefNr);
    r = a < b ? -1 : (a > b ? 1 : 0);
  }
  if (r == 0) r = PositionRank(p1) < PositionRank(p2) ? -1 : (PositionRank(p1) > PositionRank(p2) ? 1 : 0);
  return r;
}

std::vector<TnxVariant> TnxBaseIndexPath::BookmarkAsVariant(const uint8_t* aBookmark) const {
  const uint8_t position = aBookmark[kBmPosition];
  if (position == ippBof || position == ippEof) return {};
  if (!bipIndexEngine) return {TnxVariant::FromInteger(LoadRaw<int64_t>(aBookmark + kBmRefNr))};
  return bipIndexEngine->KeyEngine().KeyAsVariant(aBookmark + kBmKey, -1);
}

}  // namespace nx::indexes
