/*
 * Copies the process's regional formats and resolved ANSI code page into a shared immutable
 * object, so later process changes leave existing snapshots untouched.
 */
#include "client/nxdbFieldSettings.h"

namespace nxdb {

TnxFieldTextSettings TnxFieldTextSettings::FromProcess() {
  TnxFieldTextSettings settings;
  settings.Regional = *nx::platform::CurrentRegionalSettings();
  settings.AnsiCodePage = nx::platform::ResolveCodePage(nx::platform::kCpAcp);
  return settings;
}

TnxFieldTextSettingsPtr CurrentFieldTextSettings() {
  return std::make_shared<const TnxFieldTextSettings>(TnxFieldTextSettings::FromProcess());
}

}  // namespace nxdb
