// The conventions of the engine's message texts.
//
// - A detail text may carry name=value pairs, each wrapped as "<[--!þ" name "=" value "þ!--]>".
//   They are taken out of a text when an exception is built (nxTakeCustomInfos).
// - The marker "<[!þOrgþ!>" inside a text stands for the standard message of the exception's
//   code: "<[!þOrgþ!> Root table "Orders" not found" with 0x2728 reads
//   "Table does not exist. Root table "Orders" not found" (nxProcessedText).
// - Final texts of engine exceptions lose their trailing blank lines (nxRemoveTrailingBlankLines).
//
// All texts are UTF-8; "þ" (U+00FE) is two bytes, positions here are byte positions.
#pragma once

#include <string>
#include <string_view>

#include "engine/errors/nxllCustomInfos.h"
#include "engine/errors/nxllErrorTable.h"

namespace nx::errors {

inline constexpr std::string_view kOrgMarker = "<[!\xC3\xBEOrg\xC3\xBE!>";
inline constexpr std::string_view kCustomInfoOpen = "<[--!\xC3\xBE";
inline constexpr std::string_view kCustomInfoClose = "\xC3\xBE!--]>";

// Reserved detail names.
inline constexpr const char* kInfoOSError = "OSError";
inline constexpr const char* kInfoAction = "Action";
inline constexpr const char* kInfoExceptionClass = "Exception.Class";
inline constexpr const char* kInfoExceptionMessage = "Exception.Message";
inline constexpr const char* kInfoExceptionData = "$ExceptionData$";

// aName and aValue wrapped as one custom detail, ready to be appended to a text.
std::string nxCustomInfo(const std::string& aName, const std::string& aValue);

// Every entry of aInfos wrapped as custom details, in order.
std::string nxCustomInfosText(const TnxCustomInfos& aInfos);

// Takes every custom detail out of aText, stores the well-formed pairs (non-empty name and value,
// split at the first "=") in aInfos and returns what remains. An opening marker without a
// closing one takes the rest of the text as its detail.
std::string nxTakeCustomInfos(const std::string& aText, TnxCustomInfos& aInfos);

// aText without leading and trailing characters up to and including the blank (control
// characters, line breaks).
std::string nxTrim(std::string_view aText);
std::string nxTrimRight(std::string_view aText);

// The processed text of an exception: aErrorString trimmed, with the standard-message marker
// expanded; an empty text gives the standard message of aErrorCode.
std::string nxProcessedText(const std::string& aErrorString, TnxResult aErrorCode);

// Drops trailing lines that are blank. Two or more remaining lines are joined, each followed by
// CR LF, with one more CR LF at the end; a single line is trimmed on the right; none gives "".
std::string nxRemoveTrailingBlankLines(const std::string& aText);

}  // namespace nx::errors
