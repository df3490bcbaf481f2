// TnxFieldTextSettings: the regional formats and the ANSI code page that field texts use.
//
// A field's AsString depends on the user's regional settings (decimal separator, short date and
// long time patterns, AM/PM designators) and on the ANSI code page in which 8-bit texts are read.
// The fields of one open table share one settings object, fixed while the table is open; a
// dataset takes a fresh snapshot when it opens a table.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace nxdb {

struct TnxFieldTextSettings {
  // Decimal separator, date and time patterns in Windows notation, AM/PM designators.
  nx::platform::TnxRegionalSettings Regional;
  // The ANSI code page of 8-bit texts (string fields, binary BLOBs, memos without a storage
  // code page). Never 0 or 3: FromProcess resolves them, and so does every field that reads it.
  uint32_t AnsiCodePage = nx::platform::kDefaultAnsiCodePage;

  bool operator==(const TnxFieldTextSettings&) const = default;

  // The process's current settings: the regional formats (defaults from the POSIX locale,
  // changed by the command line) and the process's ANSI code page.
  static TnxFieldTextSettings FromProcess();
};

// A shared, immutable snapshot as the fields of one table hold it.
using TnxFieldTextSettingsPtr = std::shared_ptr<const TnxFieldTextSettings>;

// FromProcess() as a shared snapshot.
TnxFieldTextSettingsPtr CurrentFieldTextSettings();

}  // namespace nxdb
