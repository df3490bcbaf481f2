/*
 * Keeps the process-wide regional settings (decimal separator, date and time patterns, AM/PM
 * texts) and derives their first value from the environment. The system's own locale is asked
 * first, and ICU steps in when the system lacks it; both notations are converted to Windows
 * patterns, with literal text quoted by one shared helper. The current settings are an immutable
 * object behind a shared pointer. Setters copy it, edit the copy, validate it and swap the pointer
 * under a mutex, so a reader keeps a consistent snapshot and a rejected change leaves the old
 * settings in force.
 */
#include "platform/regional_settings.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <mutex>

#include "engine/errors/nxllException.h"

namespace nx::platform {

namespace {

// Unlike isalpha, the answer doesn't depend on the C locale in force.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends literal text, quoting what the Windows notation would read as a format letter (ASCII
// letters, and non-ASCII bytes to be safe) and doubling quotes.
void AppendLiteral(std::string& aOut, std::string_view aText) {
  // Tracks whether the output is inside quotes, so that a quote is written only where the need
  // changes: "de " becomes "'de' ", and "o'clock" becomes "'o''clock'".
  bool quoted = false;
  for (char c : aText) {
    bool needsQuote = IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
    if (c == '\'') {
      aOut += "''";  // a quote, inside or outside quoted text
      continue;
    }
    if (needsQuote != quoted) {
      aOut += '\'';
      quoted = needsQuote;
    }
    aOut += c;
  }
  if (quoted) aOut += '\'';
}

std::string ToUtf8(const char* aText, const char* aCodeset) {
  if (!aText) return {};
  // Without a codeset name the bytes are passed on unchanged, as UTF-8 text is; other codesets go
  // through ICU's converter of that name.
  if (!aCodeset || !*aCodeset) return aText;
  std::string codeset = aCodeset;
  if (codeset == "UTF-8" || codeset == "utf8") return aText;
  icu::UnicodeString u(aText, codeset.c_str());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string FromIcu(const icu::UnicodeString& aText) {
  std::string out;
  aText.toUTF8String(out);
  return out;
}

// Number of UTF-8 encoded characters.
size_t Utf8Length(std::string_view aText) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C2 A0 count as one
  // character.
  for (char c : aText)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool QuotesBalanced(std::string_view aPattern) {
  // Counting is enough because a doubled quote adds two and leaves the parity alone: "h
  // 'o''clock'" has four quotes and passes.
  size_t quotes = 0;
  for (char c : aPattern)
    if (c == '\'') ++quotes;
  return quotes % 2 == 0;
}

[[noreturn]] void Invalid(const std::string& aDetail) { throw nx::errors::EnxBaseException(0x2702, aDetail); }

void Validate(const TnxRegionalSettings& s) {
  // The length is counted in characters, not bytes, so a multi-byte separator isn't refused for
  // its encoding. The AM/PM texts aren't checked here and may be empty.
  size_t separator = Utf8Length(s.DecimalSeparator);
  if (separator < 1 || separator > 3) Invalid("<[!\xC3\xBEOrg\xC3\xBE!> Decimal separator must be one to three characters");
  for (const std::string* pattern : {&s.ShortDatePattern, &s.LongTimePattern}) {
    if (pattern->empty()) Invalid("<[!\xC3\xBEOrg\xC3\xBE!> Date and time patterns must not be empty");
    if (!QuotesBalanced(*pattern)) Invalid("<[!\xC3\xBEOrg\xC3\xBE!> Unterminated quote in pattern: " + *pattern);
  }
}

// The mutex guards the pointer only. The object it points to is const and is replaced, not edited,
// so readers need no lock once they hold their copy of the pointer.
struct TnxCurrentSettings {
  std::mutex lock;
  std::shared_ptr<const TnxRegionalSettings> settings;
};

TnxCurrentSettings& Current() {
  // Built on first use, and the language makes that initialization thread-safe. Environment
  // variables changed later have no effect on it.
  static TnxCurrentSettings current{{}, std::make_shared<const TnxRegionalSettings>(DefaultRegionalSettings())};
  return current;
}

template <class F>
void Change(F&& aChange) {
  TnxCurrentSettings& current = Current();
  // Held from the copy to the swap, so that two setters running at once can't lose each other's
  // change. The mutex isn't recursive: aChange must not call a setter or CurrentRegionalSettings,
  // or it would deadlock.
  std::lock_guard<std::mutex> guard(current.lock);
  TnxRegionalSettings next = *current.settings;
  aChange(next);
  // Must come before the swap: when it throws, only the local copy is lost.
  Validate(next);
  current.settings = std::make_shared<const TnxRegionalSettings>(std::move(next));
}

std::string EnvironmentLocale(const char* aCategory) {
  // This is the POSIX order of precedence: LC_ALL overrides the category, and LANG is the last
  // resort. A variable set to an empty string counts as unset.
  for (const char* var : {"LC_ALL", aCategory, "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return "C";
}

// Owns a locale object made by newlocale, so a locale can be queried without switching the
// process's global one. Copying is disabled because two owners would free the same handle. Test
// the object before calling Item, which needs a valid handle.
class TnxPosixLocale {
public:
  explicit TnxPosixLocale(const std::string& aName) : locale_(newlocale(LC_ALL_MASK, aName.c_str(), nullptr)) {}
  ~TnxPosixLocale() {
    if (locale_) freelocale(locale_);
  }
  TnxPosixLocale(const TnxPosixLocale&) = delete;
  TnxPosixLocale& operator=(const TnxPosixLocale&) = delete;
  explicit operator bool() const { return locale_ != nullptr; }
  std::string Item(nl_item aItem) const {
    return ToUtf8(nl_langinfo_l(aItem, locale_), nl_langinfo_l(CODESET, locale_));
  }

private:
  locale_t locale_;
};

// "de_DE.UTF-8@euro" -> "de_DE": the part ICU understands.
std::string IcuLocaleName(const std::string& aPosixName) {
  // The cut comes before the comparison, so that "C.UTF-8" is recognized as "C" too. A name
  // without "." or "@" is kept whole.
  std::string name = aPosixName.substr(0, aPosixName.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

}  // namespace

// Literal characters collect in a buffer that is written out, quoted as needed, just before the
// next pattern element; adjoining literal text thus shares one pair of quotes. "%d.%m.%Y" becomes
// "dd.MM.yyyy", and "%-d. %B" becomes "d. MMMM".
std::string PosixFormatToWindowsPattern(std::string_view aFormat) {
  std::string out;
  std::string literal;
  auto flush = [&] {
    AppendLiteral(out, literal);
    literal.clear();
  };
  auto emit = [&](const char* aPattern) {
    flush();
    out += aPattern;
  };
  for (size_t i = 0; i < aFormat.size(); ++i) {
    char c = aFormat[i];
    if (c != '%') {
      literal += c;
      continue;
    }
    // A lone "%" at the end is dropped, but literal text collected before it is still written by
    // the flush after the loop.
    if (++i >= aFormat.size()) break;
    bool noPad = false;
    while (i < aFormat.size() && (aFormat[i] == '-' || aFormat[i] == '_' || aFormat[i] == '0' || aFormat[i] == '^' ||
                                  aFormat[i] == '#')) {
      // Both flags remove the leading zero, which the Windows notation expresses with a single
      // letter: "%-H" gives "H" rather than "HH". The other flags are skipped without effect.
      if (aFormat[i] == '-' || aFormat[i] == '_') noPad = true;
      ++i;
    }
    while (i < aFormat.size() && aFormat[i] >= '1' && aFormat[i] <= '9') ++i;
    while (i < aFormat.size() && (aFormat[i] == 'E' || aFormat[i] == 'O')) ++i;
    if (i >= aFormat.size()) break;
    switch (aFormat[i]) {
      case 'd': emit(noPad ? "d" : "dd"); break;
      case 'e': emit("d"); break;
      case 'm': emit(noPad ? "M" : "MM"); break;
      // Years come out with four digits whatever the source says, so "%y" gives "yyyy" as well;
      // "%D" below follows the same rule.
      case 'y':
      case 'Y':
      case 'G': emit("yyyy"); break;
      case 'H': emit(noPad ? "H" : "HH"); break;
      case 'k': emit("H"); break;
      case 'I': emit(noPad ? "h" : "hh"); break;
      case 'l': emit("h"); break;
      case 'M': emit(noPad ? "m" : "mm"); break;
      case 'S': emit(noPad ? "s" : "ss"); break;
      case 'p':
      case 'P': emit("tt"); break;
      case 'D': emit("MM/dd/yyyy"); break;
      case 'F': emit("yyyy-MM-dd"); break;
      case 'T': emit("HH:mm:ss"); break;
      case 'R': emit("HH:mm"); break;
      case 'r': emit("hh:mm:ss tt"); break;
      case 'b':
      case 'h': emit("MMM"); break;
      case 'B': emit("MMMM"); break;
      case 'a': emit("ddd"); break;
      case 'A': emit("dddd"); break;
      case 'n':
      // These add to the literal buffer instead of emitting, so they merge with the text around
      // them and AppendLiteral decides on the quotes.
      case 't': literal += ' '; break;
      case '%': literal += '%'; break;
      default: break;  // parts without a Windows equivalent (week numbers, zones) are left out
    }
  }
  flush();
  return out;
}

// Reads runs of equal letters as fields and the rest as literal text, which is unquoted here and
// quoted again by AppendLiteral. "d 'de' MMMM 'de' y" becomes "d 'de' MMMM 'de' yyyy", and
// "h:mm:ss a" becomes "h:mm:ss tt".
std::string IcuPatternToWindowsPattern(std::string_view aPattern) {
  std::string out;
  std::string literal;
  auto flush = [&] {
    AppendLiteral(out, literal);
    literal.clear();
  };
  size_t i = 0;
  while (i < aPattern.size()) {
    char c = aPattern[i];
    if (c == '\'') {
      // Quoted text; '' inside or outside quotes is one quote.
      if (i + 1 < aPattern.size() && aPattern[i + 1] == '\'') {
        literal += '\'';
        i += 2;
        continue;
      }
      // Copies up to the closing quote. Letters in here go to the literal buffer and are not taken
      // as fields; if the closing quote is missing, the rest of the pattern is literal.
      ++i;
      while (i < aPattern.size()) {
        if (aPattern[i] == '\'') {
          if (i + 1 < aPattern.size() && aPattern[i + 1] == '\'') {
            literal += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += aPattern[i++];
      }
      continue;
    }
    // Other multi-byte characters are copied byte by byte in order, which keeps them intact. Near
    // the end substr returns a shorter piece, which simply doesn't match.
    if (!IsAsciiLetter(c)) {
      // Narrow and ordinary no-break spaces become blanks.
      if (aPattern.substr(i, 3) == "\xE2\x80\xAF") {
        literal += ' ';
        i += 3;
      } else if (aPattern.substr(i, 2) == "\xC2\xA0") {
        literal += ' ';
        i += 2;
      } else {
        literal += c;
        ++i;
      }
      continue;
    }
    size_t run = 1;
    while (i + run < aPattern.size() && aPattern[i + run] == c) ++run;
    i += run;
    std::string piece;
    switch (c) {
      case 'y':
      case 'Y':
      case 'u':
      case 'r': piece = "yyyy"; break;
      case 'M':
      // Windows has no month form beyond four letters, so ICU's narrow "MMMMM" becomes the full
      // name "MMMM".
      case 'L': piece = std::string(std::min<size_t>(run, 4), 'M'); break;
      case 'd': piece = run == 1 ? "d" : "dd"; break;
      case 'E':
      case 'c':
      case 'e': piece = run <= 3 ? "ddd" : "dddd"; break;
      case 'H':
      case 'k': piece = run == 1 ? "H" : "HH"; break;
      case 'h':
      case 'K': piece = run == 1 ? "h" : "hh"; break;
      case 'm': piece = run == 1 ? "m" : "mm"; break;
      case 's': piece = run == 1 ? "s" : "ss"; break;
      case 'a':
      case 'b':
      case 'B': piece = "tt"; break;
      default: break;  // eras, fractions, zones and the like have no place here
    }
    // A dropped field doesn't flush, so the literal text on both sides of it joins into one piece.
    if (!piece.empty()) {
      flush();
      out += piece;
    }
  }
  flush();
  return out;
}

std::optional<TnxRegionalSettings> RegionalSettingsFromPosix(const std::string& aLocale) {
  TnxPosixLocale locale(aLocale);
  // An empty result means the system doesn't have this locale; RegionalSettingsForLocale then asks
  // ICU.
  if (!locale) return std::nullopt;
  TnxRegionalSettings s;
  s.DecimalSeparator = locale.Item(RADIXCHAR);
  if (s.DecimalSeparator.empty()) s.DecimalSeparator = ".";
  s.ShortDatePattern = PosixFormatToWindowsPattern(locale.Item(D_FMT));
  s.LongTimePattern = PosixFormatToWindowsPattern(locale.Item(T_FMT));
  s.AmDesignator = locale.Item(AM_STR);
  s.PmDesignator = locale.Item(PM_STR);
  // A format can be empty, or hold nothing but parts that the conversion leaves out. The default
  // keeps the pattern non-empty, as Validate demands.
  if (s.ShortDatePattern.empty()) s.ShortDatePattern = TnxRegionalSettings().ShortDatePattern;
  if (s.LongTimePattern.empty()) s.LongTimePattern = TnxRegionalSettings().LongTimePattern;
  return s;
}

TnxRegionalSettings RegionalSettingsFromIcu(const std::string& aLocale) {
  TnxRegionalSettings s;
  icu::Locale locale(IcuLocaleName(aLocale).c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols numbers(locale, status);
  // On failure the separator keeps the struct's default, and the queries below still run.
  if (U_SUCCESS(status)) s.DecimalSeparator = FromIcu(numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
  std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  // Only SimpleDateFormat can give its pattern. The cast also yields null when ICU returned no
  // formatter, and then the default pattern stays.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(date.get())) {
    icu::UnicodeString pattern;
    s.ShortDatePattern = IcuPatternToWindowsPattern(FromIcu(simple->toPattern(pattern)));
  }
  // The medium style is used because the short one leaves out the seconds.
  std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(time.get())) {
    icu::UnicodeString pattern;
    s.LongTimePattern = IcuPatternToWindowsPattern(FromIcu(simple->toPattern(pattern)));
  }
  // ICU calls do nothing when handed a status that already holds a failure, so an earlier error
  // must be cleared first.
  status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    int32_t count = 0;
    const icu::UnicodeString* ampm = symbols.getAmPmStrings(count);
    // Entry 0 is AM and entry 1 is PM. The array belongs to symbols, so the texts are copied while
    // it is alive.
    if (ampm && count >= 2) {
      s.AmDesignator = FromIcu(ampm[0]);
      s.PmDesignator = FromIcu(ampm[1]);
    }
  }
  if (s.DecimalSeparator.empty()) s.DecimalSeparator = ".";
  if (s.ShortDatePattern.empty()) s.ShortDatePattern = TnxRegionalSettings().ShortDatePattern;
  if (s.LongTimePattern.empty()) s.LongTimePattern = TnxRegionalSettings().LongTimePattern;
  return s;
}

TnxRegionalSettings RegionalSettingsForLocale(const std::string& aNumericLocale, const std::string& aTimeLocale) {
  auto from = [](const std::string& aName) {
    std::optional<TnxRegionalSettings> posix = RegionalSettingsFromPosix(aName);
    return posix ? *posix : RegionalSettingsFromIcu(aName);
  };
  // The time locale supplies everything except the decimal separator. With en_US for numbers and
  // de_DE for times, dates look German but the separator is ".". Each name falls back to ICU on
  // its own, so the two may come from different sources.
  TnxRegionalSettings s = from(aTimeLocale);
  s.DecimalSeparator = from(aNumericLocale).DecimalSeparator;
  return s;
}

TnxRegionalSettings DefaultRegionalSettings() {
  return RegionalSettingsForLocale(EnvironmentLocale("LC_NUMERIC"), EnvironmentLocale("LC_TIME"));
}

std::shared_ptr<const TnxRegionalSettings> CurrentRegionalSettings() {
  TnxCurrentSettings& current = Current();
  std::lock_guard<std::mutex> guard(current.lock);
  // Returns a counted reference: the caller's snapshot stays valid and unchanged when a setter
  // later installs another.
  return current.settings;
}

void SetRegionalSettings(const TnxRegionalSettings& aSettings) {
  Change([&](TnxRegionalSettings& s) { s = aSettings; });
}

void SetDecimalSeparator(const std::string& aSeparator) {
  // An empty separator, or one of more than three characters, raises 0x2702 and the previous one
  // stays.
  Change([&](TnxRegionalSettings& s) { s.DecimalSeparator = aSeparator; });
}

void SetShortDatePattern(const std::string& aPattern) {
  Change([&](TnxRegionalSettings& s) { s.ShortDatePattern = aPattern; });
}

void SetLongTimePattern(const std::string& aPattern) {
  Change([&](TnxRegionalSettings& s) { s.LongTimePattern = aPattern; });
}

void SetAmDesignator(const std::string& aDesignator) {
  Change([&](TnxRegionalSettings& s) { s.AmDesignator = aDesignator; });
}

void SetPmDesignator(const std::string& aDesignator) {
  Change([&](TnxRegionalSettings& s) { s.PmDesignator = aDesignator; });
}

// Lists each distinct unquoted letter once, in order of first appearance and with case kept, so
// month "M" and minute "m" stay apart: "dd.MM.yyyy 'um' HH" gives "dMyH".
std::string PatternElementLetters(std::string_view aPattern) {
  std::string letters;
  bool quoted = false;
  for (const char c : aPattern) {
    if (c == '\'') {
      quoted = !quoted;  // '' inside or outside quoted text toggles twice
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!quoted && letter && letters.find(c) == std::string::npos) letters += c;
  }
  return letters;
}

}  // namespace nx::platform
