// Locale-aware text comparison, standing in for the Windows locale string comparison.
//
// A collator is addressed the way the engine addresses a locale: by a Windows locale identifier
// (LCID, 0 = no particular locale) and the Windows comparison flags (NORM_IGNORECASE and friends,
// values below). It answers -1, 0 or +1. Collators are created once per (locale, flags) pair and
// kept for the life of the process; they are immutable and may be used from any thread.
//
// The collation's version stands in for the Windows national-language-support (NLS) version of
// a locale: keys ordered under one collation version must be rebuilt before another can be
// trusted to order them the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nx::platform {

// Windows comparison flags, as stored in table dictionaries.
inline constexpr uint32_t kNormIgnoreCase = 0x00001;
inline constexpr uint32_t kNormIgnoreNonSpace = 0x00002;
inline constexpr uint32_t kNormIgnoreSymbols = 0x00004;
inline constexpr uint32_t kSortStringSort = 0x01000;
inline constexpr uint32_t kNormIgnoreKanaType = 0x10000;
inline constexpr uint32_t kNormIgnoreWidth = 0x20000;

// The version record of a locale's collation: the four parts the engine stores for a locale
// (NLS version, defined version, effective locale identifier, custom-version GUID).
struct TnxNLSVersionInfo {
  uint32_t NLSVersion = 0;
  uint32_t DefinedVersion = 0;
  uint32_t EffectiveLocale = 0;
  uint8_t CustomVersion[16] = {};

  bool operator==(const TnxNLSVersionInfo&) const = default;
};

class TnxCollator {
public:
  // The shared collator for aLocale with aFlags. Never null; the pointer stays valid for the
  // life of the process. A locale the platform cannot resolve falls back to the root order.
  static const TnxCollator& For(uint32_t aLocale, uint32_t aFlags);

  // Compares two UTF-16 texts. A length of -1 means "up to the terminating zero unit".
  int Compare(const char16_t* a, int32_t aLen, const char16_t* b, int32_t bLen) const;

  // Compares two 8-bit texts whose characters are in aCodepage (a Windows code page number;
  // 0 = the process's ANSI code page). A length of -1 means "up to the terminating zero byte".
  // Undecodable bytes compare as replacement characters.
  int CompareAnsi(uint32_t aCodepage, const char* a, int32_t aLen, const char* b, int32_t bLen) const;

  // The collation's version, its four parts packed most significant first.
  uint32_t Version() const;

  uint32_t Locale() const { return locale_; }
  uint32_t Flags() const { return flags_; }

  ~TnxCollator();
  TnxCollator(const TnxCollator&) = delete;
  TnxCollator& operator=(const TnxCollator&) = delete;

private:
  TnxCollator(uint32_t aLocale, uint32_t aFlags);
  uint32_t locale_;
  uint32_t flags_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Code page services used when keys are built and compared (Windows code page numbers; 0 means
// the process's ANSI code page).
// The largest number of bytes one character takes in aCodepage; 0 for an unknown code page.
int32_t CodepageMaxCharSize(uint32_t aCodepage);
// Converts aLen bytes (-1: up to a zero byte) to UTF-16. False when the code page is unknown.
bool CodepageToUtf16(uint32_t aCodepage, const char* aText, int32_t aLen, std::u16string& aOut);
// Converts aLen units to aCodepage, keeping only whole characters within aMaxBytes bytes.
// False when the code page is unknown.
bool Utf16ToCodepage(uint32_t aCodepage, const char16_t* aText, int32_t aLen, size_t aMaxBytes, std::string& aOut);

// The ICU locale name for a Windows locale identifier ("" for 0 or an unknown identifier).
std::string CollationLocaleName(uint32_t aLocale);

// The current version record of aLocale's collation.
TnxNLSVersionInfo CollationVersion(uint32_t aLocale);

}  // namespace nx::platform
