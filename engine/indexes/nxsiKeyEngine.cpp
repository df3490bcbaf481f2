/*
 * Turns records into fixed-length index keys, orders those keys and renders them as values or
 * text. CreateFor maps a descriptor class name to one of three engines; a composite engine then
 * creates a field engine per key field and fixes each field's offset. BuildKey writes through
 * those offsets, and CompareKey and KeyAsVariant read through them, so all three depend on the
 * layout set by the constructor. CompareRecord has to give the same order as comparing the two
 * built keys, although the engines here work straight from records or references. After
 * construction only the buffer pool changes, under its own lock.
 */
#include "engine/indexes/nxsiKeyEngine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/structure/nxsdFieldDescriptor.h"

namespace nx::indexes {

using errors::nxFormat;

namespace {

using structure::nxLowerCaseName;

// The engine class name for a descriptor class name: every "Descriptor" (any letter case)
// becomes "Engine".
std::string EngineClassName(const std::string& aDescriptorClass) {
  // The search runs on the lower-case copy and the output takes characters from the original, so
  // both strings must have the same length. "TnxCompKeyDescriptor" becomes "TnxCompKeyEngine",
  // with the letter case outside the replaced word kept.
  const std::string lower = nxLowerCaseName(aDescriptorClass);
  static const std::string kWord = "descriptor";
  std::string out;
  size_t i = 0;
  while (i < aDescriptorClass.size()) {
    // Near the end of the name compare sees fewer than ten characters, which cannot equal the
    // word, so no separate length check is needed.
    if (lower.compare(i, kWord.size(), kWord) == 0) {
      out += "Engine";
      i += kWord.size();
    } else {
      out += aDescriptorClass[i++];
    }
  }
  return out;
}

enum class KeyKind { None, Ref, Comp, NoNullComp };

KeyKind LookUp(const std::string& aEngineClass) {
  const std::string lower = nxLowerCaseName(aEngineClass);
  if (lower == "tnxrefkeyengine") return KeyKind::Ref;
  if (lower == "tnxcompkeyengine") return KeyKind::Comp;
  if (lower == "tnxnonullcompkeyengine") return KeyKind::NoNullComp;
  return KeyKind::None;
}

// The message carries the converted engine name, not the descriptor class name that the setup
// holds.
KeyKind LookUpOrRaise(const TnxKeySetup& aSetup) {
  const std::string name = EngineClassName(aSetup.DescriptorClassName);
  const KeyKind kind = LookUp(name);
  if (kind == KeyKind::None)
    throw EnxBaseKeyEngineException(0x3C8F, nxFormat("Unknown %s engine: \"%s\"", "Key", name.c_str()));
  return kind;
}

bool IsTextKind(TnxVariant::Kind k) {
  return k == TnxVariant::Kind::WideText || k == TnxVariant::Kind::AnsiText || k == TnxVariant::Kind::Text;
}

// Embedded quotes are doubled so that the end of the text stays recognisable: O'Neil becomes
// 'O''Neil'.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Shifting fixes the byte order whatever the host uses: 0x0102 is stored as 02 01 followed by six
// zero bytes. LoadRef reads the same layout from the top byte down.
void StoreRef(uint8_t* aKey, TnxRefNr aRefNr) {
  for (int i = 0; i < 8; ++i) aKey[i] = static_cast<uint8_t>(aRefNr >> (8 * i));
}

// The result is signed, so a reference with its highest bit set comes out negative and sorts
// before 0.
int64_t LoadRef(const uint8_t* aKey) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | aKey[i];
  return static_cast<int64_t>(v);
}

void CheckFilter(bool aHasFilter) {
  // Key filters are evaluated only when an index is maintained; reading builds every key with
  // the filter ignored.
  if (aHasFilter)
    throw EnxBaseKeyEngineException(0x3001, "Key filters are not supported by this engine");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TnxBaseKeyEngine

TnxBaseKeyEngine::TnxBaseKeyEngine(const TnxKeySetup& aSetup, uint16_t aKeyLength)
    : bkeKeyLength(aKeyLength), bkeHasFilter(aSetup.HasFilter) {}

// LookUpOrRaise throws for an unknown class, so the None case and the final return only complete
// the switch.
std::unique_ptr<TnxBaseKeyEngine> TnxBaseKeyEngine::CreateFor(const TnxKeySetup& aSetup) {
  switch (LookUpOrRaise(aSetup)) {
    case KeyKind::Ref: return std::make_unique<TnxRefKeyEngine>(aSetup);
    case KeyKind::Comp: return std::make_unique<TnxCompKeyEngine>(aSetup);
    case KeyKind::NoNullComp: return std::make_unique<TnxNoNullCompKeyEngine>(aSetup);
    case KeyKind::None: break;
  }
  return nullptr;
}

// Only an unknown class name is answered as a code; exceptions from the engine's constructor, such
// as the one for an oversized key, pass through. The output is reset first, so a failed call does
// not leave an earlier engine in it.
TnxResult TnxBaseKeyEngine::TryCreateFor(const TnxKeySetup& aSetup, std::unique_ptr<TnxBaseKeyEngine>& aKeyEngine,
                                         std::string* aMessage) {
  aKeyEngine.reset();
  const std::string name = EngineClassName(aSetup.DescriptorClassName);
  if (LookUp(name) == KeyKind::None) {
    if (aMessage) *aMessage = nxFormat("Unknown %s engine: \"%s\"", "Key", name.c_str());
    return 0x3C8F;
  }
  aKeyEngine = CreateFor(aSetup);
  return 0;
}

// A reference key has no key fields, so for that kind the name lookup is the whole check.
void TnxBaseKeyEngine::CheckValidBaseFromDescriptor(const TnxKeySetup& aSetup) {
  const KeyKind kind = LookUpOrRaise(aSetup);
  if (kind == KeyKind::Comp || kind == KeyKind::NoNullComp)
    for (const TnxKeyFieldSetup& field : aSetup.Fields) TnxCompositeKeyFieldEngine::CheckValidBase(field);
}

// Reuses a returned buffer when there is one and allocates otherwise. The lock covers only the
// pool access; allocation and clearing happen outside it, on a buffer no other thread can reach
// yet. Clearing is needed because a pooled buffer still holds its last key.
uint8_t* TnxBaseKeyEngine::AllocKey() {
  std::unique_ptr<uint8_t[]> key;
  {
    std::lock_guard<std::mutex> guard(poolLock_);
    if (!pool_.empty()) {
      key = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  if (!key) key.reset(new uint8_t[bkeKeyLength ? bkeKeyLength : 1]);
  ClearKey(key.get());
  return key.release();
}

// Takes ownership of the buffer and keeps it until it is reused or the engine is destroyed. It
// must come from AllocKey of this same engine, because pooled buffers are handed out again without
// a length check. Null is ignored.
void TnxBaseKeyEngine::FreeKey(uint8_t* aKey) {
  if (!aKey) return;
  std::lock_guard<std::mutex> guard(poolLock_);
  pool_.emplace_back(aKey);
}

void TnxBaseKeyEngine::CopyKey(const uint8_t* aFrom, uint8_t* aTo) const { std::memcpy(aTo, aFrom, bkeKeyLength); }

// General route for an engine without a direct comparison: it builds both keys in temporary
// buffers, with filters ignored, and compares those. A nonzero answer from BuildKey is raised,
// since there would be no valid key to compare.
int TnxBaseKeyEngine::CompareRecord(const uint8_t* aRecord1, TnxRefNr aRefNr1, const uint8_t* aRecord2,
                                    TnxRefNr aRefNr2, int32_t aFieldCount, int32_t aPartialLen) const {
  std::vector<uint8_t> k1(bkeKeyLength), k2(bkeKeyLength);
  TnxResult r = BuildKey(aRecord1, k1.data(), aRefNr1, true);
  if (r == 0) r = BuildKey(aRecord2, k2.data(), aRefNr2, true);
  if (r != 0) throw EnxBaseKeyEngineException(r);
  return CompareKey(k1.data(), k2.data(), aFieldCount, aPartialLen);
}

// Failures are caught at two levels. A value that cannot be turned into text is replaced by its
// error message and the others still appear; a failure to decode the key as a whole gives an empty
// string. A caller reporting another error therefore gets no new exception from the rendering.
std::string TnxBaseKeyEngine::KeyAsString(const uint8_t* aKey) const {
  try {
    const std::vector<TnxVariant> values = KeyAsVariant(aKey, -1);
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += ", ";
      const TnxVariant& v = values[i];
      try {
        if (v.IsNull())
          out += "NULL";
        else if (IsTextKind(v.GetKind()))
          out += Quoted(v.ToString());
        else
          out += v.ToString();
      } catch (const std::exception& e) {
        out += std::string("[Error: ") + e.what() + "]";
      }
    }
    return out;
  } catch (...) {
    return std::string();
  }
}

std::vector<std::pair<std::string, std::string>> TnxBaseKeyEngine::KeyAsExceptionData(const uint8_t* aKey) const {
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<TnxVariant> values = KeyAsVariant(aKey, -1);
  for (size_t i = 0; i < values.size(); ++i) {
    // The index is checked against MaxFieldCount before the name is asked for; a value without a
    // name gets its position instead, such as "Field2" for the third.
    std::string name = static_cast<int32_t>(i) < MaxFieldCount() ? KeyFieldName(static_cast<int32_t>(i)) : "";
    if (name.empty()) name = "Field" + std::to_string(i);
    out.emplace_back(name, values[i].IsNull() ? std::string("NULL") : values[i].ToString());
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TnxRefKeyEngine

TnxRefKeyEngine::TnxRefKeyEngine(const TnxKeySetup& aSetup) : TnxBaseKeyEngine(aSetup, 8) {}

int32_t TnxRefKeyEngine::KeyFieldIndex(const std::string& aName) const { return nxLowerCaseName(aName) == "refnr" ? 0 : -1; }

void TnxRefKeyEngine::ClearKey(uint8_t* aKey) const { std::memset(aKey, 0, 8); }

// The record buffer is not used, so it may be null here; the key comes from aRefNr alone.
TnxResult TnxRefKeyEngine::BuildKey(const uint8_t*, uint8_t* aKey, TnxRefNr aRefNr, bool aIgnoreFilter) const {
  if (!aIgnoreFilter) CheckFilter(bkeHasFilter);
  StoreRef(aKey, aRefNr);
  return nxKeyBuilt;
}

int TnxRefKeyEngine::CompareKey(const uint8_t* aKey1, const uint8_t* aKey2, int32_t, int32_t) const {
  const int64_t a = LoadRef(aKey1), b = LoadRef(aKey2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Casts to signed just as LoadRef does, so the order matches CompareKey without either key being
// built.
int TnxRefKeyEngine::CompareRecord(const uint8_t*, TnxRefNr aRefNr1, const uint8_t*, TnxRefNr aRefNr2, int32_t,
                                   int32_t) const {
  const int64_t a = static_cast<int64_t>(aRefNr1), b = static_cast<int64_t>(aRefNr2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<TnxVariant> TnxRefKeyEngine::KeyAsVariant(const uint8_t* aKey, int32_t aField) const {
  if (aField != -1 && aField != 0) throw EnxBaseKeyEngineException(0x270F, nxFormat("Index out of bounds: %d", aField));
  return {TnxVariant::FromInteger(LoadRef(aKey))};
}

// ---------------------------------------------------------------------------------------------
// TnxCompKeyEngine

int32_t TnxCompKeyEngine::ComputeKeyLength(const std::vector<TnxKeyFieldSetup>& aFields, bool aWithNullFlags) {
  // The flag bytes are rounded up: 8 key fields need 1 byte, 9 need 2. The sum is kept in 64 bits
  // so that the limit of 65535 is tested before the constructor narrows the length to uint16_t.
  int64_t length = aWithNullFlags ? (static_cast<int64_t>(aFields.size()) + 7) / 8 : 0;
  for (const TnxKeyFieldSetup& f : aFields)
    length += nxKeyFieldLength(f.FieldType, f.FieldLength, f.FieldUnits, f.OverrideLengthBytes, f.OverrideLengthChars);
  if (length > std::numeric_limits<uint16_t>::max())
    throw EnxBaseKeyEngineException(0x3C86);  // maximum key size exceeded
  return static_cast<int32_t>(length);
}

TnxCompKeyEngine::TnxCompKeyEngine(const TnxKeySetup& aSetup) : TnxCompKeyEngine(aSetup, true) {}

// The key length is computed in the initializer list, before the body rejects an empty field list.
// The loop then lays the fields out one after another behind the flag bytes: with 9 nullable key
// fields the first one starts at offset 2, without flags at offset 0.
TnxCompKeyEngine::TnxCompKeyEngine(const TnxKeySetup& aSetup, bool aWithNullFlags)
    : TnxBaseKeyEngine(aSetup, static_cast<uint16_t>(ComputeKeyLength(aSetup.Fields, aWithNullFlags))),
      withNullFlags_(aWithNullFlags),
      recordNullFlagsOffset_(aSetup.RecordNullFlagsOffset) {
  if (aSetup.Fields.empty())
    throw EnxBaseKeyEngineException(0x2714, "Composite key requires a minimum of one field");
  ckeKeyFieldCount = static_cast<int32_t>(aSetup.Fields.size());
  ckeKeyOffset = aWithNullFlags ? (ckeKeyFieldCount + 7) / 8 : 0;
  int32_t offset = ckeKeyOffset;
  for (int32_t i = 0; i < ckeKeyFieldCount; ++i) {
    const TnxKeyFieldSetup& setup = aSetup.Fields[static_cast<size_t>(i)];
    ckeKeyFieldEngines.push_back(TnxCompositeKeyFieldEngine::CreateEngine(setup));
    const TnxCompositeKeyFieldEngine& engine = *ckeKeyFieldEngines.back();
    if (engine.NLSVersionChanged()) bkeNLSVersionChanged = true;
    if (engine.FieldType() == structure::nxtExtended) bkeContainsExtended = true;
    // A key field that names its own field engine is registered with that name as a suffix, so one
    // table field can appear in a key under several engines and still be found separately.
    std::string name = setup.KeyFieldEngine.empty() ? setup.FieldName : setup.FieldName + "_" + setup.KeyFieldEngine;
    name = nxLowerCaseName(name);
    // Inserting at the lower bound keeps the list sorted for the binary search in KeyFieldIndex.
    // When a name occurs twice, the first key field keeps it.
    auto pos = std::lower_bound(ckeKeyFieldNames.begin(), ckeKeyFieldNames.end(), name,
                                [](const auto& e, const std::string& n) { return e.first < n; });
    if (pos == ckeKeyFieldNames.end() || pos->first != name) ckeKeyFieldNames.insert(pos, {name, i});
    // This sign is applied when just one side is null: 1 puts nulls before values, -1 puts them
    // after.
    ckeKeyFieldInvertNull.push_back(engine.InvertNull() ? -1 : 1);
    fieldOffsets_.push_back(offset);
    // Offsets advance by the field engine's KeyLength, while the buffer size came from
    // ComputeKeyLength; the two must agree for every field, or fields would be written past the
    // end of the key.
    offset += engine.KeyLength();
  }
}

// Expects the name as the constructor registered it, including the engine suffix where there is
// one.
int32_t TnxCompKeyEngine::KeyFieldIndex(const std::string& aName) const {
  const std::string name = nxLowerCaseName(aName);
  auto pos = std::lower_bound(ckeKeyFieldNames.begin(), ckeKeyFieldNames.end(), name,
                              [](const auto& e, const std::string& n) { return e.first < n; });
  return (pos != ckeKeyFieldNames.end() && pos->first == name) ? pos->second : -1;
}

std::string TnxCompKeyEngine::KeyFieldName(int32_t aField) const {
  return ckeKeyFieldEngines.at(static_cast<size_t>(aField))->FieldName();
}

void TnxCompKeyEngine::ClearKey(uint8_t* aKey) const {
  // Every key field null. Only the flags of existing key fields are set, so that a key built
  // over all fields has clear flag bytes (a writer's keys carry 0x00 there, not 0xFC).
  std::memset(aKey, 0, bkeKeyLength);
  // With 3 key fields the flag byte becomes 0x07; with 9, the two bytes become 0xFF and 0x01.
  for (int32_t i = 0; i < ckeKeyFieldCount; ++i) aKey[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

bool TnxCompKeyEngine::RecordFieldNull(const uint8_t* aRecord, int32_t aFieldNumber) const {
  // Bit (i mod 32) of little-endian word (i div 32): byte i div 8, bit i mod 8.
  return (aRecord[recordNullFlagsOffset_ + aFieldNumber / 8] >> (aFieldNumber % 8)) & 1;
}

// Starts from an all-null key and clears a flag only once its field is written, so null fields
// keep zero bytes and equal records give equal keys. When a null filter rejects the record, the
// buffer is left partly filled and must not be used as a key.
TnxResult TnxCompKeyEngine::BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr, bool aIgnoreFilter) const {
  if (!aRecord) return 0x2702;
  if (!aIgnoreFilter) CheckFilter(bkeHasFilter);
  ClearKey(aKey);
  for (int32_t i = 0; i < ckeKeyFieldCount; ++i) {
    const TnxCompositeKeyFieldEngine& engine = *ckeKeyFieldEngines[static_cast<size_t>(i)];
    // The record's bitmap is addressed by the table's field number, the key's flags by the
    // position i in the key; the two usually differ.
    if (RecordFieldNull(aRecord, engine.FieldNumber())) {
      if (!aIgnoreFilter && engine.FilterNull()) return nxKeyFiltered;
    } else {
      if (!aIgnoreFilter && engine.FilterNonNull()) return nxKeyFiltered;
      engine.BuildKey(aRecord + engine.FieldOffset(), aKey + fieldOffsets_[static_cast<size_t>(i)]);
      aKey[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
    }
  }
  return nxKeyBuilt;
}

// With a partial length, aFieldCount is the number of whole fields before the partial one, capped
// so that a field remains for it. For 3 key fields, (0, 0) gives 3, (2, 0) gives 2, (1, 4) gives 1
// with the second field partial, and (3, 4) gives 2 with the third partial.
int32_t TnxCompKeyEngine::FullFields(int32_t aFieldCount, int32_t aPartialLen) const {
  if (aFieldCount <= 0) return aPartialLen == 0 ? ckeKeyFieldCount : 0;
  return aPartialLen != 0 ? std::min(aFieldCount, ckeKeyFieldCount - 1) : std::min(aFieldCount, ckeKeyFieldCount);
}

// The first field that differs decides; later fields are not looked at.
int TnxCompKeyEngine::CompareKey(const uint8_t* aKey1, const uint8_t* aKey2, int32_t aFieldCount,
                                 int32_t aPartialLen) const {
  const int32_t m = FullFields(aFieldCount, aPartialLen);
  auto compareField = [&](int32_t i, bool aPartial) -> int {
    // Skipped for keys without flag bytes, whose first bytes already belong to a field value.
    if (withNullFlags_) {
      const bool n1 = (aKey1[i / 8] >> (i % 8)) & 1, n2 = (aKey2[i / 8] >> (i % 8)) & 1;
      // Two nulls count as equal and the next field decides. With one null the sign from
      // ckeKeyFieldInvertNull applies: at 1, a null in aKey1 gives -1 and so sorts first.
      if (n1 && n2) return 0;
      if (n1) return -ckeKeyFieldInvertNull[static_cast<size_t>(i)];
      if (n2) return ckeKeyFieldInvertNull[static_cast<size_t>(i)];
    }
    const TnxCompositeKeyFieldEngine& engine = *ckeKeyFieldEngines[static_cast<size_t>(i)];
    const int32_t offset = fieldOffsets_[static_cast<size_t>(i)];
    // A field engine that cannot compare partially compares the whole field instead.
    if (aPartial && engine.HasPartialCompare())
      return engine.PartialCompareKey(aKey1 + offset, aKey2 + offset, aPartialLen);
    return engine.CompareKey(aKey1 + offset, aKey2 + offset);
  };
  for (int32_t i = 0; i < m; ++i)
    if (const int r = compareField(i, false)) return r;
  if (aPartialLen > 0 && m < ckeKeyFieldCount) return compareField(m, true);
  return 0;
}

// Follows the same steps as CompareKey but takes null states and values from the records. A change
// to null handling or field counting in one must be made in the other, or searches by record and
// by key would disagree on the order.
int TnxCompKeyEngine::CompareRecord(const uint8_t* aRecord1, TnxRefNr, const uint8_t* aRecord2, TnxRefNr,
                                    int32_t aFieldCount, int32_t aPartialLen) const {
  const int32_t m = FullFields(aFieldCount, aPartialLen);
  auto compareField = [&](int32_t i, bool aPartial) -> int {
    const TnxCompositeKeyFieldEngine& engine = *ckeKeyFieldEngines[static_cast<size_t>(i)];
    if (withNullFlags_) {
      const bool n1 = RecordFieldNull(aRecord1, engine.FieldNumber());
      const bool n2 = RecordFieldNull(aRecord2, engine.FieldNumber());
      if (n1 && n2) return 0;
      if (n1) return -ckeKeyFieldInvertNull[static_cast<size_t>(i)];
      if (n2) return ckeKeyFieldInvertNull[static_cast<size_t>(i)];
    }
    if (aPartial && engine.HasPartialCompareFieldDirect())
      return engine.PartialCompareFieldDirect(aRecord1, aRecord2, aPartialLen);
    return engine.CompareFieldDirect(aRecord1, aRecord2);
  };
  for (int32_t i = 0; i < m; ++i)
    if (const int r = compareField(i, false)) return r;
  if (aPartialLen > 0 && m < ckeKeyFieldCount) return compareField(m, true);
  return 0;
}

std::vector<TnxVariant> TnxCompKeyEngine::KeyAsVariant(const uint8_t* aKey, int32_t aField) const {
  auto value = [&](int32_t i) {
    // A null field is answered from its flag alone, without decoding the zero bytes stored for it.
    if (withNullFlags_ && ((aKey[i / 8] >> (i % 8)) & 1)) return TnxVariant::Null();
    return ckeKeyFieldEngines[static_cast<size_t>(i)]->KeyAsVariant(aKey + fieldOffsets_[static_cast<size_t>(i)]);
  };
  if (aField == -1) {
    std::vector<TnxVariant> values;
    for (int32_t i = 0; i < ckeKeyFieldCount; ++i) values.push_back(value(i));
    return values;
  }
  if (aField < 0 || aField >= ckeKeyFieldCount)
    throw EnxBaseKeyEngineException(0x270F, nxFormat("Index out of bounds: %d", aField));
  return {value(aField)};
}

// Works only on keys that begin with flag bytes; TnxNoNullCompKeyEngine overrides it because its
// keys begin with field data.
bool TnxCompKeyEngine::KeyContainsNulls(const uint8_t* aKey) const {
  for (int32_t i = 0; i < ckeKeyFieldCount; ++i)
    if ((aKey[i / 8] >> (i % 8)) & 1) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TnxNoNullCompKeyEngine

TnxNoNullCompKeyEngine::TnxNoNullCompKeyEngine(const TnxKeySetup& aSetup) : TnxCompKeyEngine(aSetup, false) {}

// The inherited version would set null flags in bytes that hold field data here, so this one only
// zeroes the key.
void TnxNoNullCompKeyEngine::ClearKey(uint8_t* aKey) const { std::memset(aKey, 0, bkeKeyLength); }

// Each field is copied even if the record marks it null, and the per-field null filters are not
// consulted, so nxKeyFiltered is not among the answers.
TnxResult TnxNoNullCompKeyEngine::BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr,
                                           bool aIgnoreFilter) const {
  if (!aRecord) return 0x2702;
  if (!aIgnoreFilter) CheckFilter(bkeHasFilter);
  // Cleared, so that equal records give byte-equal keys.
  ClearKey(aKey);
  for (int32_t i = 0; i < ckeKeyFieldCount; ++i) {
    const TnxCompositeKeyFieldEngine& engine = *ckeKeyFieldEngines[static_cast<size_t>(i)];
    engine.BuildKey(aRecord + engine.FieldOffset(), aKey + fieldOffsets_[static_cast<size_t>(i)]);
  }
  return nxKeyBuilt;
}

}  // namespace nx::indexes
