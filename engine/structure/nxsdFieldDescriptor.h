// TnxFieldDescriptor: one field of a table - its name, type, units, decimals and its place in
// the record buffer.
//
// Field descriptors are owned by a TnxFieldsDescriptor (nxsdFieldsDescriptor.h), which derives
// the offsets. Record encoding of each type (all little-endian):
//   nxtBoolean 1 byte (0 = False); nxtChar 1 byte in the storage code page; nxtWideChar one
//   UTF-16 unit; nxtByte/Word16/Word32 and nxtInt8/16/32/64 plain integers; nxtAutoInc and
//   nxtRecRev unsigned 32-bit; nxtSingle/nxtDouble IEEE; nxtExtended x87 80-bit; nxtCurrency
//   and nxtBCD signed 64-bit value times 10,000; nxtDate signed 32-bit day number (1 = 1 January
//   0001); nxtTime signed 32-bit milliseconds since midnight; nxtDateTime a double holding day
//   number times 86,400,000 plus milliseconds; BLOB types an 8-byte BLOB number; nxtByteArray U
//   raw bytes; nxtShortString a length byte then up to U bytes; nxtNullString bytes ended by a
//   zero byte; nxtWideString UTF-16 units ended by a zero unit; nxtGuid 16 bytes (32-, 16-,
//   16-bit little-endian groups, then 8 bytes); nxtFmtBCD precision byte, sign/places byte
//   (bit 7 = negative, low 6 bits = places), then digit nibbles, high nibble first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDictionaryItem.h"
#include "engine/structure/nxsdFieldType.h"
#include "engine/structure/nxsdVariant.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
NX_DECLARE_EXCEPTION(EnxFieldDescriptorException, EnxBaseDictionaryException);
NX_DECLARE_EXCEPTION(EnxFieldsDescriptorException, EnxBaseDictionaryException);

// Longest field, index or file name.
inline constexpr size_t nxMaxNameLength = 128;

// The reason a name breaks the naming rules, or "" for a valid name: not empty, no leading or
// trailing space, at most 128 characters, each one of: space ! # $ % & ( ) + - . 0-9 @ A-Z
// [ ] ^ _ a-z { } ~. aName is UTF-8; a character outside those shows in the reason as itself.
std::string nxNameValidationDetail(std::string_view aName);

// Raises EnxFieldDescriptorException with aCode and the reason attached to the code's standard
// message ("Invalid field name. Empty string is not allowed.") when aName is not valid.
void nxCheckValidName(std::string_view aName, nx::errors::TnxResult aCode);

// The name-hash of a lower-case name (computed over its UTF-16 little-endian bytes).
uint32_t nxNameHash(std::string_view aLowerCaseName);

// Lower-case form of a name used for lookups (ASCII letters; names are ASCII by the rules).
std::string nxLowerCaseName(std::string_view aName);

class TnxFieldsDescriptor;

class TnxFieldDescriptor : public TnxDictionaryItem {
public:
  // Validates aName (code 10038, EnxFieldDescriptorException), stores the values and applies
  // SetupField. The parent is the owning fields descriptor or none.
  TnxFieldDescriptor(TnxDictionaryItem* aParent, std::string_view aName, std::string_view aDesc,
                     TnxFieldType aType, int32_t aUnits, int32_t aDecPl, bool aRequired);
  ~TnxFieldDescriptor() override;

  // Normalises units, decimals and the required flag for aType and yields the field's length
  // in the record. Types outside the defined range leave every value unchanged.
  static void SetupField(TnxFieldType aType, int32_t& aUnits, int32_t& aDecPl, bool& aRequired,
                         int32_t& aLength);

  // Applies SetupField to this descriptor's own members.
  void UpdateSetup();

  // --- members --------------------------------------------------------------------------
  const std::string& Name() const { return fdName; }
  const std::string& NameLowerCase() const { return fdNameLowerCase; }
  int32_t Number() const { return fdNumber; }
  const std::string& Desc() const { return fdDesc; }
  TnxFieldType Type() const { return fdType; }
  int32_t Units() const { return fdUnits; }
  int32_t DecPl() const { return fdDecPl; }
  int32_t Offset() const { return fdOffset; }
  int32_t Length() const { return fdLength; }
  bool Required() const { return fdRequired; }
  bool NoClientAccess() const { return fdNoClientAccess; }
  // Storage code page of the field's character bytes (0 = none; see TnxVariant::Kind::AnsiText).
  uint32_t StorageCodePage() const { return fdStorageCodePage; }
  TnxDictionaryItem* DefaultValue() const { return fdDefaultValue.get(); }
  TnxDictionaryItem* Validations() const { return fdValidations.get(); }
  // Next field in the same name-hash bucket (not owned; only while the cache is active).
  TnxFieldDescriptor* SameHashNext() const { return fdSameHashNext; }

  // Setters used when the dictionary is read or built. None of them re-normalises: a stored
  // dictionary keeps its stored values and is checked by CheckValid.
  void SetName(std::string_view aName);  // validates (10038), also sets the lower-case name
  void SetNumber(int32_t aNumber) { fdNumber = aNumber; }
  void SetDesc(std::string_view aDesc) { fdDesc = aDesc; }
  void SetType(TnxFieldType aType) { fdType = aType; }
  void SetUnits(int32_t aUnits) { fdUnits = aUnits; }
  void SetDecPl(int32_t aDecPl) { fdDecPl = aDecPl; }
  void SetOffset(int32_t aOffset) { fdOffset = aOffset; }
  void SetLength(int32_t aLength) { fdLength = aLength; }
  void SetRequired(bool aRequired) { fdRequired = aRequired; }
  void SetNoClientAccess(bool aHidden) { fdNoClientAccess = aHidden; }
  void SetStorageCodePage(uint32_t aCodePage) { fdStorageCodePage = aCodePage; }
  // Takes ownership of the default-value / validations descriptor (nullptr removes it).
  void SetDefaultValue(std::unique_ptr<TnxDictionaryItem> aDefault);
  void SetValidations(std::unique_ptr<TnxDictionaryItem> aValidations);

  // --- values -----------------------------------------------------------------------------
  // Decodes the field's fdLength bytes at aFieldBuffer (nullptr gives Null). A type outside
  // the defined range or nxtInterval raises EnxFieldDescriptorException 10000; a date-time
  // double that is not a finite millisecond count raises 10019.
  TnxVariant fdGetBufferAsVariant(const uint8_t* aFieldBuffer) const;
  // Encodes aValue into the field's fdLength bytes; Null zeroes them. A value that does not fit
  // the type or its range raises EnxFieldDescriptorException 10019 and leaves the bytes alone.
  void fdSetBufferAsVariant(uint8_t* aFieldBuffer, const TnxVariant& aValue) const;

  // Checks name, normalisation and type as after a dictionary read; raises
  // EnxFieldDescriptorException with the codes 10038, 10003, 10001.
  void CheckValid(bool aForBuild) override;

  // "[3] Name - ShortString(10)".
  std::string ToString() const;

private:
  friend class TnxFieldsDescriptor;

  std::string fdName;
  int32_t fdNumber = 0;
  std::string fdNameLowerCase;
  TnxFieldDescriptor* fdSameHashNext = nullptr;
  std::string fdDesc;
  TnxFieldType fdType = nxtBoolean;
  int32_t fdUnits = 0;
  int32_t fdDecPl = 0;
  int32_t fdOffset = 0;
  int32_t fdLength = 0;
  std::unique_ptr<TnxDictionaryItem> fdDefaultValue;
  std::unique_ptr<TnxDictionaryItem> fdValidations;
  bool fdRequired = false;
  bool fdNoClientAccess = false;
  uint32_t fdStorageCodePage = 0;
};

}  // namespace nx::structure
