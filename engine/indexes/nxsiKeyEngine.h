// Key engines: one per index. A key engine turns a record buffer into the index's fixed-length
// key, compares two keys (or two records) in index order and renders a key as values or text.
//
// Three engines exist:
//   TnxRefKeyEngine        - the key is the record reference itself: 8 bytes, low 32 bits
//                            first, compared as signed 64-bit integers; one key field "RefNr".
//   TnxCompKeyEngine       - (n + 7) div 8 null-flag bytes (bit i set = key field i is null,
//                            least significant bit first), then the n key fields without padding.
//   TnxNoNullCompKeyEngine - the key fields alone; record null flags are not consulted.
// Engines are immutable after creation and keep no state between calls, so several cursors may
// share one. Key buffers come from a pool of KeyLength-byte buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/indexes/nxsiCompositeKeyFieldEngine.h"

namespace nx::indexes {

using errors::TnxResult;
using TnxRefNr = uint64_t;

NX_DECLARE_EXCEPTION(EnxBaseKeyEngineException, EnxBaseException);

// Answers of BuildKey besides the error codes.
inline constexpr TnxResult nxKeyBuilt = 0;
inline constexpr TnxResult nxKeyFiltered = 1;

// What a key engine is created from: the key descriptor's class name and, for composite keys,
// its key fields, resolved against the table's fields.
struct TnxKeySetup {
  std::string DescriptorClassName;      // "TnxRefKeyDescriptor", "TnxCompKeyDescriptor", ...
  std::vector<TnxKeyFieldSetup> Fields; // composite keys: one per key field, in order
  int32_t RecordNullFlagsOffset = 0;    // offset of the record's null-flag bitmap
  bool HasFilter = false;               // the key descriptor names a filter
};

class TnxBaseKeyEngine {
public:
  virtual ~TnxBaseKeyEngine() = default;
  TnxBaseKeyEngine(const TnxBaseKeyEngine&) = delete;
  TnxBaseKeyEngine& operator=(const TnxBaseKeyEngine&) = delete;

  // Creates the engine registered for aSetup.DescriptorClassName with "Descriptor" replaced by
  // "Engine" (any letter case). Unknown: 15503 "Unknown Key engine: "<name>"" (raised).
  static std::unique_ptr<TnxBaseKeyEngine> CreateFor(const TnxKeySetup& aSetup);
  // The same, answering the code (and its message in aMessage) instead of raising.
  static TnxResult TryCreateFor(const TnxKeySetup& aSetup, std::unique_ptr<TnxBaseKeyEngine>& aKeyEngine,
                                std::string* aMessage = nullptr);
  // The lookup and the class's own checks (every key field's CheckValidBase), nothing kept.
  static void CheckValidBaseFromDescriptor(const TnxKeySetup& aSetup);

  uint16_t KeyLength() const { return bkeKeyLength; }
  virtual int32_t FieldsOffset() const { return 0; }
  virtual int32_t MaxFieldCount() const = 0;
  bool NLSVersionChanged() const { return bkeNLSVersionChanged; }
  bool ContainsExtended() const { return bkeContainsExtended; }
  bool HasFilter() const { return bkeHasFilter; }
  virtual bool SupportsReindex() const { return true; }
  // Index of the key field named aName (without regard to letter case), -1 when none.
  virtual int32_t KeyFieldIndex(const std::string& aName) const = 0;

  // A cleared key buffer from the pool; give it back with FreeKey.
  uint8_t* AllocKey();
  void FreeKey(uint8_t* aKey);
  void CopyKey(const uint8_t* aFrom, uint8_t* aTo) const;
  virtual void ClearKey(uint8_t* aKey) const = 0;

  // 0 when built, 1 when the record has no key in this index (a null filter, or the key
  // filter), 9986 without a record buffer (composite keys). aIgnoreFilter makes every record
  // buffer yield a key.
  virtual TnxResult BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr aRefNr, bool aIgnoreFilter) const = 0;

  // -1, 0, +1: aKey1 before, equal to, after aKey2 in index order. aFieldCount limits the key
  // fields compared (0 = all), aPartialLen > 0 compares the last of them partially.
  virtual int CompareKey(const uint8_t* aKey1, const uint8_t* aKey2, int32_t aFieldCount,
                         int32_t aPartialLen) const = 0;
  int CompareKey(const uint8_t* aKey1, const uint8_t* aKey2) const { return CompareKey(aKey1, aKey2, 0, 0); }

  // The order of the keys two records would have (filters do not apply).
  virtual int CompareRecord(const uint8_t* aRecord1, TnxRefNr aRefNr1, const uint8_t* aRecord2, TnxRefNr aRefNr2,
                            int32_t aFieldCount, int32_t aPartialLen) const;
  int CompareRecord(const uint8_t* aRecord1, TnxRefNr aRefNr1, const uint8_t* aRecord2, TnxRefNr aRefNr2) const {
    return CompareRecord(aRecord1, aRefNr1, aRecord2, aRefNr2, 0, 0);
  }
  int CompareRecord(const uint8_t* aRecord1, const uint8_t* aRecord2) const {
    return CompareRecord(aRecord1, 0, aRecord2, 0, 0, 0);
  }

  // aField -1: the whole key (one value, or an array of values for several key fields, given
  // as aValues); otherwise key field aField (out of range: 9999 raised).
  virtual std::vector<TnxVariant> KeyAsVariant(const uint8_t* aKey, int32_t aField) const = 0;
  // The values joined by ", ": "NULL" for null, text in single quotes, "[Error: ...]" for a
  // value that cannot be shown.
  std::string KeyAsString(const uint8_t* aKey) const;
  // (name, text) per key field, for an error's details.
  virtual std::vector<std::pair<std::string, std::string>> KeyAsExceptionData(const uint8_t* aKey) const;
  virtual bool KeyContainsNulls(const uint8_t*) const { return false; }

protected:
  TnxBaseKeyEngine(const TnxKeySetup& aSetup, uint16_t aKeyLength);
  virtual std::string KeyFieldName(int32_t aField) const = 0;

  uint16_t bkeKeyLength = 0;
  bool bkeHasFilter = false;
  bool bkeNLSVersionChanged = false;
  bool bkeContainsExtended = false;

private:
  std::mutex poolLock_;
  std::vector<std::unique_ptr<uint8_t[]>> pool_;
};

class TnxRefKeyEngine : public TnxBaseKeyEngine {
public:
  explicit TnxRefKeyEngine(const TnxKeySetup& aSetup);
  int32_t MaxFieldCount() const override { return 1; }
  int32_t KeyFieldIndex(const std::string& aName) const override;
  void ClearKey(uint8_t* aKey) const override;
  TnxResult BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr aRefNr, bool aIgnoreFilter) const override;
  int CompareKey(const uint8_t* aKey1, const uint8_t* aKey2, int32_t aFieldCount, int32_t aPartialLen) const override;
  using TnxBaseKeyEngine::CompareKey;
  int CompareRecord(const uint8_t* aRecord1, TnxRefNr aRefNr1, const uint8_t* aRecord2, TnxRefNr aRefNr2,
                    int32_t aFieldCount, int32_t aPartialLen) const override;
  using TnxBaseKeyEngine::CompareRecord;
  std::vector<TnxVariant> KeyAsVariant(const uint8_t* aKey, int32_t aField) const override;

protected:
  std::string KeyFieldName(int32_t) const override { return "RefNr"; }
};

class TnxCompKeyEngine : public TnxBaseKeyEngine {
public:
  explicit TnxCompKeyEngine(const TnxKeySetup& aSetup);
  int32_t FieldsOffset() const override { return ckeKeyOffset; }
  int32_t MaxFieldCount() const override { return ckeKeyFieldCount; }
  int32_t KeyFieldIndex(const std::string& aName) const override;
  const TnxCompositeKeyFieldEngine& GetKeyFieldEngine(int32_t aIndex) const { return *ckeKeyFieldEngines.at(aIndex); }
  // Offset of key field aIndex inside a key.
  int32_t KeyFieldOffset(int32_t aIndex) const { return fieldOffsets_.at(aIndex); }

  void ClearKey(uint8_t* aKey) const override;
  TnxResult BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr aRefNr, bool aIgnoreFilter) const override;
  int CompareKey(const uint8_t* aKey1, const uint8_t* aKey2, int32_t aFieldCount, int32_t aPartialLen) const override;
  using TnxBaseKeyEngine::CompareKey;
  int CompareRecord(const uint8_t* aRecord1, TnxRefNr aRefNr1, const uint8_t* aRecord2, TnxRefNr aRefNr2,
                    int32_t aFieldCount, int32_t aPartialLen) const override;
  using TnxBaseKeyEngine::CompareRecord;
  std::vector<TnxVariant> KeyAsVariant(const uint8_t* aKey, int32_t aField) const override;
  bool KeyContainsNulls(const uint8_t* aKey) const override;

  // Key length of a composite key over these key fields (flags included when aWithNullFlags).
  static int32_t ComputeKeyLength(const std::vector<TnxKeyFieldSetup>& aFields, bool aWithNullFlags);

protected:
  TnxCompKeyEngine(const TnxKeySetup& aSetup, bool aWithNullFlags);
  std::string KeyFieldName(int32_t aField) const override;
  bool RecordFieldNull(const uint8_t* aRecord, int32_t aFieldNumber) const;
  // The number of fully compared key fields for aFieldCount / aPartialLen.
  int32_t FullFields(int32_t aFieldCount, int32_t aPartialLen) const;

  bool withNullFlags_;
  int32_t recordNullFlagsOffset_ = 0;
  std::vector<std::unique_ptr<TnxCompositeKeyFieldEngine>> ckeKeyFieldEngines;
  std::vector<int8_t> ckeKeyFieldInvertNull;
  std::vector<std::pair<std::string, int32_t>> ckeKeyFieldNames;  // sorted by lower-case name
  std::vector<int32_t> fieldOffsets_;
  int32_t ckeKeyFieldCount = 0;
  int32_t ckeKeyOffset = 0;
};

class TnxNoNullCompKeyEngine : public TnxCompKeyEngine {
public:
  explicit TnxNoNullCompKeyEngine(const TnxKeySetup& aSetup);
  void ClearKey(uint8_t* aKey) const override;
  TnxResult BuildKey(const uint8_t* aRecord, uint8_t* aKey, TnxRefNr aRefNr, bool aIgnoreFilter) const override;
  bool KeyContainsNulls(const uint8_t*) const override { return false; }
};

}  // namespace nx::indexes
