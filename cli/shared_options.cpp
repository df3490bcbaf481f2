#include "cli/cli_context.h"

#include <langinfo.h>
#include <locale.h>

namespace cli {

CLI::Option* AddSharedOptions(CLI::App& aCommand, SharedOptions& aOptions) {
  aCommand.add_option("--ansi-codepage", aOptions.ansiCodepage,
                      "System ANSI code page for 8-bit texts (default 1252)")
      ->check(CLI::Range(1, 65535));
  aCommand.add_option("--decimal-separator", aOptions.decimalSeparator,
                      "Decimal separator of number texts (default: from the locale)")
      ->check(CLI::Validator(
          [](std::string& aValue) -> std::string {
            // Exactly one character (one UTF-8 sequence).
            if (aValue.empty()) return "the decimal separator must be one character";
            const auto lead = static_cast<unsigned char>(aValue[0]);
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (aValue.size() != length) return "the decimal separator must be one character";
            return std::string();
          },
          "CHAR"));
  aCommand.add_option("--short-date", aOptions.shortDate, "Short date pattern, e.g. dd.MM.yyyy");
  aCommand.add_option("--long-time", aOptions.longTime, "Long time pattern, e.g. HH:mm:ss");
  aCommand.add_option("--am", aOptions.am, "AM designator");
  aCommand.add_option("--pm", aOptions.pm, "PM designator");
  aCommand.add_option("--table-password", aOptions.tablePasswords,
                      "Candidate password for encrypted tables (repeatable)")
      ->take_all()
      ->allow_extra_args(false);
  return aCommand.add_option("--data-folder", aOptions.dataFolder,
                             "Folder with the table files (*.nx1)");
}

std::string DecimalSeparator(const SharedOptions& aOptions) {
  if (!aOptions.decimalSeparator.empty()) return aOptions.decimalSeparator;
  std::string separator = ".";
  if (locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    if (radix && *radix) separator = radix;
    freelocale(locale);
  }
  return separator;
}

}  // namespace cli
