// What the dictionary needs to know about Windows locale identifiers and code pages: whether the
// platform can serve a locale, a locale's default ANSI code page, and whether a code page exists.
#pragma once

#include <cstdint>

namespace nx::structure {

// True when aLocale (a Windows LCID) names a locale the platform can map; 0 is never installed.
bool IsLocaleInstalled(uint32_t aLocale);
// The default ANSI code page of aLocale, 0 when the locale is unknown.
uint32_t LocaleDefaultAnsiCodePage(uint32_t aLocale);
// True when aCodePage is a Windows code page the platform converts.
bool IsValidCodePage(uint32_t aCodePage);

}  // namespace nx::structure
