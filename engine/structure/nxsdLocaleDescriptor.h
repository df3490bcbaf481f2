// TnxLocaleDescriptor: the locale of a table, field or key field - a Windows locale identifier,
// the comparison flags text keys use, an optional override of the storage code page and the
// locale's NLS version record.
//
// Storage code page: ldOverrideStorageCodepage when non-zero, else the default ANSI code page of
// ldLocale, else 0 (no locale).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/structure/nxsdDictionaryItem.h"

namespace nx::structure {

// Windows string-comparison flags of the locale's comparison options.
inline constexpr uint32_t kLocaleFlagIgnoreNonSpace = 0x2;
inline constexpr uint32_t kLocaleFlagIgnoreSymbols = 0x4;
inline constexpr uint32_t kLocaleFlagStringSort = 0x1000;
inline constexpr uint32_t kLocaleFlagIgnoreKanaType = 0x10000;
inline constexpr uint32_t kLocaleFlagIgnoreWidth = 0x20000;

// Version record of a locale's sorting (stored with locale descriptor version 2).
struct TnxNLSVersionRecord {
  int32_t NLSVersion = 0;
  int32_t DefinedVersion = 0;
  int32_t EffectiveLocale = 0;
  uint8_t CustomVersion[16] = {};  // GUID
};

class TnxLocaleDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxLocaleDescriptor(TnxDictionaryItem* aParent = nullptr);

  int32_t ldVersion = 2;
  uint32_t ldLocale = 0;  // Windows locale identifier; 0 = none
  bool ldIgnoreKanaType = false;
  bool ldIgnoreNonSpace = false;
  bool ldIgnoreSymbols = false;
  bool ldIgnoreWidth = false;
  bool ldUseStringSort = false;
  uint32_t ldOverrideStorageCodepage = 0;  // 0 = none
  std::optional<TnxNLSVersionRecord> ldNLSVersionInfoBuild;

  // The comparison flags as Windows string-comparison flags.
  uint32_t GetFlags() const;
  // The storage code page (rule above); 0 for none.
  uint32_t GetStorageCodePage() const;

  // Header; version (1 or 2, else 15498); locale; five flags; override code page; for version 2
  // the optional NLS version record (Bytes of exactly 16 bytes for its GUID).
  void LoadFromReader(TnxReader& aReader) override;
  // Locale installed ("Locale not supported/installed: %d", 10043) and override code page
  // valid ("Invalid codepage: %d", 10043).
  void CheckValid(bool aForBuild) override;
};

// Reads a stored locale part (Integer = 1; Boolean; if True class name (locale) and body) and
// returns the descriptor created under aParent, or nullptr when the part holds none.
std::unique_ptr<TnxLocaleDescriptor> ReadLocalePartOf(TnxReader& aReader, TnxDictionaryItem* aParent);

}  // namespace nx::structure
