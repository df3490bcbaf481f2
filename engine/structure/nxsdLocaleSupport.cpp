#include "engine/structure/nxsdLocaleSupport.h"

#include <algorithm>
#include <iterator>

namespace nx::structure {

namespace {

struct LanguageCodePage {
  uint16_t PrimaryLanguage;  // low 10 bits of an LCID
  uint16_t CodePage;
};

// Primary languages with their default ANSI code page. Sub-languages of a listed language share
// its code page, except the few handled in LocaleDefaultAnsiCodePage.
constexpr LanguageCodePage kLanguages[] = {
    {0x01, 1256},  // Arabic
    {0x02, 1251},  // Bulgarian
    {0x03, 1252},  // Catalan
    {0x04, 936},   // Chinese (950 for Taiwan, Hong Kong, Macao)
    {0x05, 1250},  // Czech
    {0x06, 1252},  // Danish
    {0x07, 1252},  // German
    {0x08, 1253},  // Greek
    {0x09, 1252},  // English
    {0x0A, 1252},  // Spanish
    {0x0B, 1252},  // Finnish
    {0x0C, 1252},  // French
    {0x0D, 1255},  // Hebrew
    {0x0E, 1250},  // Hungarian
    {0x0F, 1252},  // Icelandic
    {0x10, 1252},  // Italian
    {0x11, 932},   // Japanese
    {0x12, 949},   // Korean
    {0x13, 1252},  // Dutch
    {0x14, 1252},  // Norwegian
    {0x15, 1250},  // Polish
    {0x16, 1252},  // Portuguese
    {0x18, 1250},  // Romanian
    {0x19, 1251},  // Russian
    {0x1A, 1250},  // Croatian / Serbian (Latin)
    {0x1B, 1250},  // Slovak
    {0x1C, 1250},  // Albanian
    {0x1D, 1252},  // Swedish
    {0x1E, 874},   // Thai
    {0x1F, 1254},  // Turkish
    {0x21, 1252},  // Indonesian
    {0x22, 1251},  // Ukrainian
    {0x23, 1251},  // Belarusian
    {0x24, 1250},  // Slovenian
    {0x25, 1257},  // Estonian
    {0x26, 1257},  // Latvian
    {0x27, 1257},  // Lithuanian
    {0x2A, 1258},  // Vietnamese
    {0x2D, 1252},  // Basque
    {0x2F, 1251},  // Macedonian
    {0x36, 1252},  // Afrikaans
    {0x38, 1252},  // Faroese
    {0x3E, 1252},  // Malay
    {0x41, 1252},  // Swahili
    {0x56, 1252},  // Galician
};

const LanguageCodePage* FindLanguage(uint32_t aLocale) {
  uint32_t primary = aLocale & 0x3FF;
  auto it = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                         [&](const LanguageCodePage& l) { return l.PrimaryLanguage == primary; });
  return it == std::end(kLanguages) ? nullptr : it;
}

constexpr uint16_t kCodePages[] = {437,  737,  775,  850,  852,  855,  857,  858,  860,  861,
                                   862,  863,  864,  865,  866,  869,  874,  932,  936,  949,
                                   950,  1200, 1201, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                                   1257, 1258, 20127, 28591, 28592, 28595, 28597, 28605, 65001};

}  // namespace

bool IsLocaleInstalled(uint32_t aLocale) {
  // Sort identifiers (bits 16..19) other than the default are not served.
  if (aLocale == 0 || (aLocale >> 16) != 0) return false;
  uint32_t sub = (aLocale >> 10) & 0x3F;
  return sub != 0 && FindLanguage(aLocale) != nullptr;
}

uint32_t LocaleDefaultAnsiCodePage(uint32_t aLocale) {
  if (!IsLocaleInstalled(aLocale)) return 0;
  uint32_t primary = aLocale & 0x3FF;
  uint32_t sub = (aLocale >> 10) & 0x3F;
  if (primary == 0x04 && (sub == 1 || sub == 3 || sub == 5)) return 950;
  if (primary == 0x1A && (sub == 3 || sub == 7)) return 1251;  // Serbian (Cyrillic)
  return FindLanguage(aLocale)->CodePage;
}

bool IsValidCodePage(uint32_t aCodePage) {
  return std::find(std::begin(kCodePages), std::end(kCodePages), aCodePage) != std::end(kCodePages);
}

}  // namespace nx::structure
