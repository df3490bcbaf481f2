// Regional formats: the decimal separator, the short date and long time patterns and the AM/PM
// designators that field texts use (numbers, dates, times).
//
// Patterns are in the Windows notation: d dd (day), M MM MMM MMMM (month), yy yyyy (year),
// h hh (hour 1-12), H HH (hour 0-23), m mm, s ss, tt (AM/PM designator), literal text in single
// quotes ('' for a quote); other characters stand for themselves. Examples: "dd.MM.yyyy",
// "M/d/yyyy", "HH:mm:ss", "h:mm:ss tt".
//
// The process holds one current set. Its defaults come from the user's POSIX locale: the decimal
// separator from LC_NUMERIC, the rest from LC_TIME (LC_ALL overriding both, LANG as fallback),
// read through the C library when that locale is installed and from ICU's data for the locale's
// name otherwise. A two-digit year in the locale's date format is widened to four digits, as in
// the Windows short date formats, so that texts keep the century. Each value can be set by the
// program (command line options, window inputs).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nx::platform {

struct TnxRegionalSettings {
  std::string DecimalSeparator = ".";       // UTF-8, one to three characters
  std::string ShortDatePattern = "MM/dd/yyyy";
  std::string LongTimePattern = "HH:mm:ss";
  std::string AmDesignator = "AM";          // may be empty
  std::string PmDesignator = "PM";          // may be empty

  bool operator==(const TnxRegionalSettings&) const = default;
};

// The current settings: an immutable snapshot, valid as long as the caller keeps it (a later
// change makes a new snapshot). Safe from any thread.
std::shared_ptr<const TnxRegionalSettings> CurrentRegionalSettings();

// Replace the current settings, or one value of them. Raise EnxBaseException 0x2702 ("Invalid
// parameter.") with a detail for a decimal separator that is not one to three characters, an
// empty pattern, or a pattern with an unterminated quote.
void SetRegionalSettings(const TnxRegionalSettings& aSettings);
void SetDecimalSeparator(const std::string& aSeparator);
void SetShortDatePattern(const std::string& aPattern);
void SetLongTimePattern(const std::string& aPattern);
void SetAmDesignator(const std::string& aDesignator);
void SetPmDesignator(const std::string& aDesignator);

// The defaults for the process's environment (as described above).
TnxRegionalSettings DefaultRegionalSettings();

// The settings of named locales: the decimal separator of aNumericLocale, the date and time
// formats of aTimeLocale (POSIX names such as "de_DE.UTF-8", "C").
TnxRegionalSettings RegionalSettingsForLocale(const std::string& aNumericLocale, const std::string& aTimeLocale);

// The settings as the C library's data for an installed locale gives them; nothing when the
// locale is not installed.
std::optional<TnxRegionalSettings> RegionalSettingsFromPosix(const std::string& aLocale);
// The settings as ICU's data for a locale name gives them (ICU falls back to parent locales and
// finally to its root data for names it does not know).
TnxRegionalSettings RegionalSettingsFromIcu(const std::string& aLocale);

// A C library date/time format ("%d.%m.%Y", "%I:%M:%S %p") in Windows notation.
std::string PosixFormatToWindowsPattern(std::string_view aFormat);
// An ICU date/time pattern ("M/d/yy", "h:mm:ss a") in Windows notation.
std::string IcuPatternToWindowsPattern(std::string_view aPattern);

// The letters a Windows pattern uses as elements (outside quoted text), each once, in order of
// first use: "dd.MM.yyyy" gives "dMy", "h:mm 'Uhr' tt" gives "hmt".
std::string PatternElementLetters(std::string_view aPattern);

}  // namespace nx::platform
