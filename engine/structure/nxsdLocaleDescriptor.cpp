/*
 * Loads the locale settings used by localized descriptors, turns them into comparison flags and a
 * code page, and checks that the system supports them. ReadLocalePartOf is the entry point for an
 * owner: it reads whether a locale is stored, creates the named class and hands over to
 * LoadFromReader.
 */
#include "engine/structure/nxsdLocaleDescriptor.h"

#include <cstring>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdLocaleSupport.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::nxFormat;

// Registered in the Locale family, which ReadLocalePartOf searches.
NX_DEFINE_DESCRIPTOR_CLASS(TnxLocaleDescriptor, TnxDictionaryItem, TnxDescriptorFamily::Locale)

TnxLocaleDescriptor::TnxLocaleDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

uint32_t TnxLocaleDescriptor::GetFlags() const {
  uint32_t flags = 0;
  if (ldIgnoreKanaType) flags |= kLocaleFlagIgnoreKanaType;
  if (ldIgnoreNonSpace) flags |= kLocaleFlagIgnoreNonSpace;
  if (ldIgnoreSymbols) flags |= kLocaleFlagIgnoreSymbols;
  if (ldIgnoreWidth) flags |= kLocaleFlagIgnoreWidth;
  if (ldUseStringSort) flags |= kLocaleFlagStringSort;
  return flags;
}

// An explicit override wins over the locale's own ANSI code page; 0 means neither is set.
uint32_t TnxLocaleDescriptor::GetStorageCodePage() const {
  if (ldOverrideStorageCodepage != 0) return ldOverrideStorageCodepage;
  if (ldLocale != 0) return LocaleDefaultAnsiCodePage(ldLocale);
  return 0;
}

void TnxLocaleDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  ldVersion = aReader.ReadVersion(1, 2);
  ldLocale = static_cast<uint32_t>(aReader.ReadInteger());
  ldIgnoreKanaType = aReader.ReadBoolean();
  ldIgnoreNonSpace = aReader.ReadBoolean();
  ldIgnoreSymbols = aReader.ReadBoolean();
  ldIgnoreWidth = aReader.ReadBoolean();
  ldUseStringSort = aReader.ReadBoolean();
  ldOverrideStorageCodepage = static_cast<uint32_t>(aReader.ReadInteger());
  // Cleared first so that a stream without version information does not keep an older record.
  ldNLSVersionInfoBuild.reset();
  // The version test must come first: version 1 has no presence flag, and reading one would
  // consume the next item's value.
  if (ldVersion >= 2 && aReader.ReadBoolean()) {
    TnxNLSVersionRecord rec;
    rec.NLSVersion = aReader.ReadInteger();
    rec.DefinedVersion = aReader.ReadInteger();
    rec.EffectiveLocale = aReader.ReadInteger();
    std::vector<uint8_t> guid = aReader.ReadBytes();
    // The size must match exactly before the copy into the fixed-size member.
    if (guid.size() != sizeof(rec.CustomVersion)) throw EnxReadError(kStreamReadError);
    std::memcpy(rec.CustomVersion, guid.data(), guid.size());
    ldNLSVersionInfoBuild = rec;
  }
}

// Zero means not set for both values, so neither is checked then.
void TnxLocaleDescriptor::CheckValid(bool) {
  if (ldLocale != 0 && !IsLocaleInstalled(ldLocale))
    throw EnxBaseDictionaryException(
        0x273B, nxFormat("Locale not supported/installed: %d", static_cast<int>(ldLocale)));
  if (ldOverrideStorageCodepage != 0 && !IsValidCodePage(ldOverrideStorageCodepage))
    throw EnxBaseDictionaryException(
        0x273B, nxFormat("Invalid codepage: %d", static_cast<int>(ldOverrideStorageCodepage)));
}

// Returns nullptr when no locale is stored.
std::unique_ptr<TnxLocaleDescriptor> ReadLocalePartOf(TnxReader& aReader, TnxDictionaryItem* aParent) {
  aReader.ExpectOne();
  if (!aReader.ReadBoolean()) return nullptr;
  const TnxDescriptorClass& cls = ReadClassName(aReader, TnxDescriptorFamily::Locale, "LocaleDescriptor");
  auto locale = CreateDescriptor<TnxLocaleDescriptor>(cls, aParent, "LocaleDescriptor");
  locale->LoadFromReader(aReader);
  return locale;
}

}  // namespace nx::structure
