// Key field engines: the per-type knowledge of one field of a composite key.
//
// A key field engine knows which bytes of a record field go into the key, how text is
// truncated or converted on the way, and how two key field values (or two record field values)
// compare. Every routine is chosen once, when the engine is created, from the field type,
// direction, case rule, locale and code pages; a comparison never looks at the type again.
//
// Engines are found by name in a registry guarded by a lock: the empty name selects the default
// engine (TnxCompositeKeyFieldEngine), "NumbersOnly" the digits-only engine (TnxNumbersOnlyCKFE).
// Names are matched without regard to letter case.
//
// Key field bytes (KL bytes, see TnxKeyFieldSetup::KeyFieldLength):
//   numbers, dates, GUIDs, byte arrays: the first bytes of the record field;
//   short string: length byte, then the characters; null string: characters ended by a zero
//   byte; wide string: UTF-16 units ended by a zero unit. Bytes a value does not fill are zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdFieldType.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/structure/nxsdVariant.h"
#include "platform/collation.h"

namespace nx::indexes {

using structure::TnxFieldType;
using structure::TnxVariant;

using errors::EnxBaseException;
NX_DECLARE_EXCEPTION(EnxCompositeKeyFieldEngineException, EnxBaseException);

// Where records whose key field is null go (and whether they get a key at all).
using structure::TnxNullBehaviour;
using structure::nbTop;
using structure::nbBottom;
using structure::nbAsAscend;
using structure::nbFilterNull;
using structure::nbFilterNonNull;

// Partial lengths that stand for "the length of the first value" / "of the second value".
inline constexpr int32_t nxPartialLenFirst = 0x7FFFFFFE;
inline constexpr int32_t nxPartialLenSecond = 0x7FFFFFFD;

// Everything a key field engine takes from the dictionary: the field, the key field
// descriptor and the key field's used locale descriptor, already resolved.
struct TnxKeyFieldSetup {
  // The record field.
  std::string FieldName;
  TnxFieldType FieldType = structure::nxtInt32;
  int32_t FieldUnits = 0;
  int32_t FieldDecPl = 0;
  int32_t FieldLength = 0;
  int32_t FieldOffset = 0;
  int32_t FieldNumber = 0;
  uint32_t StorageCodepage = 0;  // S: the field's storage code page (0 = none)

  // The key field descriptor.
  std::string KeyFieldEngine;  // "" = the default engine
  bool Ascend = true;
  TnxNullBehaviour NullBehaviour = nbTop;
  int32_t OverrideLengthBytes = 0;
  int32_t OverrideLengthChars = 0;
  bool IsTextKeyField = false;  // a text key field descriptor (or a subclass)
  bool IgnoreCase = false;      // its ignore-case flag

  // The key field's used locale descriptor.
  bool HasLocaleDescriptor = false;
  uint32_t Locale = 0;          // L (0 = none)
  uint32_t LocaleFlags = 0;     // the descriptor's comparison flags as Windows flags (no case flag)
  uint32_t CompareCodepage = 0; // C: the default ANSI code page of L (0 when L is 0)
  bool HasRecordedNLSVersion = false;
  platform::TnxNLSVersionInfo RecordedNLSVersion;
  // Current version record of the locale; filled by the caller when it keeps one per locale
  // descriptor, otherwise asked of the platform.
  bool HasCurrentNLSVersion = false;
  platform::TnxNLSVersionInfo CurrentNLSVersion;

  // The dictionary.
  bool InDictionary = false;
  bool UseByteOrderForWideString = false;
};

// Length in bytes of a key field (KL), from the field and the key field's overrides.
int32_t nxKeyFieldLength(TnxFieldType aType, int32_t aFieldLength, int32_t aFieldUnits, int32_t aOverrideLengthBytes,
                         int32_t aOverrideLengthChars);

class TnxCompositeKeyFieldEngine {
public:
  using TnxCompareKeyFunc = int (*)(const TnxCompositeKeyFieldEngine&, const uint8_t*, const uint8_t*);
  using TnxPartialCompareKeyFunc = int (*)(const TnxCompositeKeyFieldEngine&, const uint8_t*, const uint8_t*, int32_t);
  // Writes the key field (aKey, KL bytes already zero) from the record field bytes aField.
  using TnxBuildKeyFunc = void (*)(const TnxCompositeKeyFieldEngine&, const uint8_t* aField, uint8_t* aKey);
  // Compare the field's values inside two whole record buffers.
  using TnxCompareFieldFunc = int (*)(const TnxCompositeKeyFieldEngine&, const uint8_t* aRec1, const uint8_t* aRec2);
  using TnxPartialCompareFieldFunc = int (*)(const TnxCompositeKeyFieldEngine&, const uint8_t*, const uint8_t*, int32_t);

  // Sets the engine up for one key field. Fails with 12289 for a BLOB field type.
  explicit TnxCompositeKeyFieldEngine(const TnxKeyFieldSetup& aSetup);
  virtual ~TnxCompositeKeyFieldEngine() = default;
  TnxCompositeKeyFieldEngine(const TnxCompositeKeyFieldEngine&) = delete;
  TnxCompositeKeyFieldEngine& operator=(const TnxCompositeKeyFieldEngine&) = delete;

  // --- class-level operations (registry) ---
  using TnxFactory = std::unique_ptr<TnxCompositeKeyFieldEngine> (*)(const TnxKeyFieldSetup&);
  // An engine class for the registry; Parent links a subclass to its base so that
  // unregistering a class removes its subclasses too.
  struct TnxClass {
    const char* ClassName;
    const TnxClass* Parent;
    TnxFactory Create;
  };
  static const TnxClass ClassInfo;

  // Registers aClass under aName; a name registered already fails with 15503.
  static void Register(const std::string& aName, const TnxClass& aClass);
  // Removes every entry of aClass and of its subclasses.
  static void Unregister(const TnxClass& aClass);
  // The registered engine for aSetup.KeyFieldEngine, created for that key field. An
  // unregistered name fails with 15503 ("CompositeKeyFieldEngine "%s" is not registered").
  static std::unique_ptr<TnxCompositeKeyFieldEngine> CreateEngine(const TnxKeyFieldSetup& aSetup);
  // The same lookup and creation, then the engine is freed: rejects what creation rejects.
  static void CheckValidBase(const TnxKeyFieldSetup& aSetup);

  // --- bound routines ---
  int CompareKey(const uint8_t* a, const uint8_t* b) const { return fCompareKey(*this, a, b); }
  bool HasPartialCompare() const { return fPartialCompareKey != nullptr; }
  int PartialCompareKey(const uint8_t* a, const uint8_t* b, int32_t aPartialLen) const {
    return fPartialCompareKey(*this, a, b, aPartialLen);
  }
  int CompareFieldDirect(const uint8_t* aRec1, const uint8_t* aRec2) const { return fCompareField(*this, aRec1, aRec2); }
  bool HasPartialCompareFieldDirect() const { return fPartialCompareField != nullptr; }
  int PartialCompareFieldDirect(const uint8_t* aRec1, const uint8_t* aRec2, int32_t aPartialLen) const {
    return fPartialCompareField(*this, aRec1, aRec2, aPartialLen);
  }
  // aField: the record field's bytes; aKey: the key field's KL bytes, already zero.
  void BuildKey(const uint8_t* aField, uint8_t* aKey) const { fBuildKey(*this, aField, aKey); }
  // The key field's value; 8-bit text is read in code page C.
  TnxVariant KeyAsVariant(const uint8_t* aKey) const;

  // --- facts ---
  const std::string& FieldName() const { return ckfeFieldName; }
  TnxFieldType FieldType() const { return ckfeFieldType; }
  int32_t FieldDecPl() const { return ckfeFieldDecPl; }
  int32_t FieldLength() const { return ckfeFieldLength; }
  int32_t FieldOffset() const { return ckfeFieldOffset; }
  int32_t FieldNumber() const { return ckfeFieldNumber; }
  int32_t KeyChars() const { return ckfeKeyChars; }
  int32_t KeyLength() const { return ckfeKeyLength; }
  int32_t BuildKeyLength() const { return ckfeBuildKeyLength; }
  int32_t KeyUnits() const { return ckfeKeyUnits; }
  uint32_t Locale() const { return ckfeLocale; }
  bool UseByteOrder() const { return ckfeUseByteOrder; }
  uint32_t CompareFlags() const { return ckfeCompareFlags; }
  uint32_t StorageCodepage() const { return ckfeStorageCodepage; }
  uint32_t CompareCodepage() const { return ckfeCompareCodepage; }
  bool NLSVersionChanged() const { return ckfeNLSVersionChanged; }
  bool Ascend() const { return ascend_; }
  bool InvertNull() const { return invertNull_; }
  bool FilterNull() const { return filterNull_; }
  bool FilterNonNull() const { return filterNonNull_; }
  bool KeySameAsRecordFormat() const { return keySameAsRecordFormat_; }
  bool Converts() const { return converts_; }
  bool StorageIsMultiByte() const { return storageMultiByte_; }
  bool CompareIsMultiByte() const { return compareMultiByte_; }
  const platform::TnxCollator* Collator() const { return collator_; }

protected:
  // Replaces the builder for the string types with the digits-only builder.
  void UseDigitsOnlyBuilder();

  std::string ckfeFieldName;
  TnxFieldType ckfeFieldType;
  int32_t ckfeFieldDecPl = 0;
  int32_t ckfeFieldLength = 0;
  int32_t ckfeFieldOffset = 0;
  int32_t ckfeFieldNumber = 0;
  int32_t ckfeKeyChars = 0;
  int32_t ckfeKeyLength = 0;
  int32_t ckfeBuildKeyLength = 0;
  int32_t ckfeKeyUnits = 0;
  uint32_t ckfeLocale = 0;
  bool ckfeUseByteOrder = true;
  uint32_t ckfeCompareFlags = 0;
  uint32_t ckfeStorageCodepage = 0;
  uint32_t ckfeCompareCodepage = 0;
  bool ckfeNLSVersionChanged = false;

  bool ascend_ = true;
  bool invertNull_ = false;
  bool filterNull_ = false;
  bool filterNonNull_ = false;
  bool keySameAsRecordFormat_ = true;
  bool converts_ = false;
  bool storageMultiByte_ = false;
  bool compareMultiByte_ = false;
  bool guidAsText_ = false;
  int32_t fieldUnits_ = 0;
  const platform::TnxCollator* collator_ = nullptr;

  TnxCompareKeyFunc fCompareKey = nullptr;
  TnxPartialCompareKeyFunc fPartialCompareKey = nullptr;
  TnxCompareFieldFunc fCompareField = nullptr;
  TnxPartialCompareFieldFunc fPartialCompareField = nullptr;
  TnxBuildKeyFunc fBuildKey = nullptr;

private:
  void BindCompare();
  void BindBuilder();
  void BindFieldCompare();
};

// "NumbersOnly": like the default engine, but the three string types keep only the digits
// "0" to "9" of a value, in their order.
class TnxNumbersOnlyCKFE : public TnxCompositeKeyFieldEngine {
public:
  explicit TnxNumbersOnlyCKFE(const TnxKeyFieldSetup& aSetup);
  static const TnxClass ClassInfo;
};

}  // namespace nx::indexes
