/*
 * Flattens a key descriptor and the dictionary objects around it into the plain TnxKeySetup that a
 * key engine is created from. The table's fields come from the caller or from a search up the
 * parent chain; then each key field is joined with its table field and its locale settings. A
 * missing fields descriptor, a bad field number or a locale without a code page raises an
 * exception, so no partial setup is returned.
 */
#include "engine/indexes/nxsiKeySetup.h"

#include "engine/errors/nxllOSError.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdLocaleSupport.h"
#include "engine/structure/nxsdTableDescriptor.h"

namespace nx::indexes {

using namespace nx::structure;

namespace {

const TnxDataDictionary* DictionaryOf(const TnxDictionaryItem* aItem) {
  // The walk starts at the item itself, so a dictionary passed in is its own answer, and a null
  // item gives nullptr.
  for (; aItem; aItem = aItem->Parent())
    if (auto* dictionary = dynamic_cast<const TnxDataDictionary*>(aItem)) return dictionary;
  return nullptr;
}

// The field's storage code page: frozen on the field while the cache is active, else from the
// nearest locale up the tree.
uint32_t StorageCodepageOf(const TnxFieldDescriptor& aField) {
  if (aField.StorageCodePage() != 0) return aField.StorageCodePage();
  // Stops at the first localized ancestor and takes its code page even when that is 0; items
  // further up are not asked.
  for (const TnxDictionaryItem* item = aField.Parent(); item; item = item->Parent())
    if (auto* localized = dynamic_cast<const TnxLocalizedDictionaryItem*>(item)) return localized->GetStorageCodePage();
  return 0;
}

}  // namespace

TnxKeySetup nxKeySetupFor(const TnxBaseKeyDescriptor& aKey, const TnxFieldsDescriptor* aFields) {
  TnxKeySetup setup;
  setup.DescriptorClassName = aKey.ClassName();
  setup.HasFilter = aKey.Filter != nullptr;
  // Any other kind of key returns with just its class name and filter flag. This comes before the
  // fields lookup, so such a key needs no fields descriptor.
  const auto* comp = dynamic_cast<const TnxCompKeyDescriptor*>(&aKey);
  if (!comp) return setup;

  // The loop also tests aFields, so a table whose fields descriptor is null is passed over and the
  // search goes on upwards.
  if (!aFields) {
    // The fields of the table the key belongs to.
    for (const TnxDictionaryItem* item = aKey.Parent(); item && !aFields; item = item->Parent())
      if (auto* table = dynamic_cast<const TnxBaseTableDescriptor*>(item)) aFields = table->tdFieldsDescriptor.get();
    if (!aFields)
      throw EnxBaseKeyEngineException(0x2208, "No related Descriptor of type TnxFieldsDescriptor could be found");
  }
  setup.RecordNullFlagsOffset = aFields->GetLogicalRecordLength();
  const TnxDataDictionary* dictionary = DictionaryOf(&aKey);

  for (const auto& keyField : comp->ckdKeyFields) {
    // Field numbers count from 0: with 5 fields, 0 to 4 are accepted, while -1 and 5 give null
    // here and raise below.
    const TnxFieldDescriptor* field =
        keyField->kfdFieldNumber >= 0 && keyField->kfdFieldNumber < aFields->FieldCount()
            ? aFields->FieldDescriptor(keyField->kfdFieldNumber)
            : nullptr;
    if (!field)
      throw EnxBaseKeyEngineException(0x270F, errors::nxFormat("Invalid field number: %d", keyField->kfdFieldNumber));
    // Declared inside the loop so that text or locale settings of one key field cannot carry over
    // to the next.
    TnxKeyFieldSetup s;
    s.FieldName = field->Name();
    s.FieldType = field->Type();
    s.FieldUnits = field->Units();
    s.FieldDecPl = field->DecPl();
    s.FieldLength = field->Length();
    s.FieldOffset = field->Offset();
    s.FieldNumber = field->Number();
    s.StorageCodepage = StorageCodepageOf(*field);
    s.KeyFieldEngine = keyField->kfdKeyFieldEngine;
    s.Ascend = keyField->kfdAscend;
    s.NullBehaviour = keyField->kfdNullBehaviour;
    s.OverrideLengthBytes = keyField->kfdOverrideLengthBytes;
    s.OverrideLengthChars = keyField->kfdOverrideLengthChars;
    if (auto* text = dynamic_cast<const TnxTextKeyFieldDescriptor*>(keyField.get())) {
      s.IsTextKeyField = true;
      s.IgnoreCase = text->tkfIgnoreCase;
    }
    if (const TnxLocaleDescriptor* locale = keyField->GetUsedLocaleDescriptor()) {
      s.HasLocaleDescriptor = true;
      s.Locale = locale->ldLocale;
      s.LocaleFlags = locale->GetFlags();
      // Locale 0 skips the lookup and leaves CompareCodepage at its initial value; for other
      // locales a result of 0 counts as failure.
      if (s.Locale != 0) {
        s.CompareCodepage = LocaleDefaultAnsiCodePage(s.Locale);
        if (s.CompareCodepage == 0) throw errors::nxOSException(0, 0, "[unknown]");
      }
      if (locale->ldNLSVersionInfoBuild) {
        const TnxNLSVersionRecord& r = *locale->ldNLSVersionInfoBuild;
        s.HasRecordedNLSVersion = true;
        s.RecordedNLSVersion.NLSVersion = static_cast<uint32_t>(r.NLSVersion);
        s.RecordedNLSVersion.DefinedVersion = static_cast<uint32_t>(r.DefinedVersion);
        s.RecordedNLSVersion.EffectiveLocale = static_cast<uint32_t>(r.EffectiveLocale);
        std::copy(std::begin(r.CustomVersion), std::end(r.CustomVersion), s.RecordedNLSVersion.CustomVersion);
      }
    }
    s.InDictionary = dictionary != nullptr;
    // A key with no dictionary above it falls back to byte order.
    s.UseByteOrderForWideString = dictionary ? dictionary->ddUseByteOrderForWideString : true;
    setup.Fields.push_back(std::move(s));
  }
  return setup;
}

std::unique_ptr<TnxBaseKeyEngine> nxCreateKeyEngine(const TnxBaseKeyDescriptor& aKey,
                                                    const TnxFieldsDescriptor* aFields) {
  return TnxBaseKeyEngine::CreateFor(nxKeySetupFor(aKey, aFields));
}

}  // namespace nx::indexes
