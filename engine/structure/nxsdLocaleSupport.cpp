/*
 * Answers the dictionary's locale and code page questions by treating 0 as no locale or code page
 * before asking the platform layer.
 */
#include "engine/structure/nxsdLocaleSupport.h"

#include "platform/codepage.h"
#include "platform/locale.h"

namespace nx::structure {

bool IsLocaleInstalled(uint32_t aLocale) { return aLocale != 0 && nx::platform::IsLocaleSupported(aLocale); }

uint32_t LocaleDefaultAnsiCodePage(uint32_t aLocale) {
  return aLocale == 0 ? 0 : nx::platform::LocaleAnsiCodePage(aLocale);
}

bool IsValidCodePage(uint32_t aCodePage) { return aCodePage != 0 && nx::platform::IsValidCodePage(aCodePage); }

}  // namespace nx::structure
