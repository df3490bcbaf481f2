/*
 * Checks the conversions between code pages, UTF-16 and UTF-8, the mapping of locale identifiers
 * to ICU names and code pages, and the date, time and decimal formats in Windows notation. Most
 * tests walk a table of inputs with literal expected results, streaming the code page or name so
 * that a failure tells which row broke. The ANSI code page, the user locale, the regional settings
 * and LC_ALL belong to the whole process. Tests that change one of them save it first and put it
 * back, since other tests rely on the starting values.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/errors/nxllException.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/regional_settings.h"

using namespace nx::platform;
using nx::errors::EnxBaseException;

namespace {

// Restores the process's ANSI code page after a test changed it.
class AnsiCodePageGuard {
public:
  // Reads the page in force at construction, so the guard has to be declared before the first
  // SetSystemAnsiCodePage of a test.
  AnsiCodePageGuard() : saved_(SystemAnsiCodePage()) {}
  ~AnsiCodePageGuard() { SetSystemAnsiCodePage(saved_); }

private:
  uint32_t saved_;
};

}  // namespace

// Every row is run in both directions, so its bytes must be the one encoding the page gives for
// its text. The 1200 row passes a length of 4 because its second byte is NUL and would end a plain
// literal.
TEST(CodePages, DecodeAndEncodeTheWindowsPages) {
  struct Case {
    uint32_t codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1250, "\x8A\xE8", u"\u0160\u010D"},
      {1251, "\xCF\xF0\xE8\xE2\xB3\xF2", u"\u041F\u0440\u0438\u0432\u0456\u0442"},
      {1252, "\x80 caf\xE9", u"\u20AC caf\u00E9"},
      {1253, "\xC1\xE2", u"\u0391\u03B2"},
      {1254, "\xD0\xFE", u"\u011E\u015F"},
      {1255, "\xF9\xEC", u"\u05E9\u05DC"},
      {1256, "\xC7\xE1", u"\u0627\u0644"},
      {1257, "\xC0\xE8", u"\u0104\u010D"},
      {1258, "\xC3\xD2", u"\u0102\u0309"},
      {874, "\xA1\xD2", u"\u0E01\u0E32"},
      {932, "\x82\xA0\x83\x41", u"\u3042\u30A2"},
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {949, "\xB0\xA1", u"\uAC00"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {65001, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {1200, std::string("A\0\xAC\x20", 4), u"A\u20AC"},
      // Bytes that 1252 leaves undefined decode to the control characters of the same number.
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultiByteToWide(c.codePage, c.bytes, "test"), c.text) << c.codePage;
    // Starts as true so that the check below also proves that the call writes the flag when
    // nothing was replaced.
    bool usedDefault = true;
    EXPECT_EQ(WideToMultiByte(c.codePage, c.text, "test", &usedDefault), c.bytes) << c.codePage;
    EXPECT_FALSE(usedDefault) << c.codePage;
    // The direct UTF-8 functions must agree with the way through UTF-16.
    EXPECT_EQ(MultiByteToUtf8(c.codePage, c.bytes, "test"), Utf16ToUtf8(c.text)) << c.codePage;
    EXPECT_EQ(Utf8ToMultiByte(c.codePage, Utf16ToUtf8(c.text), "test"), c.bytes) << c.codePage;
  }
}

// Texts of bytes below 0x80 may skip the converter where it would give the same characters;
// the result must not depend on that for any code page.
TEST(CodePages, AsciiTextsGiveTheSameUtf8WithAndWithoutTheShortcut) {
  std::string ascii;
  // All 128 values, NUL and the other control characters included.
  for (int i = 0; i < 0x80; ++i) ascii.push_back(static_cast<char>(i));
  // 1200 and 1201 are the pages where copying bytes would go wrong: in 1200 the text 1A 7F is the
  // single unit U+7F1A, not two characters. The three texts have even lengths, so they split into
  // whole units there.
  for (uint32_t codePage : {437u, 850u, 852u, 855u, 866u, 874u, 932u, 936u, 949u, 950u, 1200u, 1201u, 1250u, 1251u,
                            1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 10000u, 20127u, 20866u, 21866u, 28591u,
                            28592u, 28595u, 28597u, 28605u, 65001u}) {
    for (const std::string& text : {ascii, std::string("Plain \\ ~ text"), std::string("\x1A\x7F")}) {
      // The expected value is computed by the route through UTF-16 instead of being spelled out,
      // which keeps the test valid where a page maps a low byte to another character.
      EXPECT_EQ(MultiByteToUtf8(codePage, text, "test"), Utf16ToUtf8(MultiByteToWide(codePage, text, "test")))
          << codePage;
    }
  }
}

TEST(CodePages, CharactersACodePageCannotHoldBecomeTheDefaultCharacter) {
  bool usedDefault = false;
  EXPECT_EQ(WideToMultiByte(1252, u"a\u0416b\u4E2D", "test", &usedDefault), "a?b?");
  EXPECT_TRUE(usedDefault);
  // 932 holds the Cyrillic letter as the pair 84 47 but has no Hebrew, so only the second
  // character turns into a question mark.
  EXPECT_EQ(WideToMultiByte(932, u"\u0416\u05D0", "test", &usedDefault), "\x84\x47?");
  EXPECT_TRUE(usedDefault);
  // An unpaired surrogate is no character of any page.
  EXPECT_EQ(WideToMultiByte(1251, std::u16string(1, char16_t(0xD800)), "test"), "?");
}

// The bad inputs are of two kinds: FF is unassigned in 1253, while 82, C3 and 81 are lead bytes
// whose following byte is absent at the end of the text.
TEST(CodePages, StrictDecodingRefusesUndefinedBytes) {
  struct Case {
    uint32_t codePage;
    std::string bytes;
  } cases[] = {{932, "\x82"}, {1253, "\xFF"}, {65001, "\xC3"}, {936, "a\x81"}};
  for (const auto& c : cases) {
    std::u16string out;
    int error = 0;
    // The last argument selects strict decoding. The same bytes fail with EILSEQ when it is true
    // and still give some text when it is false.
    EXPECT_FALSE(TryMultiByteToWide(c.codePage, c.bytes, out, error, true)) << c.codePage;
    EXPECT_EQ(error, EILSEQ);
    EXPECT_TRUE(TryMultiByteToWide(c.codePage, c.bytes, out, error, false)) << c.codePage;
    EXPECT_FALSE(out.empty());
  }
}

// An unknown page is reported as EINVAL, distinct from the EILSEQ of undecodable bytes; the Try
// function returns it, the plain one throws it.
TEST(CodePages, UnsupportedCodePagesRaiseTheOperatingSystemError) {
  std::u16string out;
  int error = 0;
  EXPECT_FALSE(TryMultiByteToWide(12345, "abc", out, error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_FALSE(IsValidCodePage(12345));
  EXPECT_EQ(CodePageMaxCharSize(12345), 0);
  try {
    MultiByteToWide(12345, "abc", "nxStringToWideString/MultiByteToWideChar/2");
    FAIL();
  } catch (const nx::errors::EnxServerOSException& e) {
    // The caller's third argument appears in the message as the failed action. Numbers are written
    // in hexadecimal and decimal, EINVAL as $16/22. The system's wording comes from strerror
    // because it depends on the C library.
    EXPECT_EQ(e.Message(), "Ostrabase: Operating system error in nxStringToWideString/MultiByteToWideChar/2: " +
                               std::string(std::strerror(EINVAL)) + " ($16/22) [$2B27/11047]");
    EXPECT_EQ(e.OSError(), EINVAL);
  }
  try {
    MultiByteToWide(932, "\x82", "[unknown]", true);
    FAIL();
  } catch (const nx::errors::EnxServerOSException& e) {
    EXPECT_EQ(e.OSError(), EILSEQ);
    EXPECT_EQ(e.CustomInfos().Value("Action"), "[unknown]");
  }
}

TEST(CodePages, AnsiCodePageIsAProcessSetting) {
  AnsiCodePageGuard guard;
  // Needs the process to start with 1252, so a test that leaves another page behind would fail
  // here.
  EXPECT_EQ(SystemAnsiCodePage(), 1252u);
  EXPECT_EQ(MultiByteToWide(kCpAcp, "\xE9", "test"), u"\u00E9");
  // The same byte E9 shows the switch: é under 1252, й under 1251. Both pseudo pages follow the
  // setting, while an explicit page such as 1250 resolves to itself.
  SetSystemAnsiCodePage(1251);
  EXPECT_EQ(ResolveCodePage(kCpAcp), 1251u);
  EXPECT_EQ(ResolveCodePage(kCpThreadAcp), 1251u);
  EXPECT_EQ(ResolveCodePage(1250), 1250u);
  EXPECT_EQ(MultiByteToWide(kCpAcp, "\xE9", "test"), u"\u0439");
  EXPECT_EQ(WideToMultiByte(kCpThreadAcp, u"\u0439", "test"), "\xE9");
  SetSystemAnsiCodePage(932);
  EXPECT_EQ(CodePageMaxCharSize(kCpAcp), 2);
  // 1200 is refused here although the conversions accept it: being convertible is not enough to
  // serve as the ANSI page.
  for (uint32_t bad : {0u, 3u, 1200u, 777u}) {
    try {
      SetSystemAnsiCodePage(bad);
      ADD_FAILURE() << bad;
    } catch (const EnxBaseException& e) {
      EXPECT_EQ(e.ErrorCode(), 0x2702u);
      EXPECT_EQ(e.ErrorString(), "Invalid codepage: " + std::to_string(bad));
    }
  }
  // The refused values left the last accepted page in force.
  EXPECT_EQ(SystemAnsiCodePage(), 932u);
}

// The size for 1200 counts one UTF-16 unit, 2 bytes; a character outside the basic plane takes two
// of them.
TEST(CodePages, MaximumCharacterSizes) {
  struct Case {
    uint32_t codePage;
    int size;
  } cases[] = {{1250, 1}, {1252, 1}, {1258, 1}, {874, 1}, {932, 2}, {936, 2}, {949, 2}, {950, 2}, {65001, 4}, {1200, 2}};
  for (const auto& c : cases) EXPECT_EQ(CodePageMaxCharSize(c.codePage), c.size) << c.codePage;
}

TEST(CodePages, Utf8AndUtf16) {
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80"), u"a\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a\U0001F600"), "a\xF0\x9F\x98\x80");
  // Between the Unicode forms a malformed part becomes U+FFFD, EF BF BD in UTF-8, and not the
  // question mark that a code page receives.
  EXPECT_EQ(Utf8ToUtf16("x\xFFy"), u"x\uFFFDy");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(MultiByteToWide(1252, "", "test"), u"");
}

// An LCID may carry a sort order above its low 16 bits: 0x10407 is German, 0x0407, with phonebook
// collation. Hindi is supported but has no ANSI page, which is expressed as 0.
TEST(Locales, IdentifiersMapToIcuNamesAndAnsiCodePages) {
  struct Case {
    uint32_t lcid;
    const char* icuName;
    uint32_t codePage;
  } cases[] = {
      {1033, "en_US", 1252}, {1058, "uk_UA", 1251}, {1031, "de_DE", 1252}, {1049, "ru_RU", 1251},
      {1045, "pl_PL", 1250}, {1032, "el_GR", 1253}, {1055, "tr_TR", 1254}, {1037, "he_IL", 1255},
      {1025, "ar_SA", 1256}, {1061, "et_EE", 1257}, {1066, "vi_VN", 1258}, {1054, "th_TH", 874},
      {1041, "ja_JP", 932},  {2052, "zh_CN", 936},  {1042, "ko_KR", 949},  {1028, "zh_TW", 950},
      {3082, "es_ES", 1252}, {0x10407, "de_DE@collation=phonebook", 1252}, {1081, "hi_IN", 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(IsLocaleSupported(c.lcid)) << c.lcid;
    EXPECT_EQ(LocaleIcuName(c.lcid), c.icuName) << c.lcid;
    EXPECT_EQ(LocaleAnsiCodePage(c.lcid), c.codePage) << c.lcid;
  }
  // Unknown identifiers give 0 and an empty name instead of an exception. As Hindi also gives page
  // 0, only IsLocaleSupported tells the two cases apart. 0x0409FFFF shows that a known number in
  // the upper half does not count.
  for (uint32_t unknown : {0u, 0x9999u, 0x0409FFFFu}) {
    EXPECT_FALSE(IsLocaleSupported(unknown)) << unknown;
    EXPECT_EQ(LocaleAnsiCodePage(unknown), 0u);
    EXPECT_EQ(LocaleIcuName(unknown), "");
  }
}

TEST(Locales, EveryTableEntryIsUsable) {
  uint32_t previous = 0;
  for (const auto& e : LocaleTable()) {
    // Strictly ascending from 0, which rules out duplicates and an entry numbered 0.
    EXPECT_GT(e.lcid, previous);
    previous = e.lcid;
    if (e.ansiCodePage != 0) {
      EXPECT_TRUE(IsValidCodePage(e.ansiCodePage)) << e.name;
    }
    icu::Locale locale(e.icuName);
    EXPECT_FALSE(locale.isBogus()) << e.name;
    // ICU knows the language of every named entry.
    if (*e.icuName) {
      // ICU accepts a well-formed name of a language it does not know; the empty ISO code is what
      // gives such a misspelling away.
      EXPECT_STRNE(locale.getISO3Language(), "") << e.name;
    }
  }
}

// Hyphen and underscore both work and the character set is dropped. A modifier counts only where
// it selects another locale: @latin does for Serbian, @euro does not for Austria. A bare language
// or an unknown country falls back to the language's usual one, so en_XX gives 0x0409.
TEST(Locales, NamesAndTheUserLocale) {
  struct Case {
    const char* name;
    uint32_t lcid;
  } cases[] = {{"de_DE.UTF-8", 0x0407}, {"uk-UA", 0x0422}, {"de_AT@euro", 0x0C07}, {"de", 0x0407},
               {"en_XX", 0x0409},       {"sr_RS@latin", 0x081A}, {"C", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(LocaleFromName(c.name), c.lcid) << c.name;

  uint32_t saved = UserDefaultLocale();
  SetUserDefaultLocale(1058);
  EXPECT_EQ(ResolveLocale(kLocaleUserDefault), 1058u);
  // The system default follows the user locale set above, hence the Cyrillic page of 1058.
  EXPECT_EQ(LocaleAnsiCodePage(kLocaleSystemDefault), 1251u);
  EXPECT_EQ(ResolveLocale(1031), 1031u);
  try {
    SetUserDefaultLocale(0x9999);
    ADD_FAILURE();
  } catch (const EnxBaseException& e) {
    EXPECT_EQ(e.Message(), "Ostrabase: Locale not supported/installed: 39321 [$273B/10043]");
  }
  // The failed call must not have replaced the locale set before it.
  EXPECT_EQ(UserDefaultLocale(), 1058u);
  SetUserDefaultLocale(saved);
}

// Two-digit years widen to yyyy, the E and O modifiers are dropped, and the minus flag gives the
// one-letter form. Literal letters and non-ASCII text are quoted, separators and digits are not,
// and an apostrophe is doubled.
TEST(RegionalSettings, PosixFormatsInWindowsNotation) {
  struct Case {
    const char* format;
    const char* pattern;
  } cases[] = {
      {"%d.%m.%Y", "dd.MM.yyyy"}, {"%m/%d/%y", "MM/dd/yyyy"}, {"%H:%M:%S", "HH:mm:ss"},
      {"%I:%M:%S %p", "hh:mm:ss tt"}, {"%T", "HH:mm:ss"}, {"%r", "hh:mm:ss tt"},
      {"%-d/%-m/%Y", "d/M/yyyy"}, {"%e %b %Y", "d MMM yyyy"}, {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy'\xE5\xB9\xB4'MM'\xE6\x9C\x88'dd'\xE6\x97\xA5'"},
      {"%d de %B", "dd 'de' MMMM"}, {"%Hh%M", "HH'h'mm"}, {"%d'%m", "dd''MM"}, {"100%%", "100%"},
      {"%Ey %Od", "yyyy dd"},
  };
  for (const auto& c : cases) EXPECT_EQ(PosixFormatToWindowsPattern(c.format), c.pattern) << c.format;
}

// Fields without a counterpart, the era G and the zone zzzz, vanish but leave the space before
// them. The narrow no-break space before the day period becomes a plain one. Its literal is split
// because the letter a would otherwise be read as a further hex digit.
TEST(RegionalSettings, IcuPatternsInWindowsNotation) {
  struct Case {
    const char* icu;
    const char* pattern;
  } cases[] = {
      {"M/d/yy", "M/d/yyyy"}, {"dd.MM.y", "dd.MM.yyyy"}, {"h:mm:ss\xE2\x80\xAF" "a", "h:mm:ss tt"},
      {"HH:mm:ss", "HH:mm:ss"}, {"y/MM/dd", "yyyy/MM/dd"}, {"d 'de' MMMM", "d 'de' MMMM"},
      {"H 'h' mm", "H 'h' mm"}, {"EEEE, d. MMMM y G", "dddd, d. MMMM yyyy "}, {"h:mm:ss a zzzz", "h:mm:ss tt "},
      {"'o''clock' h", "'o''clock' h"},
  };
  for (const auto& c : cases) EXPECT_EQ(IcuPatternToWindowsPattern(c.icu), c.pattern) << c.icu;
}

TEST(RegionalSettings, LocaleDefaults) {
  std::optional<TnxRegionalSettings> c = RegionalSettingsFromPosix("C");
  // Fatal on purpose, as the next line dereferences the optional.
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (TnxRegionalSettings{".", "MM/dd/yyyy", "HH:mm:ss", "AM", "PM"}));
  EXPECT_FALSE(RegionalSettingsFromPosix("xx_YY.NOSUCHCODESET"));

  EXPECT_EQ(RegionalSettingsFromIcu("en_US.UTF-8"), (TnxRegionalSettings{".", "M/d/yyyy", "h:mm:ss tt", "AM", "PM"}));
  TnxRegionalSettings german = RegionalSettingsFromIcu("de_DE");
  EXPECT_EQ(german.DecimalSeparator, ",");
  EXPECT_EQ(german.ShortDatePattern, "dd.MM.yyyy");
  EXPECT_EQ(german.LongTimePattern, "HH:mm:ss");

  // Installed or not, a German locale gives German formats; the separator follows the numeric
  // locale and the patterns the time locale.
  TnxRegionalSettings mixed = RegionalSettingsForLocale("de_DE.UTF-8", "C");
  EXPECT_EQ(mixed.DecimalSeparator, ",");
  EXPECT_EQ(mixed.ShortDatePattern, "MM/dd/yyyy");
  mixed = RegionalSettingsForLocale("C", "de_DE.UTF-8");
  EXPECT_EQ(mixed.DecimalSeparator, ".");
  EXPECT_EQ(mixed.ShortDatePattern, "dd.MM.yyyy");
  EXPECT_EQ(mixed.LongTimePattern, "HH:mm:ss");
}

TEST(RegionalSettings, DefaultsFollowTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string savedValue = saved ? saved : "";
  // LC_ALL takes precedence over LANG and the single LC_ variables, so the result does not depend
  // on the machine's own settings.
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  TnxRegionalSettings russian = DefaultRegionalSettings();
  // An unset variable is removed again rather than set to an empty text.
  if (saved) setenv("LC_ALL", savedValue.c_str(), 1); else unsetenv("LC_ALL");
  EXPECT_EQ(russian.DecimalSeparator, ",");
  EXPECT_EQ(russian.ShortDatePattern, "dd.MM.yyyy");
  EXPECT_EQ(russian.LongTimePattern, "HH:mm:ss");
}

TEST(RegionalSettings, ProgramSetsEachValue) {
  TnxRegionalSettings saved = *CurrentRegionalSettings();
  // Holds the shared object itself, while the line above copies its values; comparing the two
  // later shows that the setters publish a new object instead of editing this one.
  std::shared_ptr<const TnxRegionalSettings> before = CurrentRegionalSettings();
  // A known start from which each setter below moves one field to a different value, so a setter
  // that wrote the wrong field would show in the comparison.
  SetRegionalSettings({".", "MM/dd/yyyy", "HH:mm:ss", "AM", "PM"});
  SetDecimalSeparator(",");
  SetShortDatePattern("dd.MM.yyyy");
  SetLongTimePattern("h:mm:ss tt");
  SetAmDesignator("vorm.");
  SetPmDesignator("nachm.");
  EXPECT_EQ(*CurrentRegionalSettings(), (TnxRegionalSettings{",", "dd.MM.yyyy", "h:mm:ss tt", "vorm.", "nachm."}));
  EXPECT_EQ(*before, saved);  // a snapshot stays as it was

  struct Bad {
    const char* what;
    std::function<void()> set;
  } bad[] = {
      {"empty separator", [] { SetDecimalSeparator(""); }},
      {"long separator", [] { SetDecimalSeparator("...."); }},
      {"empty date", [] { SetShortDatePattern(""); }},
      {"open quote", [] { SetLongTimePattern("HH 'h"); }},
  };
  for (const auto& b : bad) {
    try {
      b.set();
      ADD_FAILURE() << b.what;
    } catch (const EnxBaseException& e) {
      EXPECT_EQ(e.ErrorCode(), 0x2702u) << b.what;
    }
  }
  // The rejected separators left the comma in place.
  EXPECT_EQ(CurrentRegionalSettings()->DecimalSeparator, ",");
  SetDecimalSeparator("\xD9\xAB");  // one character, two bytes
  EXPECT_EQ(CurrentRegionalSettings()->DecimalSeparator, "\xD9\xAB");
  SetRegionalSettings(saved);
}
