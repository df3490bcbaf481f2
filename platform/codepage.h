// Code pages: Windows code page numbers, the process's ANSI code page, and conversions of 8-bit
// text to and from UTF-16 and UTF-8.
//
// Stored 8-bit texts (table names, string fields, memos) are in a Windows code page: the
// single-byte pages 1250-1258 and 874, the double-byte pages 932, 936, 949 and 950, a few OEM and
// ISO pages, UTF-8 (65001) and UTF-16 (1200 little-endian, 1201 big-endian). Code page 0
// (CP_ACP) and 3 (CP_THREAD_ACP) mean the process's ANSI code page, a setting that starts as 1252
// and that the program may change (command line, window). The conversions follow the Windows
// ones: bytes a code page does not define decode to a replacement character unless strict
// decoding is asked for, and characters a code page cannot hold encode as its default character
// "?" (with the near equivalents the code page lists as fallbacks).
//
// Failures: the Try forms answer false with an errno value (EINVAL for a code page that is not
// supported, EILSEQ for bytes that strict decoding refuses); the other forms raise the engine's
// operating-system error (EnxServerOSException, code 0x2B27) with the caller's action text, e.g.
// "Operating system error in nxStringToWideString/MultiByteToWideChar/2: Invalid argument
// ($16/22)".
//
// All functions are safe to call from any thread; converters are cached per thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace nx::platform {

inline constexpr uint32_t kCpAcp = 0;        // the process's ANSI code page
inline constexpr uint32_t kCpThreadAcp = 3;  // the same: threads share the process setting
inline constexpr uint32_t kCpUtf16LE = 1200;
inline constexpr uint32_t kCpUtf16BE = 1201;
inline constexpr uint32_t kCpUtf8 = 65001;
inline constexpr uint32_t kDefaultAnsiCodePage = 1252;

// The error number for a converted text that does not fit the caller's buffer (a field's width),
// as callers report it through the engine's operating-system error.
inline constexpr int kErrorInsufficientBuffer = ENOBUFS;

// The process's ANSI code page (1252 until changed).
uint32_t SystemAnsiCodePage();
// Sets the process's ANSI code page. Raises EnxBaseException 0x2702 ("Invalid parameter.") with
// the detail "Invalid codepage: N" for a code page that is not supported or is not an 8-bit
// code page (UTF-16, or 0 and 3 themselves).
void SetSystemAnsiCodePage(uint32_t aCodePage);

// aCodePage with 0 and 3 replaced by the process's ANSI code page.
uint32_t ResolveCodePage(uint32_t aCodePage);

// True when aCodePage (resolved) can be converted.
bool IsValidCodePage(uint32_t aCodePage);

// The largest number of bytes one character takes in aCodePage (resolved): 1 for single-byte
// pages, 2 for 932, 936, 949, 950 and UTF-16, 4 for UTF-8; 0 for an unsupported code page.
int CodePageMaxCharSize(uint32_t aCodePage);

// The converter name used for aCodePage (resolved), e.g. "windows-1252"; empty when unsupported.
std::string CodePageConverterName(uint32_t aCodePage);

// 8-bit text in aCodePage to UTF-16. With aStrict, bytes the code page does not define fail with
// EILSEQ instead of decoding to a replacement character.
bool TryMultiByteToWide(uint32_t aCodePage, std::string_view aBytes, std::u16string& aOut, int& aError,
                        bool aStrict = false);
// UTF-16 to 8-bit text in aCodePage. aUsedDefaultChar (optional) tells whether some character had
// to be replaced by the default character.
bool TryWideToMultiByte(uint32_t aCodePage, std::u16string_view aText, std::string& aOut, int& aError,
                        bool* aUsedDefaultChar = nullptr);

// The raising forms of the two above.
std::u16string MultiByteToWide(uint32_t aCodePage, std::string_view aBytes, const std::string& aAction,
                               bool aStrict = false);
std::string WideToMultiByte(uint32_t aCodePage, std::u16string_view aText, const std::string& aAction,
                            bool* aUsedDefaultChar = nullptr);

// 8-bit text in aCodePage to UTF-8 and back (through UTF-16, with the same rules).
std::string MultiByteToUtf8(uint32_t aCodePage, std::string_view aBytes, const std::string& aAction,
                            bool aStrict = false);
std::string Utf8ToMultiByte(uint32_t aCodePage, std::string_view aText, const std::string& aAction,
                            bool* aUsedDefaultChar = nullptr);

// UTF-8 and UTF-16 of each other; ill-formed input becomes U+FFFD.
// Texts longer than 134,217,727 units fail in every conversion here with EOVERFLOW.
std::u16string Utf8ToUtf16(std::string_view aText);
std::string Utf16ToUtf8(std::u16string_view aText);

}  // namespace nx::platform
