/*
 * Translates between field type ordinals, the identifier text kept in the dictionary and the names
 * shown in messages. Two constant tables are indexed directly by ordinal, and the reverse lookup
 * scans the identifier table. The functions share no mutable state, and the views they return
 * refer to string literals, so they stay valid for the whole program.
 */
#include "engine/structure/nxsdFieldType.h"

#include <array>

namespace nx::structure {

namespace {

// The position is the TnxFieldType ordinal, so the order must follow the enum: entry 8 is
// "nxtInt32" because nxtInt32 = 8. A list that is too short still compiles and leaves empty views
// at the end.
constexpr std::array<std::string_view, nxFieldTypeCount> kIdentifiers = {
    "nxtBoolean",   "nxtChar",       "nxtWideChar",    "nxtByte",        "nxtWord16",      "nxtWord32",
    "nxtInt8",      "nxtInt16",      "nxtInt32",       "nxtInt64",       "nxtAutoInc",     "nxtSingle",
    "nxtDouble",    "nxtExtended",   "nxtCurrency",    "nxtDate",        "nxtTime",        "nxtDateTime",
    "nxtInterval",  "nxtBlob",       "nxtBlobMemo",    "nxtBlobGraphic", "nxtByteArray",   "nxtShortString",
    "nxtNullString", "nxtWideString", "nxtRecRev",     "nxtGuid",        "nxtBCD",         "nxtBlobWideMemo",
    "nxtFmtBCD"};

constexpr std::array<std::string_view, nxFieldTypeCount> kDisplayNames = {
    "Boolean",   "Char",      "Wide Char", "Byte",           "Word16",        "Word32",    "Int8",
    "Int16",     "Int32",     "Int64",     "AutoInc",        "Single",        "Double",    "Extended",
    "Currency",  "Date",      "Time",      "DateTime",       "Interval",      "BLOB",      "BLOB Memo",
    "BLOB Graphic", "Byte Array", "ShortString", "NullString", "WideString",  "RecRev",    "GUID",
    "BCD",       "BLOB Wide Memo", "Formatted BCD"};

// Folds only A to Z, so matching doesn't depend on the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

std::string_view nxFieldTypeIdentifier(TnxFieldType aType) {
  // The range check guards the array access: ordinal 31 yields an empty view.
  return nxIsKnownFieldType(aType) ? kIdentifiers[aType] : std::string_view{};
}

std::string_view nxFieldTypeDisplayName(TnxFieldType aType) {
  return nxIsKnownFieldType(aType) ? kDisplayNames[aType] : std::string_view{};
}

bool nxFieldTypeFromIdentifier(std::string_view aIdentifier, TnxFieldType& aType) {
  for (int i = 0; i < nxFieldTypeCount; ++i)
    if (EqualNoCase(aIdentifier, kIdentifiers[i])) {
      // Written only on a match, so a failed lookup keeps the caller's value.
      aType = static_cast<TnxFieldType>(i);
      return true;
    }
  return false;
}

}  // namespace nx::structure
