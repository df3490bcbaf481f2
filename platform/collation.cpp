#include "platform/collation.h"

#include "platform/codepage.h"
#include "platform/locale.h"

#include "platform/codepage.h"

#include <unicode/coll.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace nx::platform {

namespace {

// Strength and attributes that give the flag's meaning:
// - ignore case: differences of case (tertiary level) do not count;
// - ignore non-space: accents (secondary level) do not count, case still does (case level);
// - ignore symbols: punctuation and spaces are ignorable (shifted);
// - ignore width / kana type: the collation's tertiary level also carries width and kana
//   differences; they are ignored whenever case is, and kept otherwise;
// - string sort: hyphens and apostrophes sort as symbols, which is the collation's own rule.
void Configure(icu::Collator& aCollator, uint32_t aFlags) {
  UErrorCode status = U_ZERO_ERROR;
  const bool ignoreCase = (aFlags & kNormIgnoreCase) != 0;
  const bool ignoreNonSpace = (aFlags & kNormIgnoreNonSpace) != 0;
  if (ignoreNonSpace) {
    aCollator.setStrength(icu::Collator::PRIMARY);
    if (!ignoreCase) aCollator.setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  } else if (ignoreCase) {
    aCollator.setStrength(icu::Collator::SECONDARY);
  } else {
    aCollator.setStrength(icu::Collator::TERTIARY);
  }
  status = U_ZERO_ERROR;
  if (aFlags & kNormIgnoreSymbols) aCollator.setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, status);
}

int Sign(UCollationResult r) { return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0); }

// The Microsoft variant of each code page (the short "cpNNN" aliases name IBM tables for some);
// 0 is the process's ANSI code page.
icu::UnicodeString Decode(uint32_t aCodepage, const char* s, int32_t aLen) {
  if (aLen < 0) aLen = static_cast<int32_t>(std::strlen(s));
  std::u16string wide;
  int error = 0;
  if (!TryMultiByteToWide(aCodepage, std::string_view(s, static_cast<size_t>(aLen)), wide, error)) {
    // An unknown code page: the bytes as Latin-1, so that the order stays total.
    wide.assign(s, s + aLen);
    for (char16_t& u : wide) u = static_cast<unsigned char>(u);
  }
  return icu::UnicodeString(wide.data(), static_cast<int32_t>(wide.size()));
}

}  // namespace

struct TnxCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

TnxCollator::TnxCollator(uint32_t aLocale, uint32_t aFlags) : locale_(aLocale), flags_(aFlags), impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = CollationLocaleName(aLocale);
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(name.empty() ? "" : name.c_str()), status));
  if (U_FAILURE(status) || !impl_->collator) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  Configure(*impl_->collator, aFlags);
}

TnxCollator::~TnxCollator() = default;

const TnxCollator& TnxCollator::For(uint32_t aLocale, uint32_t aFlags) {
  static std::mutex lock;
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<TnxCollator>> collators;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = collators[{aLocale, aFlags}];
  if (!slot) slot.reset(new TnxCollator(aLocale, aFlags));
  return *slot;
}

int TnxCollator::Compare(const char16_t* a, int32_t aLen, const char16_t* b, int32_t bLen) const {
  UErrorCode status = U_ZERO_ERROR;
  return Sign(impl_->collator->compare(a, aLen, b, bLen, status));
}

int TnxCollator::CompareAnsi(uint32_t aCodepage, const char* a, int32_t aLen, const char* b, int32_t bLen) const {
  const icu::UnicodeString ua = Decode(aCodepage, a, aLen);
  const icu::UnicodeString ub = Decode(aCodepage, b, bLen);
  UErrorCode status = U_ZERO_ERROR;
  return Sign(impl_->collator->compare(ua, ub, status));
}

uint32_t TnxCollator::Version() const {
  UVersionInfo v = {};
  impl_->collator->getVersion(v);
  return (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
}

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(uint32_t aCodepage) {
  const std::string name = CodePageConverterName(aCodepage);
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return conv;
}

}  // namespace

int32_t CodepageMaxCharSize(uint32_t aCodepage) { return CodePageMaxCharSize(aCodepage); }

bool CodepageToUtf16(uint32_t aCodepage, const char* aText, int32_t aLen, std::u16string& aOut) {
  if (aLen < 0) aLen = static_cast<int32_t>(std::strlen(aText));
  int error = 0;
  return TryMultiByteToWide(aCodepage, std::string_view(aText, static_cast<size_t>(aLen)), aOut, error);
}

bool Utf16ToCodepage(uint32_t aCodepage, const char16_t* aText, int32_t aLen, size_t aMaxBytes, std::string& aOut) {
  ConverterPtr conv = OpenConverter(aCodepage);
  if (!conv) return false;
  // Characters the code page cannot hold become '?', as the system's default character.
  UErrorCode substStatus = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &substStatus);
  aOut.clear();
  char buffer[16];
  int32_t i = 0;
  while (i < aLen) {
    // One code point at a time, so that a character that does not fit is left out whole.
    int32_t n = (U16_IS_LEAD(aText[i]) && i + 1 < aLen && U16_IS_TRAIL(aText[i + 1])) ? 2 : 1;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t bytes = ucnv_fromUChars(conv.get(), buffer, sizeof buffer, aText + i, n, &status);
    if (U_FAILURE(status)) return false;
    if (aOut.size() + static_cast<size_t>(bytes) > aMaxBytes) break;
    aOut.append(buffer, static_cast<size_t>(bytes));
    i += n;
  }
  return true;
}

std::string CollationLocaleName(uint32_t aLocale) { return aLocale == 0 ? std::string() : LocaleIcuName(aLocale); }

TnxNLSVersionInfo CollationVersion(uint32_t aLocale) {
  const uint32_t version = TnxCollator::For(aLocale, 0).Version();
  TnxNLSVersionInfo info;
  info.NLSVersion = version;
  info.DefinedVersion = version;
  info.EffectiveLocale = aLocale;
  // The custom-version field names the collation library's data, so that two machines with
  // different collation data never take each other's keys for their own.
  const char tag[] = "icu-collation";
  std::memcpy(info.CustomVersion, tag, sizeof tag - 1);
  for (int i = 0; i < 4; ++i) info.CustomVersion[12 + i] = uint8_t(version >> (24 - 8 * i));
  return info;
}

}  // namespace nx::platform
