// Windows locale identifiers (LCIDs) and what the engine needs of them.
//
// Table dictionaries name locales by Windows LCID (1033 en-US, 1031 de-DE, 1049 ru-RU, 1058
// uk-UA, ...). The platform keeps a table of the locales it knows: each maps to its ICU locale
// name (used for collation and locale data) and to its default ANSI code page (0 for the
// locales that Windows gives no ANSI code page, the Unicode-only ones such as hi-IN).
// A locale is "supported/installed" when it is in the table. The pseudo identifiers
// LOCALE_USER_DEFAULT (0x0400) and LOCALE_SYSTEM_DEFAULT (0x0800) stand for the user's locale,
// LOCALE_INVARIANT (0x007F) for the invariant locale; 0 is no locale.
//
// The user's locale is derived once from the POSIX locale (LC_ALL, LC_COLLATE, LANG) and may be
// set by the program; 1033 (en-US) when the POSIX locale names none of the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nx::platform {

inline constexpr uint32_t kLocaleUserDefault = 0x0400;
inline constexpr uint32_t kLocaleSystemDefault = 0x0800;
inline constexpr uint32_t kLocaleInvariant = 0x007F;

struct TnxLocaleEntry {
  uint32_t lcid;
  const char* name;           // Windows locale name, "de-DE"
  const char* icuName;        // ICU locale name, "de_DE" (with keywords for sort variants)
  uint32_t ansiCodePage;      // default ANSI code page; 0 = none
};

// The known locales in ascending LCID order.
const std::vector<TnxLocaleEntry>& LocaleTable();

// aLcid with the user/system default pseudo identifiers replaced by the user's locale.
uint32_t ResolveLocale(uint32_t aLcid);

// The table entry of aLcid (resolved), or nullptr when the locale is not known (and for 0).
const TnxLocaleEntry* FindLocale(uint32_t aLcid);

// True when aLcid (resolved) is a known locale.
bool IsLocaleSupported(uint32_t aLcid);

// The default ANSI code page of aLcid; 0 for 0, an unknown locale or a Unicode-only locale.
uint32_t LocaleAnsiCodePage(uint32_t aLcid);

// The ICU locale name of aLcid; "" for 0 or an unknown locale ("" is also ICU's root locale).
std::string LocaleIcuName(uint32_t aLcid);

// The LCID for a POSIX or BCP 47 locale name ("de_DE.UTF-8", "uk-UA", "de"): the exact
// language-territory entry, else the first entry of the language; 0 when none fits.
uint32_t LocaleFromName(std::string_view aName);

// The user's locale (also the system's and the threads' locale here).
uint32_t UserDefaultLocale();
// Sets the user's locale. Raises EnxBaseException 0x273B with "Locale not supported/installed: N"
// for an unknown locale.
void SetUserDefaultLocale(uint32_t aLcid);

}  // namespace nx::platform
