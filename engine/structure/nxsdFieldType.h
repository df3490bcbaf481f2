// The field types of the table engine: their ordinals, stored identifiers and display names.
//
// A field type is one byte in memory. The data dictionary stores a field's type by its
// identifier text ("nxtInt32"), so the identifiers are part of the stored format. Every record
// encoding of a type is described by the record layout (nxsdFieldDescriptor.h,
// nxsdFieldsDescriptor.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nx::structure {

enum TnxFieldType : uint8_t {
  nxtBoolean = 0,
  nxtChar = 1,
  nxtWideChar = 2,
  nxtByte = 3,
  nxtWord16 = 4,
  nxtWord32 = 5,
  nxtInt8 = 6,
  nxtInt16 = 7,
  nxtInt32 = 8,
  nxtInt64 = 9,
  nxtAutoInc = 10,
  nxtSingle = 11,
  nxtDouble = 12,
  nxtExtended = 13,
  nxtCurrency = 14,
  nxtDate = 15,
  nxtTime = 16,
  nxtDateTime = 17,
  nxtInterval = 18,
  nxtBlob = 19,
  nxtBlobMemo = 20,
  nxtBlobGraphic = 21,
  nxtByteArray = 22,
  nxtShortString = 23,
  nxtNullString = 24,
  nxtWideString = 25,
  nxtRecRev = 26,
  nxtGuid = 27,
  nxtBCD = 28,
  nxtBlobWideMemo = 29,
  nxtFmtBCD = 30,
};

// Number of defined types; a stored type outside 0 .. nxFieldTypeCount-1 is "unknown".
inline constexpr int nxFieldTypeCount = 31;

// A set of field types (bit n = type n).
class TnxFieldTypes {
public:
  constexpr TnxFieldTypes() = default;
  constexpr TnxFieldTypes(std::initializer_list<TnxFieldType> aTypes) {
    for (auto t : aTypes) bits_ |= Bit(t);
  }
  constexpr bool Contains(TnxFieldType aType) const { return (bits_ & Bit(aType)) != 0; }
  constexpr void Include(TnxFieldType aType) { bits_ |= Bit(aType); }
  constexpr void Exclude(TnxFieldType aType) { bits_ &= ~Bit(aType); }
  constexpr bool operator==(const TnxFieldTypes&) const = default;

private:
  static constexpr uint64_t Bit(TnxFieldType aType) { return aType < 64 ? uint64_t(1) << aType : 0; }
  uint64_t bits_ = 0;
};

// The four BLOB types: the record holds only a BLOB number.
inline constexpr TnxFieldTypes nxBlobFieldTypes{nxtBlob, nxtBlobMemo, nxtBlobGraphic, nxtBlobWideMemo};
// The string types whose decimals value marks a fixed (space-padded) width.
inline constexpr TnxFieldTypes nxStringFieldTypes{nxtShortString, nxtNullString, nxtWideString};

constexpr bool nxIsKnownFieldType(int aType) { return aType >= 0 && aType < nxFieldTypeCount; }
constexpr bool nxIsBlobFieldType(TnxFieldType aType) { return nxBlobFieldTypes.Contains(aType); }

// The stored identifier ("nxtInt32"); "" for a type outside the defined range.
std::string_view nxFieldTypeIdentifier(TnxFieldType aType);

// The display name used in messages ("Wide Char", "BLOB Memo"); "" outside the defined range.
std::string_view nxFieldTypeDisplayName(TnxFieldType aType);

// Looks a stored identifier up without regard to letter case. Returns false (and leaves
// aType alone) when the text names no type.
bool nxFieldTypeFromIdentifier(std::string_view aIdentifier, TnxFieldType& aType);

}  // namespace nx::structure
