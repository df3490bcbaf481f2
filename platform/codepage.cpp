/*
 * Converts 8-bit text to and from UTF-16 and UTF-8 through ICU, addressed by Windows code page
 * numbers. A page number is first resolved against the process-wide ANSI setting, then looked up
 * in a fixed table, and its converter is taken from a cache owned by the calling thread. The two
 * Try functions do the converting and report errno values; the raising forms wrap them, and the
 * UTF-8 forms go through UTF-16 on top of those. Cached converters keep their callbacks between
 * calls, so each Try function installs the callback it needs before converting.
 */
#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "engine/errors/nxllException.h"

namespace nx::platform {

namespace {

struct TnxCodePageEntry {
  uint32_t codePage;
  const char* converter;  // ICU converter name
  int maxCharSize;
};

// The Windows code pages the platform converts, with the ICU converter that holds the same
// mapping (the Microsoft variants, not the IBM ones that the short "cpNNN" aliases may name).
constexpr TnxCodePageEntry kCodePages[] = {
    {437, "ibm-437_P100-1995", 1},
    {850, "ibm-850_P100-1995", 1},
    {852, "ibm-852_P100-1995", 1},
    {855, "ibm-855_P100-1995", 1},
    {866, "ibm-866_P100-1995", 1},
    {874, "windows-874-2000", 1},
    {932, "ibm-943_P15A-2003", 2},
    {936, "windows-936-2000", 2},
    {949, "windows-949-2000", 2},
    {950, "windows-950-2000", 2},
    {1200, "UTF-16LE", 2},
    {1201, "UTF-16BE", 2},
    {1250, "windows-1250", 1},
    {1251, "windows-1251", 1},
    {1252, "windows-1252", 1},
    {1253, "windows-1253", 1},
    {1254, "windows-1254", 1},
    {1255, "windows-1255", 1},
    {1256, "windows-1256", 1},
    {1257, "windows-1257", 1},
    {1258, "windows-1258", 1},
    {10000, "macos-0_2-10.2", 1},
    {20127, "US-ASCII", 1},
    {20866, "KOI8-R", 1},
    {21866, "KOI8-U", 1},
    {28591, "ISO-8859-1", 1},
    {28592, "ISO-8859-2", 1},
    {28595, "ISO-8859-5", 1},
    {28597, "ISO-8859-7", 1},
    {28605, "ISO-8859-15", 1},
    {65001, "UTF-8", 4},
};

// Takes a resolved page number: 0 and 3 have no table entry and give nullptr here. The pointer
// refers to the constant table, so it stays valid.
const TnxCodePageEntry* FindEntry(uint32_t aCodePage) {
  for (const auto& e : kCodePages)
    if (e.codePage == aCodePage) return &e;
  return nullptr;
}

// Longest text converted in one piece: its output must stay within the 32-bit lengths of the
// converters.
constexpr size_t kMaxConvertSize = 0x1FFFFFFF / 4;

// Read afresh whenever page 0 or 3 is resolved, so a change affects the next conversion on any
// thread. Relaxed ordering is enough because no other data is published along with the number.
std::atomic<uint32_t> gAnsiCodePage{kDefaultAnsiCodePage};

// Converters opened by this thread, one per code page, closed when the thread ends.
class TnxConverterCache {
public:
  struct Opened {
    UConverter* converter = nullptr;  // nullptr when the code page is not supported
    // Every byte below 0x80 stands for the character of the same number, whatever surrounds
    // it, so a text of such bytes is its own UTF-8.
    bool asciiTransparent = false;
  };

  ~TnxConverterCache() {
    for (auto& [cp, opened] : converters_) ucnv_close(opened.converter);
  }

  const Opened& Get(uint32_t aCodePage) {
    auto it = converters_.find(aCodePage);
    if (it != converters_.end()) return it->second;
    // Shared answer for pages without a table entry and for converters ICU cannot open. It is not
    // put in the map, so such a page is tried again on the next call.
    static const Opened kUnsupported;
    const TnxCodePageEntry* entry = FindEntry(aCodePage);
    if (!entry) return kUnsupported;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(entry->converter, &status);
    if (U_FAILURE(status)) return kUnsupported;
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(conv, "?", 1, &status);
    ucnv_setFallback(conv, true);
    // The map's nodes do not move on later insertions, so the returned reference stays good until
    // the thread ends.
    return converters_.emplace(aCodePage, Opened{conv, DecodesAsciiAsItself(conv)}).first->second;
  }

private:
  // Asks the converter itself rather than trusting a list: some tables move control characters
  // or put other characters on ASCII positions.
  static bool DecodesAsciiAsItself(UConverter* aConverter) {
    char bytes[0x80];
    for (int i = 0; i < 0x80; ++i) bytes[i] = static_cast<char>(i);
    UChar units[0x100];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(aConverter, units, 0x100, bytes, 0x80, &status);
    // The probe must leave no decoding state behind, because this same converter is about to be
    // cached for real texts.
    ucnv_reset(aConverter);
    // Pages that combine bytes fail on the count: UTF-16LE reads the 128 bytes as 64 units.
    if (U_FAILURE(status) || n != 0x80) return false;
    for (int i = 0; i < 0x80; ++i)
      if (units[i] != static_cast<UChar>(i)) return false;
    return true;
  }

  std::map<uint32_t, Opened> converters_;
};

// The reference belongs to the calling thread's cache and must not be handed to another thread,
// since conversions change the converter's state.
const TnxConverterCache::Opened& OpenedConverter(uint32_t aResolvedCodePage) {
  thread_local TnxConverterCache cache;
  return cache.Get(aResolvedCodePage);
}

UConverter* Converter(uint32_t aResolvedCodePage) { return OpenedConverter(aResolvedCodePage).converter; }

// The cast matters where char is signed: byte 0xE9 would be -23 there and pass as below 0x80.
// Empty text counts as ASCII.
bool IsAscii(std::string_view aBytes) {
  for (const char byte : aBytes)
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  return true;
}

struct TnxSubstitution {
  bool used = false;
};

// Substitutes the default character and notes that it did.
void U_CALLCONV FromUnicodeSubstitute(const void* aContext, UConverterFromUnicodeArgs* aArgs, const UChar* aUnits,
                                      int32_t aLength, UChar32 aCodePoint, UConverterCallbackReason aReason,
                                      UErrorCode* aError) {
  // ICU also calls this for reset and close, whose reason codes lie above UCNV_IRREGULAR. By then
  // the context may point to a TnxSubstitution of a call that has returned, so it is touched only
  // for real conversion problems.
  if (aReason <= UCNV_IRREGULAR) static_cast<TnxSubstitution*>(const_cast<void*>(aContext))->used = true;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, aArgs, aUnits, aLength, aCodePoint, aReason, aError);
}

[[noreturn]] void RaiseOSError(int aError, const std::string& aAction) {
  throw nx::errors::nxOSException<nx::errors::EnxServerOSException>(0, aError, aAction);
}

}  // namespace

uint32_t SystemAnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

void SetSystemAnsiCodePage(uint32_t aCodePage) {
  // Looks up the number unresolved, which is what rejects 0 and 3. If either were stored,
  // ResolveCodePage would return a number that has no table entry. The UTF-16 pages do have
  // entries and so are excluded by name.
  const TnxCodePageEntry* entry = FindEntry(aCodePage);
  if (!entry || aCodePage == kCpUtf16LE || aCodePage == kCpUtf16BE || !Converter(aCodePage))
    throw nx::errors::EnxBaseException(0x2702, nx::errors::nxFormat("Invalid codepage: %u", aCodePage));
  gAnsiCodePage.store(aCodePage, std::memory_order_relaxed);
}

uint32_t ResolveCodePage(uint32_t aCodePage) {
  return (aCodePage == kCpAcp || aCodePage == kCpThreadAcp) ? SystemAnsiCodePage() : aCodePage;
}

bool IsValidCodePage(uint32_t aCodePage) { return Converter(ResolveCodePage(aCodePage)) != nullptr; }

// Needs a converter that really opens, so a listed page whose ICU data is absent gives 0.
// CodePageConverterName consults the table alone and would still give a name.
int CodePageMaxCharSize(uint32_t aCodePage) {
  uint32_t cp = ResolveCodePage(aCodePage);
  const TnxCodePageEntry* entry = FindEntry(cp);
  return entry && Converter(cp) ? entry->maxCharSize : 0;
}

std::string CodePageConverterName(uint32_t aCodePage) {
  const TnxCodePageEntry* entry = FindEntry(ResolveCodePage(aCodePage));
  return entry ? entry->converter : "";
}

// The page is checked before the text, so an unsupported page fails even for empty input. On
// failure aOut is empty; on success aError is left as it was.
bool TryMultiByteToWide(uint32_t aCodePage, std::string_view aBytes, std::u16string& aOut, int& aError, bool aStrict) {
  aOut.clear();
  UConverter* conv = Converter(ResolveCodePage(aCodePage));
  if (!conv) {
    aError = EINVAL;
    return false;
  }
  if (aBytes.empty()) return true;
  if (aBytes.size() > kMaxConvertSize) {
    aError = EOVERFLOW;
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Set on every call because the cached converter still has the callback of the previous one,
  // which may have asked for the other strictness.
  ucnv_setToUCallBack(conv, aStrict ? UCNV_TO_U_CALLBACK_STOP : UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                      nullptr, &status);
  // Two units per byte plus two: 3 bytes get 8 units. At the size limit this is 268,435,456, which
  // still fits int32_t.
  aOut.resize(aBytes.size() * 2 + 2);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(aOut.data()), static_cast<int32_t>(aOut.size()),
                            aBytes.data(), static_cast<int32_t>(aBytes.size()), &status);
  // On overflow ICU returns the full length needed, so the second pass gets exactly that much. It
  // then has no room for a terminator, which ICU reports as a warning, not a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    aOut.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(aOut.data()), static_cast<int32_t>(aOut.size()), aBytes.data(),
                      static_cast<int32_t>(aBytes.size()), &status);
  }
  if (U_FAILURE(status)) {
    aOut.clear();
    aError = EILSEQ;
    return false;
  }
  aOut.resize(static_cast<size_t>(n));
  return true;
}

bool TryWideToMultiByte(uint32_t aCodePage, std::u16string_view aText, std::string& aOut, int& aError,
                        bool* aUsedDefaultChar) {
  aOut.clear();
  if (aUsedDefaultChar) *aUsedDefaultChar = false;
  UConverter* conv = Converter(ResolveCodePage(aCodePage));
  if (!conv) {
    aError = EINVAL;
    return false;
  }
  if (aText.empty()) return true;
  if (aText.size() > kMaxConvertSize) {
    aError = EOVERFLOW;
    return false;
  }
  TnxSubstitution substitution;
  UErrorCode status = U_ZERO_ERROR;
  // The converter keeps this pointer to a local after the function returns. That holds only
  // because each call installs its own before converting and the callback ignores reset and close.
  ucnv_setFromUCallBack(conv, FromUnicodeSubstitute, &substitution, nullptr, nullptr, &status);
  // Four bytes per unit plus four: 10 units get 44 bytes. The size limit keeps the result within
  // int32_t.
  aOut.resize(aText.size() * 4 + 4);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv, aOut.data(), static_cast<int32_t>(aOut.size()),
                              reinterpret_cast<const UChar*>(aText.data()), static_cast<int32_t>(aText.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    aOut.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    // The second pass converts the whole text again, so the flag must describe that pass alone.
    substitution.used = false;
    n = ucnv_fromUChars(conv, aOut.data(), static_cast<int32_t>(aOut.size()),
                        reinterpret_cast<const UChar*>(aText.data()), static_cast<int32_t>(aText.size()), &status);
  }
  status = status == U_STRING_NOT_TERMINATED_WARNING ? U_ZERO_ERROR : status;
  if (U_FAILURE(status)) {
    aOut.clear();
    aError = EILSEQ;
    return false;
  }
  aOut.resize(static_cast<size_t>(n));
  if (aUsedDefaultChar) *aUsedDefaultChar = substitution.used;
  return true;
}

std::u16string MultiByteToWide(uint32_t aCodePage, std::string_view aBytes, const std::string& aAction, bool aStrict) {
  std::u16string out;
  int error = 0;
  if (!TryMultiByteToWide(aCodePage, aBytes, out, error, aStrict)) RaiseOSError(error, aAction);
  return out;
}

std::string WideToMultiByte(uint32_t aCodePage, std::u16string_view aText, const std::string& aAction,
                            bool* aUsedDefaultChar) {
  std::string out;
  int error = 0;
  if (!TryWideToMultiByte(aCodePage, aText, out, error, aUsedDefaultChar)) RaiseOSError(error, aAction);
  return out;
}

std::string MultiByteToUtf8(uint32_t aCodePage, std::string_view aBytes, const std::string& aAction, bool aStrict) {
  // Copies the bytes unconverted when they are already their own UTF-8. Oversized text and
  // unsupported pages (whose asciiTransparent is false) drop through to MultiByteToWide, which
  // raises the proper error.
  if (aBytes.size() <= kMaxConvertSize && OpenedConverter(ResolveCodePage(aCodePage)).asciiTransparent &&
      IsAscii(aBytes))
    return std::string(aBytes);
  return Utf16ToUtf8(MultiByteToWide(aCodePage, aBytes, aAction, aStrict));
}

std::string Utf8ToMultiByte(uint32_t aCodePage, std::string_view aText, const std::string& aAction,
                            bool* aUsedDefaultChar) {
  // Ill-formed UTF-8 has already become U+FFFD here, so in a page that cannot hold that character
  // it ends as "?" and sets aUsedDefaultChar.
  return WideToMultiByte(aCodePage, Utf8ToUtf16(aText), aAction, aUsedDefaultChar);
}

std::u16string Utf8ToUtf16(std::string_view aText) {
  if (aText.size() > kMaxConvertSize) RaiseOSError(EOVERFLOW, "Utf8ToUtf16");
  // UTF-16 never needs more units than UTF-8 has bytes: a 4-byte sequence becomes 2 units, a
  // 3-byte one becomes 1. The extra unit is for the terminator.
  std::u16string out(aText.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, aText.data(),
                       static_cast<int32_t>(aText.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view aText) {
  if (aText.size() > kMaxConvertSize) RaiseOSError(EOVERFLOW, "Utf16ToUtf8");
  // Three bytes per unit is the worst case: a surrogate pair takes 4 bytes for its 2 units, and an
  // unpaired surrogate becomes U+FFFD, which takes 3. One more byte holds the terminator.
  std::string out(aText.size() * 3 + 1, '\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(aText.data()),
                     static_cast<int32_t>(aText.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace nx::platform
