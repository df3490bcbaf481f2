// The result codes: their categories and the table of standard messages.
//
// A result code is a 32-bit unsigned number, 0 = success. Its high byte (bits 8..15; every code
// lies below 0x10000) is its category. Codes are written as hexadecimal literals where they are
// raised (0x2728 "Table does not exist."); the table below is the one source of their texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nx::errors {

using TnxResult = uint32_t;

// Categories: the high byte of a code.
enum TnxErrorCategory : uint8_t {
  ecSystem = 0x21,
  ecNavigation = 0x22,
  ecCorruption = 0x23,
  ecInputOutput = 0x24,
  ecResources = 0x25,
  ecIntegrity = 0x26,
  ecInvalidRequest = 0x27,
  ecLocks = 0x28,
  ecRights = 0x29,
  ecObjectCapability = 0x2A,
  ecOperatingSystem = 0x2B,
  ecNetwork = 0x2C,
  ecBlob = 0x2E,
  ecVersions = 0x2F,
  ecCapability = 0x30,
  ecConcurrency = 0x33,
  ecEngineSpecific = 0x3C,
};

constexpr uint8_t nxErrorCategory(TnxResult aErrorCode) { return static_cast<uint8_t>((aErrorCode >> 8) & 0xFF); }

// The text of a code that has no entry in the table.
inline constexpr const char* kUnknownErrorCodeMessage = "Unknown (server exception object has unknown error code)";

struct TnxErrorTableEntry {
  TnxResult code;
  const char* message;
};

// Every code with a standard message, in ascending order of code.
const std::vector<TnxErrorTableEntry>& nxErrorTable();

// The standard message of aErrorCode, or nullptr when the table has none. The text is static.
const char* nxFindStandardMessage(TnxResult aErrorCode);

// The standard message of aErrorCode, or kUnknownErrorCodeMessage.
std::string nxStandardMessage(TnxResult aErrorCode);

}  // namespace nx::errors
