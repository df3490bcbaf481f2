/*
 * Looks up locales by numeric identifier or by name in one constant table, and keeps the
 * process-wide default locale. Lookups by identifier go through FindLocale, which first replaces
 * the two default placeholders with the current default and then searches by bisection, so the
 * table must stay sorted by lcid. LocaleFromName scans the table in order instead, so the order
 * also decides which entry wins when several fit. The default is taken from the environment when
 * first needed and can be replaced by SetUserDefaultLocale; it is held in an atomic, so threads
 * may read it while another sets it.
 */
#include "platform/locale.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "engine/errors/nxllException.h"

namespace nx::platform {

namespace {

// Windows locales with their ICU names and default ANSI code pages, in ascending LCID order.
// Sort variants (identifiers above 0xFFFF) carry the sort order as an ICU collation keyword.
const std::vector<TnxLocaleEntry> kLocales = {
    {0x007F, "iv", "", 1252},
    {0x0401, "ar-SA", "ar_SA", 1256},
    {0x0402, "bg-BG", "bg_BG", 1251},
    {0x0403, "ca-ES", "ca_ES", 1252},
    {0x0404, "zh-TW", "zh_TW", 950},
    {0x0405, "cs-CZ", "cs_CZ", 1250},
    {0x0406, "da-DK", "da_DK", 1252},
    {0x0407, "de-DE", "de_DE", 1252},
    {0x0408, "el-GR", "el_GR", 1253},
    {0x0409, "en-US", "en_US", 1252},
    {0x040A, "es-ES_tradnl", "es_ES@collation=traditional", 1252},
    {0x040B, "fi-FI", "fi_FI", 1252},
    {0x040C, "fr-FR", "fr_FR", 1252},
    {0x040D, "he-IL", "he_IL", 1255},
    {0x040E, "hu-HU", "hu_HU", 1250},
    {0x040F, "is-IS", "is_IS", 1252},
    {0x0410, "it-IT", "it_IT", 1252},
    {0x0411, "ja-JP", "ja_JP", 932},
    {0x0412, "ko-KR", "ko_KR", 949},
    {0x0413, "nl-NL", "nl_NL", 1252},
    {0x0414, "nb-NO", "nb_NO", 1252},
    {0x0415, "pl-PL", "pl_PL", 1250},
    {0x0416, "pt-BR", "pt_BR", 1252},
    {0x0417, "rm-CH", "rm_CH", 1252},
    {0x0418, "ro-RO", "ro_RO", 1250},
    {0x0419, "ru-RU", "ru_RU", 1251},
    {0x041A, "hr-HR", "hr_HR", 1250},
    {0x041B, "sk-SK", "sk_SK", 1250},
    {0x041C, "sq-AL", "sq_AL", 1250},
    {0x041D, "sv-SE", "sv_SE", 1252},
    {0x041E, "th-TH", "th_TH", 874},
    {0x041F, "tr-TR", "tr_TR", 1254},
    {0x0420, "ur-PK", "ur_PK", 1256},
    {0x0421, "id-ID", "id_ID", 1252},
    {0x0422, "uk-UA", "uk_UA", 1251},
    {0x0423, "be-BY", "be_BY", 1251},
    {0x0424, "sl-SI", "sl_SI", 1250},
    {0x0425, "et-EE", "et_EE", 1257},
    {0x0426, "lv-LV", "lv_LV", 1257},
    {0x0427, "lt-LT", "lt_LT", 1257},
    {0x0428, "tg-Cyrl-TJ", "tg_Cyrl_TJ", 1251},
    {0x0429, "fa-IR", "fa_IR", 1256},
    {0x042A, "vi-VN", "vi_VN", 1258},
    {0x042B, "hy-AM", "hy_AM", 0},
    {0x042C, "az-Latn-AZ", "az_Latn_AZ", 1254},
    {0x042D, "eu-ES", "eu_ES", 1252},
    {0x042F, "mk-MK", "mk_MK", 1251},
    {0x0432, "tn-ZA", "tn_ZA", 1252},
    {0x0434, "xh-ZA", "xh_ZA", 1252},
    {0x0435, "zu-ZA", "zu_ZA", 1252},
    {0x0436, "af-ZA", "af_ZA", 1252},
    {0x0437, "ka-GE", "ka_GE", 0},
    {0x0438, "fo-FO", "fo_FO", 1252},
    {0x0439, "hi-IN", "hi_IN", 0},
    {0x043E, "ms-MY", "ms_MY", 1252},
    {0x043F, "kk-KZ", "kk_KZ", 1251},
    {0x0440, "ky-KG", "ky_KG", 1251},
    {0x0441, "sw-KE", "sw_KE", 1252},
    {0x0442, "tk-TM", "tk_TM", 1250},
    {0x0443, "uz-Latn-UZ", "uz_Latn_UZ", 1254},
    {0x0444, "tt-RU", "tt_RU", 1251},
    {0x0445, "bn-IN", "bn_IN", 0},
    {0x0449, "ta-IN", "ta_IN", 0},
    {0x0450, "mn-MN", "mn_MN", 1251},
    {0x0452, "cy-GB", "cy_GB", 1252},
    {0x0456, "gl-ES", "gl_ES", 1252},
    {0x0462, "fy-NL", "fy_NL", 1252},
    {0x0464, "fil-PH", "fil_PH", 1252},
    {0x0468, "ha-Latn-NG", "ha_NG", 1252},
    {0x046A, "yo-NG", "yo_NG", 1252},
    {0x046D, "ba-RU", "ba_RU", 1251},
    {0x046E, "lb-LU", "lb_LU", 1252},
    {0x0470, "ig-NG", "ig_NG", 1252},
    {0x0480, "ug-CN", "ug_CN", 1256},
    {0x0485, "sah-RU", "sah_RU", 1251},
    {0x0487, "rw-RW", "rw_RW", 1252},
    {0x0488, "wo-SN", "wo_SN", 1252},
    {0x048C, "prs-AF", "fa_AF", 1256},
    {0x0491, "gd-GB", "gd_GB", 1252},
    {0x0801, "ar-IQ", "ar_IQ", 1256},
    {0x0804, "zh-CN", "zh_CN", 936},
    {0x0807, "de-CH", "de_CH", 1252},
    {0x0809, "en-GB", "en_GB", 1252},
    {0x080A, "es-MX", "es_MX", 1252},
    {0x080C, "fr-BE", "fr_BE", 1252},
    {0x0810, "it-CH", "it_CH", 1252},
    {0x0813, "nl-BE", "nl_BE", 1252},
    {0x0814, "nn-NO", "nn_NO", 1252},
    {0x0816, "pt-PT", "pt_PT", 1252},
    {0x081A, "sr-Latn-CS", "sr_Latn_CS", 1250},
    {0x081D, "sv-FI", "sv_FI", 1252},
    {0x082C, "az-Cyrl-AZ", "az_Cyrl_AZ", 1251},
    {0x083C, "ga-IE", "ga_IE", 1252},
    {0x083E, "ms-BN", "ms_BN", 1252},
    {0x0843, "uz-Cyrl-UZ", "uz_Cyrl_UZ", 1251},
    {0x0C01, "ar-EG", "ar_EG", 1256},
    {0x0C04, "zh-HK", "zh_HK", 950},
    {0x0C07, "de-AT", "de_AT", 1252},
    {0x0C09, "en-AU", "en_AU", 1252},
    {0x0C0A, "es-ES", "es_ES", 1252},
    {0x0C0C, "fr-CA", "fr_CA", 1252},
    {0x0C1A, "sr-Cyrl-CS", "sr_Cyrl_CS", 1251},
    {0x1001, "ar-LY", "ar_LY", 1256},
    {0x1004, "zh-SG", "zh_SG", 936},
    {0x1007, "de-LU", "de_LU", 1252},
    {0x1009, "en-CA", "en_CA", 1252},
    {0x100A, "es-GT", "es_GT", 1252},
    {0x100C, "fr-CH", "fr_CH", 1252},
    {0x101A, "hr-BA", "hr_BA", 1250},
    {0x1401, "ar-DZ", "ar_DZ", 1256},
    {0x1404, "zh-MO", "zh_MO", 950},
    {0x1407, "de-LI", "de_LI", 1252},
    {0x1409, "en-NZ", "en_NZ", 1252},
    {0x140A, "es-CR", "es_CR", 1252},
    {0x140C, "fr-LU", "fr_LU", 1252},
    {0x141A, "bs-Latn-BA", "bs_Latn_BA", 1250},
    {0x1801, "ar-MA", "ar_MA", 1256},
    {0x1809, "en-IE", "en_IE", 1252},
    {0x180A, "es-PA", "es_PA", 1252},
    {0x180C, "fr-MC", "fr_MC", 1252},
    {0x1C01, "ar-TN", "ar_TN", 1256},
    {0x1C09, "en-ZA", "en_ZA", 1252},
    {0x1C0A, "es-DO", "es_DO", 1252},
    {0x1C1A, "sr-Cyrl-BA", "sr_Cyrl_BA", 1251},
    {0x2001, "ar-OM", "ar_OM", 1256},
    {0x2009, "en-JM", "en_JM", 1252},
    {0x200A, "es-VE", "es_VE", 1252},
    {0x201A, "bs-Cyrl-BA", "bs_Cyrl_BA", 1251},
    {0x2401, "ar-YE", "ar_YE", 1256},
    {0x240A, "es-CO", "es_CO", 1252},
    {0x241A, "sr-Latn-RS", "sr_Latn_RS", 1250},
    {0x2801, "ar-SY", "ar_SY", 1256},
    {0x2809, "en-BZ", "en_BZ", 1252},
    {0x280A, "es-PE", "es_PE", 1252},
    {0x281A, "sr-Cyrl-RS", "sr_Cyrl_RS", 1251},
    {0x2C01, "ar-JO", "ar_JO", 1256},
    {0x2C09, "en-TT", "en_TT", 1252},
    {0x2C0A, "es-AR", "es_AR", 1252},
    {0x2C1A, "sr-Latn-ME", "sr_Latn_ME", 1250},
    {0x3001, "ar-LB", "ar_LB", 1256},
    {0x3009, "en-ZW", "en_ZW", 1252},
    {0x300A, "es-EC", "es_EC", 1252},
    {0x301A, "sr-Cyrl-ME", "sr_Cyrl_ME", 1251},
    {0x3401, "ar-KW", "ar_KW", 1256},
    {0x3409, "en-PH", "en_PH", 1252},
    {0x340A, "es-CL", "es_CL", 1252},
    {0x3801, "ar-AE", "ar_AE", 1256},
    {0x380A, "es-UY", "es_UY", 1252},
    {0x3C01, "ar-BH", "ar_BH", 1256},
    {0x3C0A, "es-PY", "es_PY", 1252},
    {0x4001, "ar-QA", "ar_QA", 1256},
    {0x4009, "en-IN", "en_IN", 1252},
    {0x400A, "es-BO", "es_BO", 1252},
    {0x4409, "en-MY", "en_MY", 1252},
    {0x440A, "es-SV", "es_SV", 1252},
    {0x4809, "en-SG", "en_SG", 1252},
    {0x480A, "es-HN", "es_HN", 1252},
    {0x4C0A, "es-NI", "es_NI", 1252},
    {0x500A, "es-PR", "es_PR", 1252},
    {0x540A, "es-US", "es_US", 1252},
    {0x10407, "de-DE_phoneb", "de_DE@collation=phonebook", 1252},
    {0x1040E, "hu-HU_technl", "hu_HU", 1250},
    {0x20804, "zh-CN_stroke", "zh_CN@collation=stroke", 936},
};

std::string Lower(std::string_view s) {
  std::string r(s);
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 0x7F
  // where char is signed.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// "de_DE.UTF-8@euro" -> "de_de"; "uk-UA" -> "uk_ua".
std::string NormalizedName(std::string_view aName) {
  // Without a "." or "@" the result is npos, and substr takes the whole name.
  size_t end = aName.find_first_of(".@");
  std::string r = Lower(aName.substr(0, end));
  std::replace(r.begin(), r.end(), '-', '_');
  return r;
}

// The ICU name of an entry without keywords, in lower case.
std::string EntryBaseName(const TnxLocaleEntry& e) { return NormalizedName(e.icuName); }

// The first variable that is set and not empty decides alone, even if its value is not recognised.
// With LC_ALL=C and LANG=de_DE, LocaleFromName("C") returns 0 and the result is 0x0409 (en-US in
// the table); LANG is not consulted.
uint32_t LocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) {
      uint32_t lcid = LocaleFromName(value);
      return lcid != 0 ? lcid : 0x0409;
    }
  }
  return 0x0409;
}

// The function-local static is initialised once, on the first call, also when several threads
// arrive together. Changes to the environment after that have no effect.
std::atomic<uint32_t>& UserLocale() {
  static std::atomic<uint32_t> lcid{LocaleFromEnvironment()};
  return lcid;
}

}  // namespace

const std::vector<TnxLocaleEntry>& LocaleTable() { return kLocales; }

// Only the two placeholders are replaced. Other identifiers pass through unchecked, so a result is
// not necessarily in the table.
uint32_t ResolveLocale(uint32_t aLcid) {
  return (aLcid == kLocaleUserDefault || aLcid == kLocaleSystemDefault) ? UserDefaultLocale() : aLcid;
}

// Returns a pointer into the constant table, which callers do not own, or nullptr for an unknown
// identifier.
const TnxLocaleEntry* FindLocale(uint32_t aLcid) {
  uint32_t lcid = ResolveLocale(aLcid);
  auto it = std::lower_bound(kLocales.begin(), kLocales.end(), lcid,
                             [](const TnxLocaleEntry& e, uint32_t l) { return e.lcid < l; });
  // lower_bound gives the first entry that is not smaller, which need not be a match: 0x042E is
  // not in the table and lands on 0x042F, so the identifiers have to be compared.
  return it != kLocales.end() && it->lcid == lcid ? &*it : nullptr;
}

bool IsLocaleSupported(uint32_t aLcid) { return FindLocale(aLcid) != nullptr; }

uint32_t LocaleAnsiCodePage(uint32_t aLcid) {
  const TnxLocaleEntry* e = FindLocale(aLcid);
  // 0 has two meanings: the locale is unknown, or it is listed without an ANSI code page, as hy-AM
  // (0x042B) is. IsLocaleSupported tells them apart.
  return e ? e->ansiCodePage : 0;
}

std::string LocaleIcuName(uint32_t aLcid) {
  const TnxLocaleEntry* e = FindLocale(aLcid);
  // The result is also empty for 0x007F, which is listed with an empty ICU name.
  return e ? e->icuName : "";
}

// Tries the full name first and then the language alone, both against the ICU names without their
// keywords. "de_AT.UTF-8" becomes "de_at" and gives 0x0C07. "de_XX" has no full match, so the
// first German entry, 0x0407, is taken. Several entries can share a base name: "es-ES" gives
// 0x040A, whose "es_ES@collation=traditional" is cut to "es_es" and comes before 0x0C0A. Returns 0
// when not even the language is listed.
uint32_t LocaleFromName(std::string_view aName) {
  std::string name = NormalizedName(aName);
  // Reached for an empty name and also for one that starts with "." or "@", since nothing is left
  // before the suffix.
  if (name.empty()) return 0;
  for (const auto& e : kLocales)
    if (*e.icuName && e.lcid <= 0xFFFF && EntryBaseName(e) == name) return e.lcid;
  // A name without "_" is itself the language, because find then returns npos. Scripts are not
  // weighed: "sr_RS" has no full match and falls to the first Serbian entry, 0x081A, which is
  // sr-Latn-CS.
  std::string language = name.substr(0, name.find('_'));
  for (const auto& e : kLocales) {
    // Leaves out the entry without an ICU name, which would otherwise match a name with an empty
    // language such as "_DE", and the sort variants, which can be chosen only by identifier.
    if (!*e.icuName || e.lcid > 0xFFFF) continue;
    std::string base = EntryBaseName(e);
    if (base.substr(0, base.find('_')) == language) return e.lcid;
  }
  return 0;
}

// Relaxed order is enough, because the value stands alone and no other data is published along
// with it.
uint32_t UserDefaultLocale() { return UserLocale().load(std::memory_order_relaxed); }

void SetUserDefaultLocale(uint32_t aLcid) {
  // The placeholders need their own test, since FindLocale would resolve them to the current
  // default and accept them. Once stored, a placeholder would make ResolveLocale return a
  // placeholder instead of a real identifier. The throw comes before the store, so a rejected
  // value leaves the default as it was.
  if (aLcid == kLocaleUserDefault || aLcid == kLocaleSystemDefault || !FindLocale(aLcid))
    throw nx::errors::EnxBaseException(0x273B, nx::errors::nxFormat("Locale not supported/installed: %d", static_cast<int>(aLcid)));
  // If this is the first use, UserLocale() still reads the environment, and the store then
  // replaces that value.
  UserLocale().store(aLcid, std::memory_order_relaxed);
}

}  // namespace nx::platform
