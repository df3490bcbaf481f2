/*
 * Works out, for one field of a composite key, how long its key part is and which routines build
 * and compare it. A locked registry maps lower-case engine names to class records; CreateEngine
 * looks up the name from the set-up and calls the record's Create. The base constructor derives
 * lengths, null handling, code pages and collation, then binds the key compare, the builder and
 * the field compare, the last of which depends on the other two. The digits-only engine lets all
 * this run and then replaces the builder.
 */
#include "engine/indexes/nxsiCompositeKeyFieldEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "engine/errors/nxllException.h"
#include "engine/indexes/nxsiKeyFieldRoutines.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "platform/locale.h"

namespace nx::indexes {

using namespace nx::structure;
using errors::EnxBaseException;
using errors::nxFormat;

int32_t nxKeyFieldLength(TnxFieldType aType, int32_t aFieldLength, int32_t aFieldUnits, int32_t aOverrideLengthBytes,
                         int32_t aOverrideLengthChars) {
  switch (aType) {
    case nxtByteArray:
      // A byte override can only shorten a byte array; zero or a value not below the field length
      // is ignored.
      return (aOverrideLengthBytes > 0 && aOverrideLengthBytes < aFieldLength) ? aOverrideLengthBytes : aFieldLength;
    case nxtShortString:
    case nxtNullString:
    case nxtWideString: {
      int32_t length = aFieldLength;
      // One unit is added to the characters: 10 of 30 wide characters give (10 + 1) * 2 = 22
      // bytes.
      if (aOverrideLengthChars > 0 && aOverrideLengthChars < aFieldUnits)
        length = (aOverrideLengthChars + 1) * (aType == nxtWideString ? 2 : 1);
      // For the single-byte string types a larger byte override wins, even beyond the field
      // length: 10 characters give 11 bytes, but an override of 21 makes it 21.
      if (aType != nxtWideString && aOverrideLengthBytes > length) length = aOverrideLengthBytes;
      return length;
    }
    default:
      return aFieldLength;
  }
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

using structure::nxLowerCaseName;

struct Registry {
  std::mutex lock;
  std::map<std::string, const TnxCompositeKeyFieldEngine::TnxClass*> entries;  // by lower-case name
};

// Created on first use, so registrations made during static initialization find it ready, and
// never deleted, so it can still be used during program exit. The empty name selects the base
// engine.
Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;
    r->entries[""] = &TnxCompositeKeyFieldEngine::ClassInfo;
    r->entries["numbersonly"] = &TnxNumbersOnlyCKFE::ClassInfo;
    return r;
  }();
  return *registry;
}

// A class counts as inheriting from itself.
bool InheritsFrom(const TnxCompositeKeyFieldEngine::TnxClass* c, const TnxCompositeKeyFieldEngine::TnxClass* base) {
  for (; c; c = c->Parent)
    if (c == base) return true;
  return false;
}

std::unique_ptr<TnxCompositeKeyFieldEngine> CreateDefault(const TnxKeyFieldSetup& s) {
  return std::make_unique<TnxCompositeKeyFieldEngine>(s);
}
std::unique_ptr<TnxCompositeKeyFieldEngine> CreateNumbersOnly(const TnxKeyFieldSetup& s) {
  return std::make_unique<TnxNumbersOnlyCKFE>(s);
}

}  // namespace

const TnxCompositeKeyFieldEngine::TnxClass TnxCompositeKeyFieldEngine::ClassInfo = {"TnxCompositeKeyFieldEngine",
                                                                                    nullptr, &CreateDefault};
const TnxCompositeKeyFieldEngine::TnxClass TnxNumbersOnlyCKFE::ClassInfo = {
    "TnxNumbersOnlyCKFE", &TnxCompositeKeyFieldEngine::ClassInfo, &CreateNumbersOnly};

// Stores the address of aClass, not a copy, so the record must outlive its entry. Names differing
// only in case collide, and the empty name is already taken.
void TnxCompositeKeyFieldEngine::Register(const std::string& aName, const TnxClass& aClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const std::string key = nxLowerCaseName(aName);
  if (r.entries.count(key))
    throw EnxCompositeKeyFieldEngineException(0x3C8F, nxFormat("CompositeKeyFieldEngine \"%s\" is already registered",
                                                               aName.c_str()));
  r.entries[key] = &aClass;
}

// Removes aClass and its descendants under whatever names they were registered; the base class
// record would take the two built-in entries with it.
void TnxCompositeKeyFieldEngine::Unregister(const TnxClass& aClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::erase_if(r.entries, [&](const auto& e) { return InheritsFrom(e.second, &aClass); });
}

std::unique_ptr<TnxCompositeKeyFieldEngine> TnxCompositeKeyFieldEngine::CreateEngine(const TnxKeyFieldSetup& aSetup) {
  // The lock covers only the lookup. Create runs after it is released, so an engine constructor
  // may use the registry without blocking on the non-recursive mutex.
  const TnxClass* found = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.entries.find(nxLowerCaseName(aSetup.KeyFieldEngine));
    if (it != r.entries.end()) found = it->second;
  }
  if (!found)
    throw EnxCompositeKeyFieldEngineException(
        0x3C8F, nxFormat("CompositeKeyFieldEngine \"%s\" is not registered", aSetup.KeyFieldEngine.c_str()));
  return found->Create(aSetup);
}

// Builds an engine and discards it, so a bad set-up raises the same exceptions here as in
// CreateEngine.
void TnxCompositeKeyFieldEngine::CheckValidBase(const TnxKeyFieldSetup& aSetup) { CreateEngine(aSetup); }

// ---------------------------------------------------------------------------------------------
// Set-up

TnxCompositeKeyFieldEngine::TnxCompositeKeyFieldEngine(const TnxKeyFieldSetup& s)
    : ckfeFieldName(s.FieldName),
      ckfeFieldType(s.FieldType),
      ckfeFieldDecPl(s.FieldDecPl),
      ckfeFieldLength(s.FieldLength),
      ckfeFieldOffset(s.FieldOffset),
      ckfeFieldNumber(s.FieldNumber),
      fieldUnits_(s.FieldUnits) {
  const TnxFieldType t = s.FieldType;
  const bool stringType = t == nxtShortString || t == nxtNullString || t == nxtWideString;
  if (stringType) {
    ckfeKeyChars = (s.OverrideLengthChars > 0 && s.OverrideLengthChars < s.FieldUnits) ? s.OverrideLengthChars
                                                                                       : s.FieldUnits;
  }
  ckfeKeyLength = nxKeyFieldLength(t, s.FieldLength, s.FieldUnits, s.OverrideLengthBytes, s.OverrideLengthChars);
  // The key can be longer than the field through a byte override: a field of 11 with an override
  // of 21 has key length 21 but build length 11.
  ckfeBuildKeyLength = std::min(ckfeKeyLength, s.FieldLength);
  ckfeKeyUnits = stringType ? ckfeKeyChars : s.FieldUnits;
  ascend_ = s.Ascend;

  // nbAsAscend inverts nulls for descending keys only. The two filter modes set their own flag and
  // leave the null order alone.
  switch (s.NullBehaviour) {
    case nbTop: break;
    case nbBottom: invertNull_ = true; break;
    case nbAsAscend: invertNull_ = !s.Ascend; break;
    case nbFilterNull: filterNull_ = true; break;
    case nbFilterNonNull: filterNonNull_ = true; break;
  }

  ckfeStorageCodepage = s.StorageCodepage;
  ckfeLocale = s.HasLocaleDescriptor ? s.Locale : 0;
  // Without a locale the compare code page is 0, which also keeps converts_ false below.
  ckfeCompareCodepage = ckfeLocale ? s.CompareCodepage : 0;

  ckfeCompareFlags = (s.IsTextKeyField && s.IgnoreCase) ? platform::kNormIgnoreCase : 0;
  if (s.HasLocaleDescriptor) ckfeCompareFlags |= s.LocaleFlags;

  // A differing collation version is only recorded in a flag, not raised. A current version
  // supplied by the set-up is used before the platform is asked.
  if (s.HasLocaleDescriptor && ckfeLocale != 0 && s.HasRecordedNLSVersion) {
    const bool textType = t == nxtChar || t == nxtWideChar || t == nxtBlobMemo || t == nxtShortString ||
                          t == nxtNullString || t == nxtWideString || t == nxtBlobWideMemo;
    const platform::TnxNLSVersionInfo current =
        s.HasCurrentNLSVersion ? s.CurrentNLSVersion : platform::CollationVersion(ckfeLocale);
    if (textType && !(current == s.RecordedNLSVersion)) ckfeNLSVersionChanged = true;
  }

  // No locale means byte order, except for wide types in a dictionary, where the set-up decides.
  // If it declines byte order, a collator for locale 0 is fetched below.
  ckfeUseByteOrder = ckfeLocale == 0;
  if ((t == nxtWideChar || t == nxtWideString) && ckfeLocale == 0)
    ckfeUseByteOrder = s.InDictionary ? s.UseByteOrderForWideString : true;

  storageMultiByte_ = ckfeStorageCodepage != 0 && platform::CodepageMaxCharSize(ckfeStorageCodepage) > 1;
  compareMultiByte_ = ckfeCompareCodepage != 0 && platform::CodepageMaxCharSize(ckfeCompareCodepage) > 1;
  converts_ = ckfeStorageCodepage != 0 && ckfeCompareCodepage != 0 && ckfeStorageCodepage != ckfeCompareCodepage;
  if (!ckfeUseByteOrder) collator_ = &platform::TnxCollator::For(ckfeLocale, ckfeCompareFlags);
  guidAsText_ = t == nxtGuid && s.IsTextKeyField;
  // Replaces any collator chosen above: GUIDs compared as text use the system default locale
  // without flags, whatever the field's own locale.
  if (guidAsText_) collator_ = &platform::TnxCollator::For(platform::kLocaleSystemDefault, 0);

  if (nxIsBlobFieldType(t))
    throw EnxCompositeKeyFieldEngineException(
        0x3001, nxFormat("FieldType \"%s\" not supported by TnxCompositeKeyFieldEngine",
                         std::string(nxFieldTypeDisplayName(t)).c_str()));
  // A missing compare routine marks an unsupported type, so this comes first. BindFieldCompare
  // must come last, because it reads fPartialCompareKey and the format flag that BindBuilder may
  // clear.
  BindCompare();
  if (!fCompareKey)
    throw EnxCompositeKeyFieldEngineException(
        0x3001, nxFormat("FieldType \"%s\" not supported by TnxCompositeKeyFieldEngine",
                         std::string(nxFieldTypeDisplayName(t)).c_str()));
  BindBuilder();
  BindFieldCompare();
}

void TnxCompositeKeyFieldEngine::BindCompare() {
  // Case is read from the combined flags, so ignoring case through the locale flags counts as much
  // as the field's own setting.
  const routines::TnxCompareBinding b =
      routines::BindCompare(ckfeFieldType, ascend_, (ckfeCompareFlags & platform::kNormIgnoreCase) != 0,
                            ckfeUseByteOrder, compareMultiByte_, guidAsText_);
  fCompareKey = b.Compare;
  fPartialCompareKey = b.PartialCompare;
}

void TnxCompositeKeyFieldEngine::BindBuilder() {
  fBuildKey = &routines::BuildCopy;
  switch (ckfeFieldType) {
    case nxtShortString:
    case nxtNullString: {
      const bool shortStr = ckfeFieldType == nxtShortString;
      // Conversion takes precedence over shortening, and the build length then stays as the
      // constructor set it.
      if (converts_) {
        fBuildKey = shortStr ? &routines::BuildShortStrConvert : &routines::BuildNullStrConvert;
        keySameAsRecordFormat_ = false;
      } else if (ckfeKeyChars < fieldUnits_) {
        // With multi-byte storage a character count gives no byte count, so a truncating builder
        // is used. With single-byte storage a smaller build length is enough: 10 characters give
        // 11 bytes.
        if (storageMultiByte_) {
          fBuildKey = shortStr ? &routines::BuildShortStrTruncate : &routines::BuildNullStrTruncate;
        } else {
          ckfeBuildKeyLength = ckfeKeyChars + 1;
        }
        keySameAsRecordFormat_ = false;
      }
      // Reached with BuildCopy both for full-length strings and for those shortened through the
      // build length alone.
      if (fBuildKey == &routines::BuildCopy)
        fBuildKey = shortStr ? &routines::BuildShortStrPlain : &routines::BuildNullStrPlain;
      break;
    }
    case nxtWideString:
      if (ckfeKeyChars < fieldUnits_) {
        ckfeBuildKeyLength = (ckfeKeyChars + 1) * 2;
        keySameAsRecordFormat_ = false;
      }
      fBuildKey = &routines::BuildWideStrPlain;
      break;
    default:
      break;
  }
}

void TnxCompositeKeyFieldEngine::BindFieldCompare() {
  // Both tests are needed: a byte override can make the key longer than the field while the format
  // flag is still set. The partial compare stays null when the type has none for keys.
  if (keySameAsRecordFormat_ && ckfeKeyLength == ckfeFieldLength) {
    fCompareField = &routines::CompareFieldInPlace;
    fPartialCompareField = fPartialCompareKey ? &routines::PartialCompareFieldInPlace : nullptr;
  } else {
    fCompareField = &routines::CompareFieldBuilt;
    fPartialCompareField = fPartialCompareKey ? &routines::PartialCompareFieldBuilt : nullptr;
  }
}

void TnxCompositeKeyFieldEngine::UseDigitsOnlyBuilder() {
  switch (ckfeFieldType) {
    case nxtShortString: fBuildKey = &routines::BuildShortStrDigits; break;
    case nxtNullString: fBuildKey = &routines::BuildNullStrDigits; break;
    case nxtWideString: fBuildKey = &routines::BuildWideStrDigits; break;
    // Other field types keep the builder and compare routines the base constructor bound.
    default: return;
  }
  // A digits-only key differs from the record even at full length. Without clearing the flag and
  // binding again, such a field would still be compared in place.
  keySameAsRecordFormat_ = false;
  BindFieldCompare();
}

TnxVariant TnxCompositeKeyFieldEngine::KeyAsVariant(const uint8_t* aKey) const {
  return routines::DecodeKeyField(*this, aKey);
}

// Relies on the base constructor having finished, since that binds the builder replaced here; the
// key compare routines stay as they were bound.
TnxNumbersOnlyCKFE::TnxNumbersOnlyCKFE(const TnxKeyFieldSetup& aSetup) : TnxCompositeKeyFieldEngine(aSetup) {
  UseDigitsOnlyBuilder();
}

}  // namespace nx::indexes
