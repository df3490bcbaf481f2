/*
 * Copies the code page and regional formats between a WindowOptions and the process's platform
 * settings.
 */
#include "app/window/window_options.h"

#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace window {

// Passwords, CA file and parallel requests have no counterpart in the process and keep their
// defaults: none, empty and 1.
WindowOptions WindowOptions::FromProcess() {
  WindowOptions options;
  options.ansiCodepage = nx::platform::SystemAnsiCodePage();
  const auto settings = nx::platform::CurrentRegionalSettings();
  options.decimalSeparator = settings->DecimalSeparator;
  options.shortDate = settings->ShortDatePattern;
  options.longTime = settings->LongTimePattern;
  options.am = settings->AmDesignator;
  options.pm = settings->PmDesignator;
  return options;
}

// The code page is set first; if the formats are then refused, the catch block puts the previous
// one back before passing the exception on, so the two change together or not at all.
void WindowOptions::ApplyToProcess() const {
  namespace platform = nx::platform;
  platform::TnxRegionalSettings settings;
  settings.DecimalSeparator = decimalSeparator;
  settings.ShortDatePattern = shortDate;
  settings.LongTimePattern = longTime;
  settings.AmDesignator = am;
  settings.PmDesignator = pm;
  const uint32_t previousCodepage = platform::SystemAnsiCodePage();
  platform::SetSystemAnsiCodePage(ansiCodepage);
  try {
    platform::SetRegionalSettings(settings);
  } catch (...) {
    platform::SetSystemAnsiCodePage(previousCodepage);
    throw;
  }
}

}  // namespace window
